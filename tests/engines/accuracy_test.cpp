// Diagnosis accuracy: single-word faults at seeded random places, one run
// each; the record must name exactly the faulty word and its two values.
// Stuck bits that already match the pattern legitimately pass: those runs
// must pass, and are counted.
#include <gtest/gtest.h>

#include <random>

#include "engine_fixture.h"
#include "engines/engines.h"
#include "program_access.h"
#include "state/failure_record.h"

using namespace enginetest;

namespace {

constexpr int kFaultsPerMemory = 200;
// Must divide kFaultsPerMemory evenly, because every batch is expected to handle exactly 200 / 4 =
// 50 samples.
constexpr int kBatches = 4;  // run in parallel by CTest

// One way for a memory word to go wrong; mask holds the bits affected.
struct RandomFault {
    vpc::FaultMode mode;
    uint16_t mask;
};

RandomFault randomFault(std::mt19937& rng) {
    static const vpc::FaultMode modes[] = {vpc::FaultMode::flip, vpc::FaultMode::stuck0,
                                           vpc::FaultMode::stuck1};
    // The mask runs from 1 to FFFFh and is never 0, so a flip fault changes the word whatever it
    // holds. Braces evaluate left to right, which fixes the order of the two draws and keeps the
    // sequence repeatable.
    return RandomFault{modes[rng() % 3], static_cast<uint16_t>(1 + rng() % 0xFFFF)};
}

// Works out what a faulty word reads back. With good 1234h and mask 00FFh, flip gives 12CBh,
// stuck0 gives 1200h and stuck1 gives 12FFh.
uint16_t faulty(uint16_t good, const RandomFault& f) {
    switch (f.mode) {
        case vpc::FaultMode::flip:
            return static_cast<uint16_t>(good ^ f.mask);
        case vpc::FaultMode::stuck0:
            return static_cast<uint16_t>(good & ~f.mask);
        case vpc::FaultMode::stuck1:
            return static_cast<uint16_t>(good | f.mask);
    }
    return good;
}

struct Tally {
    // found counts faults the engine had to report, matchingStuckBits those that left the word
    // unchanged.
    int found = 0, matchingStuckBits = 0;
};

class Accuracy : public ::testing::TestWithParam<int> {
protected:
    // The same seed for every batch; a batch takes its own slice of the draws.
    template <typename Draw, typename Check>
    Tally runBatch(Draw draw, Check check) {
        std::mt19937 rng(20240601u);
        Tally tally;
        for (int i = 0; i < kFaultsPerMemory; ++i) {
            // Draw before the batch test, even for samples that are skipped. The base memory draw
            // uses a varying number of random values, so skipping it would shift all later samples
            // and the batches would no longer share one sequence. Sample 5, for instance, belongs
            // to batch 1.
            auto sample = draw(rng);
            if (i % kBatches != GetParam())
                continue;
            check(sample, tally);
        }
        return tally;
    }
};

TEST_P(Accuracy, BaseMemory) {
    struct Sample {
        uint32_t address;
        RandomFault fault;
    };
    // The program's home image is left out: a faulty word there would damage
    // the program itself when it moves home.
    auto draw = [](std::mt19937& rng) {
        uint32_t address;
        do {
            // Gives even addresses from 1000h to 9FFFEh; the loop draws again when one falls in
            // A000h to 19FFFh.
            address = static_cast<uint32_t>(0x1000 + 2 * (rng() % ((0xA0000 - 0x1000) / 2)));
        } while (address >= 0x0A000 && address < 0x1A000);
        return Sample{address, randomFault(rng)};
    };
    Tally tally = runBatch(draw, [](const Sample& s, Tally& tally) {
        // Splits the linear address into a 64 KB unit and an offset: 51234h becomes 5000h and
        // 1234h.
        uint16_t unit = static_cast<uint16_t>((s.address >> 16) << 12);
        uint16_t offset = static_cast<uint16_t>(s.address & 0xFFFF);
        // Segment 0 is filled while the program runs in the top block, and takes that block's
        // seed, 9000h.
        uint16_t seed = segmentSeed(unit == 0 ? 0x9000 : unit);
        // In segment 0 the pattern starts at offset 1000h, so address 02000h holds word 800h of
        // it.
        uint16_t good = patternWord(seed, (offset - (unit == 0 ? 0x1000u : 0u)) / 2);
        uint16_t bad = faulty(good, s.fault);
        TestMachine run = on("at");
        run.faults = {baseFault(s.address, s.fault.mask, s.fault.mode)};
        // 99 is no result the checks below accept, so a run that ends before the engine returns
        // cannot pass as a clean one.
        int16_t result = 99;
        FailureRecord r{};
        Outcome o = runProgram(run, [&] {
            result = baseEngine(0);
            r = programState()->failure;
        });
        // ASSERT leaves just this lambda. The loop goes on with the next sample, but the crashed
        // one is not tallied, so the closing count fails as well.
        ASSERT_FALSE(o.crashed()) << std::hex << s.address << ": " << o.result.reason;
        // Reached by stuck bits alone, when each already has the value the pattern wants there.
        if (bad == good) {
            EXPECT_EQ(result, 0) << std::hex << s.address;
            ++tally.matchingStuckBits;
            return;
        }
        ++tally.found;
        // The engine returns -1 for a fault in the top block and -2 for one in a lower unit.
        EXPECT_EQ(result, unit == 0x9000 ? -1 : -2) << std::hex << s.address;
        EXPECT_EQ(r.kind, 3) << std::hex << s.address;
        EXPECT_EQ(r.addressHigh, unit) << std::hex << s.address;
        EXPECT_EQ(r.addressLow, offset) << std::hex << s.address;
        EXPECT_EQ(r.dataExpected, good) << std::hex << s.address;
        EXPECT_EQ(r.dataFound, bad) << std::hex << s.address;
    });
    RecordProperty("found", tally.found);
    RecordProperty("matchingStuckBits", tally.matchingStuckBits);
    EXPECT_EQ(tally.found + tally.matchingStuckBits, kFaultsPerMemory / kBatches);
}

TEST_P(Accuracy, ExtendedMemory) {
    struct Sample {
        uint32_t address;
        RandomFault fault;
    };
    auto draw = [](std::mt19937& rng) {
        // Even addresses in the first megabyte above 1 MB, 100000h to 1FFFFEh.
        return Sample{static_cast<uint32_t>(0x100000 + 2 * (rng() % (0x100000 / 2))), randomFault(rng)};
    };
    Tally tally = runBatch(draw, [](const Sample& s, Tally& tally) {
        // Extended memory is patterned in 4 KB blocks, each seeded with its number plus one.
        // Address 123456h lies in block 23h, has seed 24h and is word 22Bh of that block.
        uint16_t block = static_cast<uint16_t>((s.address - 0x100000) >> 12);
        uint16_t good = patternWord(static_cast<uint16_t>(block + 1), (s.address & 0xFFF) / 2);
        uint16_t bad = faulty(good, s.fault);
        TestMachine run = on("at");
        run.faults = {extFault(s.address, s.fault.mask, s.fault.mode)};
        int16_t result = 99;
        FailureRecord r{};
        Outcome o = runProgram(run, [&] {
            result = extendedEngine(0);
            r = programState()->failure;
        });
        ASSERT_FALSE(o.crashed()) << std::hex << s.address << ": " << o.result.reason;
        if (bad == good) {
            EXPECT_EQ(result, 0) << std::hex << s.address;
            ++tally.matchingStuckBits;
            return;
        }
        ++tally.found;
        EXPECT_EQ(result, -1) << std::hex << s.address;
        EXPECT_EQ(r.kind, 1) << std::hex << s.address;
        // Here the record holds the linear address in two halves, 12h and 3456h for 123456h, not a
        // segment and offset as for base memory.
        EXPECT_EQ(r.addressHigh, s.address >> 16) << std::hex << s.address;
        EXPECT_EQ(r.addressLow, s.address & 0xFFFF) << std::hex << s.address;
        EXPECT_EQ(r.resumeUnit, static_cast<int16_t>(block)) << std::hex << s.address;
        EXPECT_EQ(r.dataExpected, good) << std::hex << s.address;
        EXPECT_EQ(r.dataFound, bad) << std::hex << s.address;
    });
    RecordProperty("found", tally.found);
    RecordProperty("matchingStuckBits", tally.matchingStuckBits);
    EXPECT_EQ(tally.found + tally.matchingStuckBits, kFaultsPerMemory / kBatches);
}

TEST_P(Accuracy, ExpandedMemory) {
    struct Sample {
        uint16_t page, offset;
        RandomFault fault;
    };
    auto draw = [](std::mt19937& rng) {
        uint16_t page = static_cast<uint16_t>(rng() % 128);
        // An even offset within a 16 KB page, 0 to 3FFEh.
        uint16_t offset = static_cast<uint16_t>(2 * (rng() % 0x2000));
        return Sample{page, offset, randomFault(rng)};
    };
    Tally tally = runBatch(draw, [](const Sample& s, Tally& tally) {
        // The seed is the page number plus one: page 5, offset 100h is word 80h of the pattern
        // with seed 6.
        uint16_t good = patternWord(static_cast<uint16_t>(s.page + 1), s.offset / 2u);
        uint16_t bad = faulty(good, s.fault);
        TestMachine run = on("at");
        run.faults = {emsFault(s.page, s.offset, s.fault.mask, s.fault.mode)};
        int16_t result = 99;
        FailureRecord r{};
        Outcome o = runProgram(run, [&] {
            result = expandedEngine(0);
            r = programState()->failure;
        });
        ASSERT_FALSE(o.crashed()) << s.page << ":" << s.offset << ": " << o.result.reason;
        if (bad == good) {
            EXPECT_EQ(result, 0) << s.page << ":" << std::hex << s.offset;
            ++tally.matchingStuckBits;
            return;
        }
        ++tally.found;
        EXPECT_EQ(result, -1) << s.page << ":" << std::hex << s.offset;
        EXPECT_EQ(r.kind, 2) << s.page << ":" << std::hex << s.offset;
        EXPECT_EQ(r.addressHigh, s.page) << s.page << ":" << std::hex << s.offset;
        // The low part counts from the start of a group of four 16 KB pages: page 5, offset 100h
        // gives 4000h + 100h = 4100h. The high part is the full page number.
        EXPECT_EQ(r.addressLow, ((s.page & 3) << 14) + s.offset) << s.page << ":" << std::hex << s.offset;
        EXPECT_EQ(r.resumeUnit, static_cast<int16_t>(s.page));
        EXPECT_EQ(r.dataExpected, good) << s.page << ":" << std::hex << s.offset;
        EXPECT_EQ(r.dataFound, bad) << s.page << ":" << std::hex << s.offset;
    });
    RecordProperty("found", tally.found);
    RecordProperty("matchingStuckBits", tally.matchingStuckBits);
    EXPECT_EQ(tally.found + tally.matchingStuckBits, kFaultsPerMemory / kBatches);
}

// Range leaves out its end, so the batches are 0 to 3, and i % kBatches gives every sample to
// exactly one of them.
INSTANTIATE_TEST_SUITE_P(Batches, Accuracy, ::testing::Range(0, kBatches));

}  // namespace
