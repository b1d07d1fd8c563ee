// What every engine promises its caller, one table over the memory kinds:
// a pass prints the completion line and leaves the record's failure fields
// as they were; a failure prints no completion line and returns the record
// of the word at its place.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "engine_fixture.h"
#include "program_access.h"

using namespace enginetest;

namespace {

struct KindRow {
    const char* memory;
    std::function<int16_t()> engine;
    const char* completion;
    vpc::Fault fault;
    uint16_t kind;
    uint16_t addressHigh, addressLow;
    int16_t resumeUnit;
};

TEST(EngineContract, EveryMemoryKindPassesAndFailsAlike) {
    const KindRow rows[] = {
        {"base", [] { return baseEngine(0); }, "Base memory test complete.  No errors.",
         baseFault(0x52344, 0x0100), 3, 0x5000, 0x2344, 0x5000},
        {"expanded", [] { return expandedEngine(0); }, "Expanded memory test complete.  No errors.",
         emsFault(5, 0x0010, 0x0100), 2, 5, 0x4010, 5},
        {"extended", [] { return extendedEngine(0); }, "Extended memory test complete.  No errors.",
         extFault(0x1C8010, 0x0001), 1, 0x1C, 0x8010, 200},
    };
    for (const KindRow& row : rows) {
        SCOPED_TRACE(row.memory);
        // A pass: the failure fields as they were before the call.
        int16_t passed = 99;
        FailureRecord before{}, after{};
        Outcome clean = runProgram(on("at"), [&] {
            programState()->failure.kind = 0x4242;  // a stale record from an earlier failure
            programState()->failure.addressLow = 0x1234;
            before = programState()->failure;
            passed = row.engine();
            after = programState()->failure;
        });
        ASSERT_FALSE(clean.crashed()) << clean.result.reason;
        EXPECT_EQ(passed, 0);
        EXPECT_TRUE(clean.shows(row.completion));
        EXPECT_EQ(after.kind, before.kind);
        EXPECT_EQ(after.addressLow, before.addressLow);

        // A failure: no completion line, the word's record.
        TestMachine faulty = on("at");
        faulty.faults = {row.fault};
        int16_t failed = 0;
        FailureRecord record{};
        Outcome o = runProgram(faulty, [&] {
            failed = row.engine();
            record = programState()->failure;
        });
        ASSERT_FALSE(o.crashed()) << o.result.reason;
        EXPECT_NE(failed, 0);
        EXPECT_FALSE(o.shows(row.completion));
        EXPECT_EQ(record.kind, row.kind);
        EXPECT_EQ(record.addressHigh, row.addressHigh);
        EXPECT_EQ(record.addressLow, row.addressLow);
        EXPECT_EQ(record.resumeUnit, row.resumeUnit);
        EXPECT_EQ(record.dataFound ^ record.dataExpected, row.fault.mask);
    }
}

}  // namespace
