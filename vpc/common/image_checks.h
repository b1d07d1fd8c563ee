// The image's check words as src/machine/image_check.h defines them, the
// host's way: a word's share of the eight bit checks is masked in, all
// eight at once, rather than branched on bit by bit.
#pragma once

#include <cstdint>

#include "src/machine/image_check.h"
#include "vpc/common/host_processor.h"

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
void addBlockWords(uint16_t (&check)[kImageCheckWords], uint16_t count, WordAt wordAt) {
    static_assert(kImageCheckWords == 9 && kImageBlockWords < 256);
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

#ifdef MEMSIFT_HOST_AVX2

// For each run of 16 positions in a block, per bit check the lanes whose
// position (index + 1) has that bit.
struct CheckRunMasks {
    uint16_t of[16][8][16];
};
constexpr CheckRunMasks makeCheckRunMasks() {
    CheckRunMasks m{};
    for (uint32_t run = 0; run < 16; ++run) {
        for (uint32_t b = 0; b < 8; ++b) {
            for (uint32_t j = 0; j < 16; ++j)
                m.of[run][b][j] = (((run * 16 + j + 1) & 0xFF) >> b) & 1 ? 0xFFFF : 0;
        }
    }
    return m;
}
inline constexpr CheckRunMasks kCheckRunMasks = makeCheckRunMasks();

// Sixteen words at a time into nine accumulators, folded at the end.
__attribute__((target("avx2"))) inline void addBlockBytesAvx2(uint16_t (&check)[kImageCheckWords],
                                                              const uint8_t* bytes, uint16_t count) {
    using Words = uint16_t __attribute__((vector_size(32)));
    Words all{}, bits[8] = {};
    uint16_t i = 0;
    for (; i + 16 <= count; i = uint16_t(i + 16)) {
        Words w;
        __builtin_memcpy(&w, bytes + 2 * i, sizeof w);  // the words are little-endian, as is the host
        all ^= w;
        for (uint32_t b = 0; b < 8; ++b) {
            Words mask;
            __builtin_memcpy(&mask, kCheckRunMasks.of[i / 16][b], sizeof mask);
            bits[b] ^= w & mask;
        }
    }
    for (uint32_t j = 0; j < 16; ++j)
        check[0] = uint16_t(check[0] ^ all[j]);
    for (uint32_t b = 0; b < 8; ++b) {
        for (uint32_t j = 0; j < 16; ++j)
            check[1 + b] = uint16_t(check[1 + b] ^ bits[b][j]);
    }
    for (; i < count; ++i)
        imageCheckAddWord(check, i, uint16_t(bytes[2 * i] | (bytes[2 * i + 1] << 8)));
}
#endif

inline void addBlockBytesPortable(uint16_t (&check)[kImageCheckWords], const uint8_t* bytes, uint16_t count) {
    addBlockWords(check, count, [&](uint16_t i) { return uint16_t(bytes[2 * i] | (bytes[2 * i + 1] << 8)); });
}

// addBlockWords for count words in a row at bytes.
inline void addBlockBytes(uint16_t (&check)[kImageCheckWords], const uint8_t* bytes, uint16_t count) {
#ifdef MEMSIFT_HOST_AVX2
    if (hostHasAvx2()) {
        addBlockBytesAvx2(check, bytes, count);
        return;
    }
#endif
    addBlockBytesPortable(check, bytes, count);
}

// imageCheckWrite: the check words of the words at bytes into table.
inline void writeImageCheckWords(const uint8_t* bytes, uint32_t byteCount, uint8_t* table) {
    const uint16_t words = uint16_t(byteCount / 2);
    for (uint16_t block = 0; block < imageCheckBlocks(words); ++block) {
        uint16_t check[kImageCheckWords] = {};
        const uint32_t first = uint32_t(block) * kImageBlockWords;
        const uint16_t count =
            uint16_t(words - first < kImageBlockWords ? words - first : uint32_t(kImageBlockWords));
        addBlockBytes(check, bytes + 2 * first, count);
        uint8_t* out = table + uint32_t(block) * kImageCheckWords * 2;
        for (uint16_t k = 0; k < kImageCheckWords; ++k) {
            out[2 * k] = uint8_t(check[k]);
            out[2 * k + 1] = uint8_t(check[k] >> 8);
        }
    }
}

}  // namespace vpc
