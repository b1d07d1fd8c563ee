// Start-up through the memsift binary: banner, summary lines of every
// preset, and the usage text for refused command lines.
#include <gtest/gtest.h>

#include "e2e_harness.h"

using namespace e2e;

namespace {

// Where the status lines begin beside the summary: row 8 at column 54,
// rows 9 and 10 at column 37.
int summaryColumns(int row) {
    return row == 8 ? 54 : 37;
}

// Rows 0-10 of the run against a summary reference; returns the RPI shown.
double expectSummary(const MemsiftRun& run, const std::string& referenceName) {
    const std::vector<std::string> reference = referenceScreen(referenceName);
    // EXPECT is needed because googletest's ASSERT macros return without a value and do not
    // compile in a function that returns double.
    EXPECT_EQ(reference.size(), 11u) << referenceName;
    // Filled through the pointer handed to matchesReference. It stays 0 if no row supplies a
    // figure, and the AT check for more than 1.0 then fails.
    double rpi = 0;
    for (int r = 0; r < static_cast<int>(reference.size()); ++r) {
        // Rows 0 to 7 are compared whole. Rows 8 to 10 are cut before the status lines, whose text
        // would otherwise spoil the match.
        const std::string shown = r < 8 ? run.row(r) : run.rowPrefix(r, summaryColumns(r));
        EXPECT_TRUE(matchesReference(shown, reference[r], &rpi))
            << referenceName << " row " << r << "\n  shown:    [" << shown << "]\n  expected: ["
            << reference[r] << "]";
    }
    return rpi;
}

TEST(Startup, EmptyKeyScriptShowsBannerAndSummaryAndEndsAtTheMenu) {
    const MemsiftRun run = runMemsift({}, "");
    EXPECT_EQ(run.status, 0) << run.errors;
    EXPECT_EQ(run.errors,
              "memsift: nothing was tested: no test was started; the key script ran out at the menu\n");
    // A screen of another size ends the test here, before any row is read.
    ASSERT_EQ(run.screen.size(), 25u);
    expectSummary(run, "summary-at.txt");
    // The count must be asserted first, since the next line indexes element 0.
    ASSERT_EQ(run.events("end").size(), 1u);
    EXPECT_NE(run.events("end")[0].find("keys-used-up"), std::string::npos) << run.events("end")[0];
}

TEST(Startup, StandardInputThatIsNoTerminalIsTheKeyScript) {
    // No script text is passed here, unlike in the other tests, so the keys have to come from
    // standard input.
    const MemsiftRun run = runMemsift({"--machine", "pc"}, std::nullopt);
    EXPECT_EQ(run.status, 0) << run.errors;
    ASSERT_EQ(run.screen.size(), 25u);
    expectSummary(run, "summary-pc.txt");
}

class PresetSummary : public testing::TestWithParam<const char*> {};

TEST_P(PresetSummary, MatchesTheSummaryOfThatMachine) {
    const std::string name = GetParam();
    const MemsiftRun run = runMemsift({"--machine", name}, "");
    EXPECT_EQ(run.status, 0) << run.errors;
    ASSERT_EQ(run.screen.size(), 25u) << run.errors;
    const double rpi = expectSummary(run, "summary-" + name + ".txt");
    // rfind with position 0 is a starts-with test: at, at-tsr and at-locked match, while pc, xt
    // and tiny get no speed check.
    if (name.rfind("at", 0) == 0) {
        EXPECT_GT(rpi, 1.0) << "an 8 MHz 80286 outruns the 4.77 MHz 8088 reference";
    }
}

INSTANTIATE_TEST_SUITE_P(Presets, PresetSummary,
                         testing::Values("pc", "xt", "at", "at-tsr", "at-locked", "tiny"),
                         [](const auto& info) {
                             // googletest allows no hyphen in a test name, so at-tsr becomes
                             // at_tsr.
                             std::string n = info.param;
                             for (char& c : n)
                                 c = c == '-' ? '_' : c;
                             return n;
                         });

// One refused command line, with the message expected for it, less the "memsift: " prefix and the
// newline.
struct Refused {
    std::vector<std::string> words;
    std::string line;
};
class RefusedWords : public testing::TestWithParam<Refused> {};
// Starts with the quote that closes the word, so each case ends its own text right after the word:
// "program word 'c999" + kTakes.
const std::string kTakes =
    "': not one MEMSIFT takes, or one given twice (see --help); its usage text is on the screen";

// The usage text is on the screen, and the one line names the word refused.
TEST_P(RefusedWords, ShowUsageTextAndAreBadInput) {
    const MemsiftRun run = runMemsift(GetParam().words, "");
    EXPECT_EQ(run.status, 64) << run.errors;
    // After the notices of the start (a port with nothing attached).
    const std::string line = "memsift: " + GetParam().line + "\n";
    // Compares just the tail of the error output. The min keeps the start at 0 when the output is
    // shorter than the line; a plain subtraction would wrap and make substr throw.
    EXPECT_EQ(run.errors.substr(run.errors.size() - std::min(run.errors.size(), line.size())), line)
        << run.errors;
    const std::vector<std::string> reference = referenceScreen("usage.txt");
    ASSERT_EQ(run.screen.size(), reference.size()) << run.errors;
    for (size_t r = 0; r < reference.size(); ++r)
        EXPECT_EQ(run.screen[r], reference[r]) << "row " << r;
    ASSERT_EQ(run.events("end").size(), 1u);
    EXPECT_NE(run.events("end")[0].find("usage"), std::string::npos) << run.events("end")[0];
}

// The words before the refused one matter: c64 is refused after c16 although six words are
// allowed, P repeats p in the other case, and b is the seventh word.
INSTANTIATE_TEST_SUITE_P(
    CommandLines, RefusedWords,
    testing::Values(
        Refused{{"c999"}, "program word 'c999" + kTakes},
        Refused{{"--", "--x"}, "program word '--x" + kTakes},
        Refused{{"zz9", "p"}, "program word 'zz9" + kTakes}, Refused{{"-x"}, "program word '-x" + kTakes},
        Refused{{"--machine", "pc", "p", "P"},
                "program word 'P': given twice; its usage text is on the screen"},
        Refused{{"p", "q", "s", "c16", "com1", "c64"}, "program word 'c64" + kTakes},
        Refused{{"p", "q", "s", "c16", "com1", "m", "b"},
                "program word 'b': MEMSIFT takes at most six words; its usage text is on the screen"}));

}  // namespace
