// The check words built with the program image: they let the program find,
// before it relies on its loaded bytes, the one word in a block that RAM
// changed and what it should hold. The image is cut into blocks of 255
// words; each block has 9 check words: the XOR of all its words, and for
// each bit b of (index + 1) the XOR of the words whose index + 1 has bit b
// set. One damaged word shows its XOR difference in the first check word
// and, in the others, exactly where its index + 1 has a bit; one damaged
// check word shows alone.
#pragma once

#include <stdint.h>

// MEMSIFT.COM runs these from the few bytes that run before its own check,
// which call nothing outside them: they must be inlined there.
#if defined(__GNUC__)
#define IMAGECHECK_INLINE inline __attribute__((always_inline))
#else
#define IMAGECHECK_INLINE inline
#endif

namespace imagecheck {

inline constexpr uint16_t kBlockWords = 255;
inline constexpr uint16_t kCheckWords = 9;

inline uint16_t blocksFor(uint16_t imageWords) {
    return uint16_t((imageWords + kBlockWords - 1) / kBlockWords);
}

// Adds the word at index (0-based, within its block) to the block's checks.
IMAGECHECK_INLINE void addWord(uint16_t (&check)[kCheckWords], uint16_t index, uint16_t word) {
    check[0] = uint16_t(check[0] ^ word);
    const uint16_t position = uint16_t(index + 1);
    for (uint16_t b = 0; b < kCheckWords - 1; ++b) {
        if ((position >> b) & 1)
            check[1 + b] = uint16_t(check[1 + b] ^ word);
    }
}

// The check words of words (little-endian bytes, an even count), written
// into table: the build's seal tool and the virtual PC's stand-in image.
inline void writeCheckWords(const uint8_t* bytes, uint32_t byteCount, uint8_t* table) {
    const uint16_t words = uint16_t(byteCount / 2);
    for (uint16_t block = 0; block < blocksFor(words); ++block) {
        uint16_t check[kCheckWords] = {};
        const uint32_t first = uint32_t(block) * kBlockWords;
        for (uint16_t i = 0; i < kBlockWords && first + i < words; ++i) {
            const uint8_t* w = bytes + 2 * (first + i);
            addWord(check, i, uint16_t(w[0] | (w[1] << 8)));
        }
        uint8_t* out = table + uint32_t(block) * kCheckWords * 2;
        for (uint16_t k = 0; k < kCheckWords; ++k) {
            out[2 * k] = uint8_t(check[k]);
            out[2 * k + 1] = uint8_t(check[k] >> 8);
        }
    }
}

// Where a block's difference (stored XOR computed, per check word) points.
struct Damage {
    enum Where : uint8_t { none, dataWord, checkWord, several } where;
    uint16_t index;       // dataWord: the word's index in the block; checkWord: which check word
    uint16_t difference;  // the bits that differ from what the file holds
};

IMAGECHECK_INLINE Damage locate(const uint16_t (&difference)[kCheckWords], uint16_t blockWords) {
    const uint16_t d = difference[0];
    uint16_t position = 0, changed = 0, lastChanged = 0;
    bool consistent = true;
    for (uint16_t b = 0; b < kCheckWords - 1; ++b) {
        const uint16_t p = difference[1 + b];
        if (p == 0)
            continue;
        ++changed;
        lastChanged = uint16_t(1 + b);
        if (p == d)
            position = uint16_t(position | (1u << b));
        else
            consistent = false;
    }
    if (d == 0 && changed == 0)
        return Damage{Damage::none, 0, 0};
    if (d == 0 && changed == 1)
        return Damage{Damage::checkWord, lastChanged, difference[lastChanged]};
    if (d != 0 && changed == 0)
        return Damage{Damage::checkWord, 0, d};
    if (d != 0 && consistent && position >= 1 && position <= blockWords)
        return Damage{Damage::dataWord, uint16_t(position - 1), d};
    return Damage{Damage::several, 0, d != 0 ? d : difference[lastChanged]};
}

}  // namespace imagecheck
