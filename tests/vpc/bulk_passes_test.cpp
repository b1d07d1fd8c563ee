// The bulk pattern passes against the same work word by word: what memory
// holds, what the reads find and the time taken must not tell them apart,
// whatever timer ticks, faults or frame mappings fall inside a pass.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "machine/machine.h"
#include "machine/pattern_chain.h"
#include "vpc_fixture.h"

using namespace vpctest;

namespace {

struct Observed {
    std::vector<uint32_t> values;
    uint64_t cycles = 0;
    bool operator==(const Observed&) const = default;
};

// Runs the passes on a fresh machine, fast or every access checked.
Observed observe(const Rig& rig, bool checked, const std::function<void(Observed&)>& passes) {
    Observed seen;
    vpc::MachineConfig config = rig.config;
    testsupport::RunSetup setup{config, rig.faults, {}, {}, {}, nullptr, {"MEMSIFT"}};
    if (checked)
        setup.prepare = [](vpc::VirtualPc& pc) { pc.forceCheckedPath(); };
    testsupport::RunOutcome outcome = testsupport::runInMachine(setup, [&] {
        ::enableInterrupts();
        passes(seen);
        seen.cycles = vpc::VirtualPcImpl::current()->cycles();
    });
    EXPECT_FALSE(outcome.crashed()) << outcome.result.reason;
    return seen;
}

void record(Observed& seen, const ::PatternComparison& c) {
    seen.values.insert(seen.values.end(), {c.differs, c.offset, c.found, c.expected, c.nextSeed});
}

// Passes over the BIOS data area's tick count: a tick that falls inside a
// fill lands before or after the words written, and only the word-exact
// time shows which.
uint16_t fill(PatternSpan span) {
    return ::fillPattern(&span);
}
PatternComparison compare(PatternSpan span) {
    return ::comparePattern(&span);
}

TEST(BulkPasses, TicksInsideAPassLandWhereTheyWouldWordByWord) {
    auto passes = [](Observed& seen) {
        for (uint16_t i = 0; i < 3000; ++i) {
            const uint16_t next = fill({0x0040, 0x0060, 16, uint16_t(i + 1), 0});
            seen.values.push_back(next);
            seen.values.push_back(::peekWord(0x0040, 0x006C));
            seen.values.push_back(::peekWord(0x0040, 0x006E));
            record(seen, compare({0x0040, 0x0060, 16, uint16_t(i + 1), 0}));
        }
    };
    const Observed fast = observe(on("at"), false, passes);
    const Observed checked = observe(on("at"), true, passes);
    EXPECT_EQ(fast, checked);
    // Some ticks did land inside the area's passes.
    int disturbed = 0;
    for (size_t i = 3; i < fast.values.size(); i += 8)
        disturbed += fast.values[i] != 0;  // a comparison that differed
    EXPECT_GT(disturbed, 0);
}

// Faulty words, page edges, an odd start, the segment's end and the frame.
TEST(BulkPasses, FaultsEdgesAndTheFrameGiveTheSameResults) {
    Rig rig = on("at");
    vpc::Fault base;
    base.kind = vpc::FaultKind::base;
    base.address = 0x30FFE;
    base.mask = 0x0100;
    base.count = 3;
    vpc::Fault ems;
    ems.kind = vpc::FaultKind::expanded;
    ems.page = 1;
    ems.offset = 0x2000;
    ems.mask = 0x8000;
    ems.count = 2;
    rig.faults = {base, ems};
    auto passes = [](Observed& seen) {
        struct Span {
            uint16_t segment, offset, words;
        };
        const Span spans[] = {
            {0x3000, 0x0000, 0x8000},  // the faulty word on a page edge
            {0x2000, 0x0FFF, 0x0800},  // odd: every word straddles or not
            {0x5000, 0xF000, 0x1000},  // runs past the segment's end and wraps
            {0xB800, 0x0000, 0x0100},  // video memory
            {0xF000, 0x0000, 0x0100},  // ROM: writes go nowhere
        };
        for (uint16_t complement : {uint16_t(0), uint16_t(0xFFFF)}) {
            for (const Span& s : spans) {
                seen.values.push_back(fill({s.segment, s.offset, s.words, 0x1234, complement}));
                for (int pass = 0; pass < 3; ++pass)
                    record(seen, compare({s.segment, s.offset, s.words, 0x1234, complement}));
            }
            // The frame: pages mapped and remapped, one with a counted fault.
            const ::EmmFrame frame = ::emmGetPageFrame();
            const ::EmmAllocation a = ::emmAllocatePages(4);
            for (uint16_t page = 0; page < 4; ++page) {
                ::emmMapPage(uint8_t(page), page, a.handle);
                fill({frame.segment, uint16_t(page * 0x4000), 0x2000, page, complement});
            }
            for (uint16_t page = 0; page < 4; ++page) {
                ::emmMapPage(0, uint16_t(3 - page), a.handle);
                for (int pass = 0; pass < 3; ++pass)
                    record(seen, compare({frame.segment, 0, 0x2000, uint16_t(3 - page), complement}));
            }
            ::emmDeallocatePages(a.handle);
        }
    };
    const Observed fast = observe(rig, false, passes);
    const Observed checked = observe(rig, true, passes);
    EXPECT_EQ(fast, checked);
}

}  // namespace
