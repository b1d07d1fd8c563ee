// The fault simulator against the published coverage of the march tests,
// and a seeded slice of the coverage campaign.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "coverage_campaign.h"
#include "host/input/profile.h"

namespace coverage {
namespace {

// A preset that fails to build marks the test failed but does not stop it: the caller still gets m
// as buildMachine left it.
vpc::MachineConfig machine(const char* preset) {
    vpc::MachineConfig m;
    std::string error;
    EXPECT_TRUE(host::buildMachine(preset, {}, m, error)) << error;
    return m;
}

struct Tally {
    int faults = 0, matsPlus = 0, marchCMinus = 0;
};

// Every fault of a class between two cells of one chip, the aggressor
// below the victim and above it.
Tally referencesOver(const vpc::MachineConfig& m, const char* region, const std::vector<std::string>& specs) {
    Tally t;
    for (const std::string& s : specs) {
        DrawnFault f;
        f.spec = s;
        f.extended = std::string(region) == "ext";
        // These two addresses must match the ones written into the specs (50010 and 50110 in base
        // memory), or the march would not visit the faulty cells.
        const uint32_t low = f.extended ? 0x150010 : 0x50010, high = low + 0x100;
        f.referenceAddresses = {low, high};
        const RunOutcome o = runReferences(f, m);
        EXPECT_EQ(o.setupError, "") << s;
        ++t.faults;
        t.matsPlus += o.matsPlus;
        t.marchCMinus += o.marchCMinus;
    }
    return t;
}

// Each kind gives two specs, the lower cell named first and then the higher: up0 in base memory
// gives cf:base:50010.3:50110.3:up0 and cf:base:50110.3:50010.3:up0. Four kinds thus make the 8
// faults their rows expect.
std::vector<std::string> bothOrders(const char* region, const std::vector<std::string>& kinds,
                                    const char* kind) {
    const bool ext = std::string(region) == "ext";
    const std::string low = ext ? "150010" : "50010", high = ext ? "150110" : "50110";
    std::vector<std::string> out;
    for (const std::string& k : kinds) {
        out.push_back(std::string(kind) + ":" + region + ":" + low + ".3:" + high + ".3:" + k);
        out.push_back(std::string(kind) + ":" + region + ":" + high + ".3:" + low + ".3:" + k);
    }
    return out;
}

TEST(MarchReferences, ReproduceThePublishedCoverageInBaseAndExtendedMemory) {
    // A matsPlus of -1 leaves that count unchecked; marchCMinus is compared in every row.
    struct Row {
        const char* name;
        std::vector<std::string> (*specs)(const char* region);
        int faults, matsPlus, marchCMinus;
    };
    const Row rows[] = {
        {"SAF",
         [](const char* r) {
             const std::string a = std::string(r) == "ext" ? "150010" : "50010";
             return std::vector<std::string>{std::string(r) + ":" + a + ":8:stuck0",
                                             std::string(r) + ":" + a + ":8:stuck1"};
         },
         2, 2, 2},
        {"TF",
         [](const char* r) {
             // MATS+ ends on w0 and never reads it back, so a cell that cannot fall escapes it;
             // one that cannot rise fails its r1. March C- reads 0 again after its w0 and finds
             // both.
             const std::string a = std::string(r) == "ext" ? "150010" : "50010";
             return std::vector<std::string>{std::string("tf:") + r + ":" + a + ".3:up",
                                             std::string("tf:") + r + ":" + a + ".3:down"};
         },
         2, 1, 2},
        {"AF",
         [](const char* r) {
             const bool ext = std::string(r) == "ext";
             const std::string low = ext ? "150010" : "50010", high = ext ? "150110" : "50110";
             return std::vector<std::string>{std::string("af:") + r + ":" + low + ":" + high,
                                             std::string("af:") + r + ":" + high + ":" + low};
         },
         2, 2, 2},
        {"CFin",
         [](const char* r) {
             return bothOrders(r, {"inv-up", "inv-down"}, "cf");
         },
         4, -1, 4},
        {"CFid",
         [](const char* r) {
             return bothOrders(r, {"up0", "up1", "down0", "down1"}, "cf");
         },
         8, -1, 8},
        {"CFst",
         [](const char* r) {
             // In MATS+ the higher byte is read as 0 and as 1 only while the lower holds 1, and
             // the lower byte only while the higher holds 0. Each order of aggressor and victim
             // thus exposes the two faults of one aggressor state: 2 + 2 = 4 of 8.
             return bothOrders(r, {"st00", "st01", "st10", "st11"}, "cf");
         },
         8, 4, 8},
    };
    const vpc::MachineConfig at = machine("at");
    for (const char* region : {"base", "ext"}) {
        for (const Row& row : rows) {
            const Tally t = referencesOver(at, region, row.specs(region));
            SCOPED_TRACE(std::string(row.name) + " in " + region);
            EXPECT_EQ(t.faults, row.faults);
            EXPECT_EQ(t.marchCMinus, row.marchCMinus);
            if (row.matsPlus >= 0) {
                EXPECT_EQ(t.matsPlus, row.matsPlus);
            }
        }
    }
}

// A stuck parity cell shows only where the byte's parity differs from it:
// solid backgrounds (00h and FFh) both store a parity bit of 1.
TEST(MarchReferences, FindAStuckParityCellOnlyAtTheLevelTheBackgroundsDoNotStore) {
    const vpc::MachineConfig xt = machine("xt");
    for (const char* level : {"0", "1"}) {
        DrawnFault f;
        f.spec = std::string("pcell:base:50010:") + level;
        f.referenceAddresses = {0x50010};
        const RunOutcome o = runReferences(f, xt);
        // The miss is asserted as well as the find. Stuck at 1, the stored parity is right for 00h
        // and FFh alike, so no read raises an error; stuck at 0, it is wrong for both.
        EXPECT_EQ(o.marchCMinus, std::string(level) == "0") << f.spec;
        EXPECT_EQ(o.matsPlus, std::string(level) == "0") << f.spec;
    }
}

// One fault of each class on every machine, a class a test so that they run
// side by side: the table has the row and every column, the references find
// what they must, and MemSift's two cycles find every stuck bit.
class FaultCoverageSlice : public testing::TestWithParam<int> {};

// Draws one fault on each machine, with a fixed seed and index so that the faults stay the same
// from run to run. A setup error ends the test at once, before it can count as a miss.
TEST_P(FaultCoverageSlice, GivesItsRowAndEveryColumn) {
    const FaultClass c = FaultClass(GetParam());
    Table table;
    for (const std::string& preset : campaignMachines()) {
        const RunOutcome o = runOne(c, preset, 7, 0);
        ASSERT_EQ(o.setupError, "") << className(c) << " on " << preset;
        addOutcome(table, c, o, preset);
    }
    const std::string text = tableText(table);
    EXPECT_EQ(text.substr(0, text.find('\n')),
              "class\tfaults\tmats+\tmarch-c-\tmemsift-1\tmemsift-2\tmemsift-m");
    // The newline before the name keeps it from matching the tail of a longer one, as af in saf.
    // The 3 is one fault on each of three machines.
    EXPECT_NE(text.find("\n" + std::string(className(c)) + "\t3\t"), std::string::npos) << text;
    const ClassTally& t = table.rows[int(c)];
    switch (c) {
        case FaultClass::saf:
            EXPECT_EQ(t.matsPlus, 3) << text;
            EXPECT_EQ(t.memsift2, 3) << text;
            EXPECT_EQ(t.marchCMinus, 3) << text;
            break;
        // Here the march must find nothing: a find fails the test, as a miss does in the default
        // case.
        case FaultClass::refresh:
            EXPECT_EQ(t.marchCMinus, 0) << text;
            break;
        case FaultClass::pcell:  // the references' solid backgrounds find only half
            break;
        default:
            EXPECT_EQ(t.marchCMinus, 3) << className(c) << "\n" << text;
            break;
    }
}

// Range leaves out its end, so the parameters are 0 to 10. gtest takes only letters, digits and
// underscores in these names, and no two alike, which className must respect.
INSTANTIATE_TEST_SUITE_P(EveryClass, FaultCoverageSlice, testing::Range(0, kClassCount),
                         [](const testing::TestParamInfo<int>& info) {
                             return std::string(className(FaultClass(info.param)));
                         });

}  // namespace
}  // namespace coverage
