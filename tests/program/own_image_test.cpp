// The image check words: one damaged word in a block is found with the
// bits it lost, one damaged check word is told apart from the data, and
// more than one damaged word is never taken for a single one.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "machine/image_check.h"

namespace {

struct Block {
    std::vector<uint16_t> words;
    uint16_t check[kImageCheckWords] = {};
};

Block blockOf(uint16_t count) {
    Block b;
    for (uint16_t i = 0; i < count; ++i)
        b.words.push_back(static_cast<uint16_t>(0x9E37u * (i + 1) ^ 0x5A5Au));
    for (uint16_t i = 0; i < count; ++i)
        imageCheckAddWord(b.check, i, b.words[i]);
    return b;
}

// Stored XOR computed, after the damage.
std::vector<uint16_t> differenceOf(const std::vector<uint16_t>& words,
                                   const uint16_t (&stored)[kImageCheckWords]) {
    uint16_t check[kImageCheckWords] = {};
    for (uint16_t i = 0; i < words.size(); ++i)
        imageCheckAddWord(check, i, words[i]);
    std::vector<uint16_t> d;
    for (uint16_t k = 0; k < kImageCheckWords; ++k)
        d.push_back(static_cast<uint16_t>(stored[k] ^ check[k]));
    return d;
}

ImageDamage locate(const std::vector<uint16_t>& d, uint16_t words) {
    uint16_t a[kImageCheckWords];
    for (uint16_t k = 0; k < kImageCheckWords; ++k)
        a[k] = d[k];
    return imageCheckLocate(a, words);
}

TEST(ImageCheck, OneDamagedWordIsFoundWhereverItLies) {
    struct Case {
        uint16_t blockWords, index, bits;
    };
    const Case cases[] = {{255, 0, 0x0001},   {255, 254, 0x8000}, {255, 127, 0xFFFF},
                          {255, 128, 0x0300}, {17, 16, 0x0040},   {1, 0, 0x1000}};
    for (const Case& c : cases) {
        const Block b = blockOf(c.blockWords);
        std::vector<uint16_t> damaged = b.words;
        damaged[c.index] = static_cast<uint16_t>(damaged[c.index] ^ c.bits);
        const ImageDamage d = locate(differenceOf(damaged, b.check), c.blockWords);
        EXPECT_EQ(d.where, damageDataWord) << c.index;
        EXPECT_EQ(d.index, c.index);
        EXPECT_EQ(d.difference, c.bits) << c.index;
    }
    const Block intact = blockOf(255);
    EXPECT_EQ(locate(differenceOf(intact.words, intact.check), 255).where, damageNone);
}

TEST(ImageCheck, ADamagedCheckWordIsNotTakenForData) {
    const Block b = blockOf(255);
    for (uint16_t k = 0; k < kImageCheckWords; ++k) {
        uint16_t stored[kImageCheckWords];
        for (uint16_t j = 0; j < kImageCheckWords; ++j)
            stored[j] = b.check[j];
        stored[k] = static_cast<uint16_t>(stored[k] ^ 0x0204);
        const ImageDamage d = locate(differenceOf(b.words, stored), 255);
        EXPECT_EQ(d.where, damageCheckWord) << k;
        EXPECT_EQ(d.index, k);
        EXPECT_EQ(d.difference, 0x0204) << k;
    }
}

TEST(ImageCheck, TwoDamagedWordsWithDifferentBitsAreSeenAsSeveral) {
    const Block b = blockOf(255);
    std::vector<uint16_t> damaged = b.words;
    damaged[3] = static_cast<uint16_t>(damaged[3] ^ 0x0001);
    damaged[200] = static_cast<uint16_t>(damaged[200] ^ 0x0100);
    EXPECT_EQ(locate(differenceOf(damaged, b.check), 255).where, damageSeveral);
}

}  // namespace
