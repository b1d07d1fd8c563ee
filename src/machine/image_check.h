/* The check words built with the program image: they let the program find,
 * before it relies on its loaded bytes, the one word in a block that RAM
 * changed and what it should hold. The image is cut into blocks of 255
 * words; each block has 9 check words: the XOR of all its words, and for
 * each bit b of (index + 1) the XOR of the words whose index + 1 has bit b
 * set. One damaged word shows its XOR difference in the first check word
 * and, in the others, exactly where its index + 1 has a bit; one damaged
 * check word shows alone. */
#ifndef MEMSIFT_MACHINE_IMAGE_CHECK_H
#define MEMSIFT_MACHINE_IMAGE_CHECK_H

#include "machine/portable.h"

/* MEMSIFT.COM runs these from the few bytes that run before its own check,
 * which call nothing outside them: there they must be inlined. */
#if defined(__GNUC__) && defined(__cplusplus)
#define IMAGECHECK_FUNCTION inline __attribute__((always_inline))
#else
#define IMAGECHECK_FUNCTION MEMSIFT_HEADER_FUNCTION
#endif

enum { kImageBlockWords = 255, kImageCheckWords = 9 };

/* The 8086 build's start-up check takes the numbers alone: its own code
 * may call nothing it has not checked. */
#ifndef IMAGECHECK_NUMBERS_ONLY

IMAGECHECK_FUNCTION uint16_t imageCheckBlocks(uint16_t imageWords) {
    return (uint16_t)(((uint32_t)imageWords + kImageBlockWords - 1) / kImageBlockWords);
}

/* Adds the word at index (0-based, within its block) to the block's checks. */
IMAGECHECK_FUNCTION void imageCheckAddWord(uint16_t* check, uint16_t index, uint16_t word) {
    uint16_t position;
    uint16_t b;
    check[0] = (uint16_t)(check[0] ^ word);
    position = (uint16_t)(index + 1);
    for (b = 0; b < kImageCheckWords - 1; ++b) {
        if ((position >> b) & 1)
            check[1 + b] = (uint16_t)(check[1 + b] ^ word);
    }
}

/* The check words of words (little-endian bytes, an even count), written
 * into table: the build's seal tool and the virtual PC's stand-in image. */
IMAGECHECK_FUNCTION void imageCheckWrite(const uint8_t* bytes, uint32_t byteCount, uint8_t* table) {
    const uint16_t words = (uint16_t)(byteCount / 2);
    uint16_t block;
    for (block = 0; block < imageCheckBlocks(words); ++block) {
        uint16_t check[kImageCheckWords];
        const uint32_t first = (uint32_t)block * kImageBlockWords;
        uint8_t* out = table + (uint32_t)block * kImageCheckWords * 2;
        uint16_t i;
        uint16_t k;
        for (k = 0; k < kImageCheckWords; ++k)
            check[k] = 0;
        for (i = 0; i < kImageBlockWords && first + i < words; ++i) {
            const uint8_t* w = bytes + 2 * (first + i);
            imageCheckAddWord(check, i, (uint16_t)(w[0] | (w[1] << 8)));
        }
        for (k = 0; k < kImageCheckWords; ++k) {
            out[2 * k] = (uint8_t)(check[k]);
            out[2 * k + 1] = (uint8_t)(check[k] >> 8);
        }
    }
}

/* Where a block's difference (stored XOR computed, per check word) points. */
typedef enum ImageDamageWhere { damageNone, damageDataWord, damageCheckWord, damageSeveral } ImageDamageWhere;
typedef struct ImageDamage {
    ImageDamageWhere where;
    uint16_t index;      /* dataWord: the word's index in the block; checkWord: which check word */
    uint16_t difference; /* the bits that differ from what the file holds */
} ImageDamage;

IMAGECHECK_FUNCTION ImageDamage imageDamageOf(ImageDamageWhere where, uint16_t index, uint16_t difference) {
    ImageDamage damage;
    damage.where = where;
    damage.index = index;
    damage.difference = difference;
    return damage;
}

IMAGECHECK_FUNCTION ImageDamage imageCheckLocate(const uint16_t* difference, uint16_t blockWords) {
    const uint16_t d = difference[0];
    uint16_t position = 0, changed = 0, lastChanged = 0;
    bool consistent = true;
    uint16_t b;
    for (b = 0; b < kImageCheckWords - 1; ++b) {
        const uint16_t p = difference[1 + b];
        if (p == 0)
            continue;
        ++changed;
        lastChanged = (uint16_t)(1 + b);
        if (p == d)
            position = (uint16_t)(position | (1u << b));
        else
            consistent = false;
    }
    if (d == 0 && changed == 0)
        return imageDamageOf(damageNone, 0, 0);
    if (d == 0 && changed == 1)
        return imageDamageOf(damageCheckWord, lastChanged, difference[lastChanged]);
    if (d != 0 && changed == 0)
        return imageDamageOf(damageCheckWord, 0, d);
    if (d != 0 && consistent && position >= 1 && position <= blockWords)
        return imageDamageOf(damageDataWord, (uint16_t)(position - 1), d);
    return imageDamageOf(damageSeveral, 0, d != 0 ? d : difference[lastChanged]);
}

#endif /* IMAGECHECK_NUMBERS_ONLY */

#endif
