// The user's guide against the program: its examples and limits are what
// the program gives, so that the guide cannot drift from it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/read_file.h"
#include "tests/support/scratch_dir.h"

namespace {

std::string readme() {
    return test_support::readFile(std::string(MEMSIFT_SOURCE_DIR) + "/README.md");
}

// Standard output of a shell command run in a folder.
std::string output(const std::string& command) {
    std::string out;
    if (std::FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[4096];
        for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
            out.append(buffer, n);
        pclose(pipe);
    }
    return out;
}

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        out.push_back(line);
    return out;
}

// Every profile field's range as --list-machines gives it (the parser's own
// records) is the one the guide's field table gives.
TEST(Readme, FieldLimitsAreTheProgramsOwn) {
    const std::string guide = readme();
    const std::string listed = output(MEMSIFT_BINARY " --list-machines");
    const std::regex field("^  ([a-z0-9_]+) +(each )?([0-9A-F]+h?) to ([0-9A-F]+h?)");
    int checked = 0;
    for (const std::string& line : lines(listed)) {
        std::smatch m;
        if (!std::regex_search(line, m, field))
            continue;
        const std::string row = "| `" + m[1].str() + "` |";
        const size_t at = guide.find(row);
        ASSERT_NE(at, std::string::npos) << "the guide's table has no row for " << m[1];
        const std::string text = guide.substr(at, guide.find('\n', at) - at);
        EXPECT_NE(text.find(m[3].str() + " to " + m[4].str()), std::string::npos)
            << m[1] << ": the program takes " << m[3] << " to " << m[4] << "; the guide says: " << text;
        ++checked;
    }
    EXPECT_GE(checked, 10) << listed;
}

// The guide's table of presets names every preset the program has, and no other.
TEST(Readme, PresetTableNamesEveryPreset) {
    const std::string guide = readme();
    std::vector<std::string> listed;
    for (const std::string& line : lines(output(MEMSIFT_BINARY " --list-machines"))) {
        if (line.empty())
            break;
        listed.push_back(line.substr(0, line.find(' ')));
    }
    ASSERT_FALSE(listed.empty());
    for (const std::string& name : listed) {
        const bool named =
            guide.find("| `memsift --machine " + name + "` |") != std::string::npos ||
            (name == "at" && guide.find("| `memsift` or `--machine at` |") != std::string::npos);
        EXPECT_TRUE(named) << "the guide's preset table has no row for " << name;
    }
    const std::regex row("\\| `memsift --machine ([a-z0-9-]+)` \\|");
    for (std::sregex_iterator i(guide.begin(), guide.end(), row), end; i != end; ++i)
        EXPECT_NE(std::find(listed.begin(), listed.end(), (*i)[1].str()), listed.end())
            << "the guide names a preset the program lacks: " << (*i)[1];
}

// The guide's session log is what that command writes, line for line, but
// the start time and the wall clock.
TEST(Readme, TheLogExampleIsWhatTheProgramWrites) {
    const std::string guide = readme();
    const size_t from = guide.find("memsift session, started");
    ASSERT_NE(from, std::string::npos);
    const std::vector<std::string> shown = lines(guide.substr(from, guide.find("```", from) - from));
    ASSERT_GE(shown.size(), 4u);
    const std::string options = shown[2];
    ASSERT_EQ(options.rfind("options: memsift ", 0), 0u) << options;
    // Its --log path is relative: the command runs in a folder of its own.
    const std::string dir = test_support::scratchPath("readme-log");
    std::filesystem::create_directories(dir);
    output("cd '" + dir + "' && " MEMSIFT_BINARY " " + options.substr(17) + " >/dev/null 2>&1");
    const std::vector<std::string> written = lines(test_support::readFile(dir + "/session.log"));
    ASSERT_EQ(written.size(), shown.size());
    const std::regex wall("^\\[[0-9:]+ wall, |, [0-9:]+ wall time$");
    for (size_t i = 1; i < shown.size(); ++i)
        EXPECT_EQ(std::regex_replace(written[i], wall, ""), std::regex_replace(shown[i], wall, ""))
            << "line " << i;
}

}  // namespace
