// The image's check words as src/machine/image_check.h defines them, the
// host's way: a word's share of the eight bit checks is masked in, all
// eight at once, rather than branched on bit by bit.
#pragma once

#include <cstdint>

#include "src/machine/image_check.h"

namespace vpc {

// For each position in a block, the lanes its bits select: a constant
// table, shared by every caller and made by the compiler.
struct CheckSelections {
    uint16_t of[256][8];
};
constexpr CheckSelections makeCheckSelections() {
    CheckSelections s{};
    for (uint32_t position = 0; position < 256; ++position) {
        for (uint32_t b = 0; b < 8; ++b)
            s.of[position][b] = ((position >> b) & 1) ? 0xFFFF : 0;
    }
    return s;
}
inline constexpr CheckSelections kCheckSelections = makeCheckSelections();

// Adds count words of one block, word i from wordAt(i), to its checks.
template <typename WordAt>
void addBlockWords(uint16_t (&check)[imagecheck::kCheckWords], uint16_t count, WordAt wordAt) {
    static_assert(imagecheck::kCheckWords == 9 && imagecheck::kBlockWords < 256);
    // The eight bit checks side by side.
    using Lanes = uint16_t __attribute__((vector_size(16)));
    Lanes bits{};
    for (uint32_t b = 0; b < 8; ++b)
        bits[b] = check[1 + b];
    uint16_t all = check[0];
    for (uint16_t i = 0; i < count; ++i) {
        const uint16_t word = wordAt(i);
        all = uint16_t(all ^ word);
        Lanes selected;
        __builtin_memcpy(&selected, kCheckSelections.of[(i + 1) & 0xFF], sizeof selected);
        bits ^= (Lanes{} + word) & selected;
    }
    check[0] = all;
    for (uint32_t b = 0; b < 8; ++b)
        check[1 + b] = bits[b];
}

// imagecheck::writeCheckWords: the check words of the words at bytes into table.
inline void writeImageCheckWords(const uint8_t* bytes, uint32_t byteCount, uint8_t* table) {
    const uint16_t words = uint16_t(byteCount / 2);
    for (uint16_t block = 0; block < imagecheck::blocksFor(words); ++block) {
        uint16_t check[imagecheck::kCheckWords] = {};
        const uint32_t first = uint32_t(block) * imagecheck::kBlockWords;
        const uint16_t count =
            uint16_t(words - first < imagecheck::kBlockWords ? words - first : imagecheck::kBlockWords);
        addBlockWords(check, count, [&](uint16_t i) {
            const uint8_t* w = bytes + 2 * (first + i);
            return uint16_t(w[0] | (w[1] << 8));
        });
        uint8_t* out = table + uint32_t(block) * imagecheck::kCheckWords * 2;
        for (uint16_t k = 0; k < imagecheck::kCheckWords; ++k) {
            out[2 * k] = uint8_t(check[k]);
            out[2 * k + 1] = uint8_t(check[k] >> 8);
        }
    }
}

}  // namespace vpc
