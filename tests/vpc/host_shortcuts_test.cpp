// The virtual PC's faster ways to what the program's definitions give: the
// image's check words, the filler bytes of its stand-in code, and the
// program's loops that the emulated processor runs natively.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "src/machine/image_check.h"
#include "tests/support/read_file.h"
#include "vpc/common/congruential_bytes.h"
#include "vpc/common/image_checks.h"
#include "vpc/cpu/emulated_processor.h"

namespace {

TEST(HostShortcuts, CheckWordsAreThoseOfTheDefinition) {
    // Whole blocks, a part block, one word, and the largest image.
    for (uint32_t bytes : {2u, 510u, 512u, 1020u, 43466u, 65534u}) {
        std::vector<uint8_t> image(bytes);
        uint32_t state = bytes;
        for (uint8_t& b : image) {
            state = state * 69069u + 1;
            b = uint8_t(state >> 24);
        }
        const size_t tableBytes = imageCheckBlocks(uint16_t(bytes / 2)) * kImageCheckWords * 2;
        std::vector<uint8_t> expected(tableBytes), found(tableBytes);
        imageCheckWrite(image.data(), bytes, expected.data());
        vpc::writeImageCheckWords(image.data(), bytes, found.data());
        EXPECT_EQ(found, expected) << bytes << " bytes";
        // Block by block without vector instructions, as on a host without AVX2.
        for (uint32_t first = 0; first < bytes / 2; first += kImageBlockWords) {
            const uint32_t words = std::min<uint32_t>(bytes / 2 - first, kImageBlockWords);
            uint16_t check[kImageCheckWords] = {};
            vpc::addBlockBytesPortable(check, image.data() + 2 * first, uint16_t(words));
            const uint8_t* want = expected.data() + first / kImageBlockWords * kImageCheckWords * 2;
            for (uint32_t k = 0; k < kImageCheckWords; ++k)
                EXPECT_EQ(check[k], uint16_t(want[2 * k] | want[2 * k + 1] << 8))
                    << bytes << " bytes, block at word " << first << ", without vector instructions";
        }
    }
}

TEST(HostShortcuts, InterleavedGeneratorGivesTheStepByStepBytes) {
    struct Generator {
        uint32_t multiplier, increment;
        int shift;
    };
    for (const Generator g : {Generator{1664525u, 1013904223u, 24}, Generator{1103515245u, 12345u, 16}}) {
        for (size_t count : {size_t(0), size_t(1), size_t(31), size_t(32), size_t(33), size_t(65535)}) {
            std::vector<uint8_t> expected(count);
            uint32_t state = 0xF000;
            for (uint8_t& b : expected) {
                state = state * g.multiplier + g.increment;
                b = uint8_t(state >> g.shift);
            }
            std::vector<uint8_t> found(count);
            vpc::fillCongruential(found.data(), count, 0xF000, g.multiplier, g.increment, g.shift);
            EXPECT_EQ(found, expected) << count << " bytes";
            std::vector<uint8_t> portable(count);
            vpc::congruential::fillPortable(portable.data(), count, 0xF000, g.multiplier, g.increment,
                                            g.shift);
            EXPECT_EQ(portable, expected) << count << " bytes, without vector instructions";
        }
    }
}

// A change to one of these loops in the program leaves the emulator to run
// it instruction by instruction: right, but many times slower.
TEST(HostShortcuts, TheBuiltProgramHoldsEveryLoopTheProcessorRunsNatively) {
#ifndef MEMSIFT_BUILT_COM
    GTEST_SKIP() << "this build makes no MEMSIFT.COM";
#else
    if (!vpc::processorEmulatorAvailable())
        GTEST_SKIP() << "this build has no processor emulator";
    const std::string com = test_support::readFile(MEMSIFT_BUILT_COM);
    ASSERT_FALSE(com.empty());
    std::vector<uint8_t> image(0x10000, 0);
    std::copy(com.begin(), com.end(), image.begin() + 0x100);
    const vpc::NativeLoops found = vpc::findNativeLoops(image.data());
    for (int loop = 0; loop < vpc::kNativeLoopCount; ++loop)
        EXPECT_NE(found.head[loop], 0) << vpc::kNativeLoopNames[loop];
#endif
}

}  // namespace
