#include <gtest/gtest.h>

#include <functional>

#include "host/input/host_options.h"
#include "tests/test_label.h"

namespace {

using host::HostOptions;

struct Accepted {
    std::vector<std::string> arguments;
    std::function<void(const HostOptions&)> check;
};

void PrintTo(const Accepted& c, std::ostream* out) {
    *out << testlabel::words(c.arguments);
}

class CommandLineAccepted : public testing::TestWithParam<Accepted> {};

TEST_P(CommandLineAccepted, AsTheseOptions) {
    HostOptions o;
    std::string error;
    ASSERT_TRUE(host::parseCommandLine(GetParam().arguments, o, error)) << error;
    GetParam().check(o);
}

using Words = std::vector<std::string>;

INSTANTIATE_TEST_SUITE_P(
    Arguments, CommandLineAccepted,
    testing::Values(Accepted{{},
                             [](const HostOptions& o) {
                                 EXPECT_EQ(o.machine, "at");
                                 EXPECT_TRUE(o.words.empty());
                                 EXPECT_FALSE(o.keysGiven());
                                 EXPECT_FALSE(o.speedGiven);
                             }},
                    // Option values are values even when they look like words or options.
                    Accepted{{"--machine", "xt", "c256", "lpt1"},
                             [](const HostOptions& o) {
                                 EXPECT_EQ(o.machine, "xt");
                                 EXPECT_EQ(o.words, (Words{"c256", "lpt1"}));
                             }},
                    Accepted{{"--", "--x"}, [](const HostOptions& o) { EXPECT_EQ(o.words, Words{"--x"}); }},
                    Accepted{{"--mute", "-x", "--mute"},
                             [](const HostOptions& o) {
                                 EXPECT_TRUE(o.mute);
                                 EXPECT_EQ(o.words, (Words{"-x", "--mute"}));
                             }},
                    Accepted{{"--keys", "--x", "--", "--", "q"},
                             [](const HostOptions& o) {
                                 EXPECT_EQ(o.keys, "--x");
                                 EXPECT_EQ(o.words, (Words{"--", "q"}));
                             }},
                    Accepted{{"--keys", ""},
                             [](const HostOptions& o) {
                                 EXPECT_EQ(o.keys, "");
                                 EXPECT_TRUE(o.keysGiven());
                             }},
                    Accepted{{"--machine=pc", "--set", "ram_kb=256", "--set=cpu=8086", "--fault",
                              "latch:parity", "--fault", "base:1:1"},
                             [](const HostOptions& o) {
                                 EXPECT_EQ(o.machine, "pc");
                                 EXPECT_EQ(o.sets, (Words{"ram_kb=256", "cpu=8086"}));
                                 EXPECT_EQ(o.faultSpecs, (Words{"latch:parity", "base:1:1"}));
                             }},
                    Accepted{{"--keys-file", "-", "--screen", "-", "--trace", "t.jsonl", "--wav", "w.wav"},
                             [](const HostOptions& o) {
                                 EXPECT_EQ(o.keysFile, "-");
                                 EXPECT_EQ(o.screenPath, "-");
                                 EXPECT_EQ(o.tracePath, "t.jsonl");
                                 EXPECT_EQ(o.wavPath, "w.wav");
                             }},
                    Accepted{{"--com1", "a", "--com2", "b", "--lpt1", "c", "--lpt2", "d"},
                             [](const HostOptions& o) {
                                 EXPECT_EQ(o.portPaths[0], "a");
                                 EXPECT_EQ(o.portPaths[1], "b");
                                 EXPECT_EQ(o.portPaths[2], "c");
                                 EXPECT_EQ(o.portPaths[3], "d");
                             }},
                    Accepted{{"--speed", "max"},
                             [](const HostOptions& o) {
                                 EXPECT_TRUE(o.speedGiven);
                                 EXPECT_TRUE(o.speedMax);
                             }},
                    Accepted{{"--speed", "2.5"},
                             [](const HostOptions& o) {
                                 EXPECT_FALSE(o.speedMax);
                                 EXPECT_DOUBLE_EQ(o.speed, 2.5);
                             }},
                    Accepted{{"--list-machines", "--help", "--version"}, [](const HostOptions& o) {
                                 EXPECT_TRUE(o.listMachines);
                                 EXPECT_TRUE(o.help);
                                 EXPECT_TRUE(o.version);
                             }}));

// Every option's missing, repeated and malformed forms: one line that names
// the option, says what it wants with an example, and points at --help.
struct Refused {
    Words arguments;
    std::string says;  // a part of the message
};

void PrintTo(const Refused& c, std::ostream* out) {
    *out << testlabel::words(c.arguments);
}

class CommandLineRefused : public testing::TestWithParam<Refused> {};

TEST_P(CommandLineRefused, WithOneLineInOurOwnWords) {
    HostOptions o;
    std::string error;
    EXPECT_FALSE(host::parseCommandLine(GetParam().arguments, o, error));
    EXPECT_NE(error.find(GetParam().says), std::string::npos) << error;
    EXPECT_EQ(error.find('\n'), std::string::npos) << error;
    const std::string tail = "; see memsift --help";
    EXPECT_TRUE(error.size() > tail.size() &&
                error.compare(error.size() - tail.size(), tail.size(), tail) == 0)
        << error;
    for (const char* internal : {"required", "At Most", "TEXT", "Expected", "ArgumentMismatch"})
        EXPECT_EQ(error.find(internal), std::string::npos) << error;
}

std::vector<Refused> refusals() {
    std::vector<Refused> out = {
        {{"--bogus"}, "--bogus: no such option"},
        {{"--bogus=1"}, "--bogus: no such option"},
        {{"--machine", ""}, "--machine: the name is empty"},
        {{"--set", "ram_kb"}, "--set ram_kb: wants FIELD=VALUE"},
        {{"--speed", "0"}, "--speed 0: wants a factor"},
        {{"--speed", "fast"}, "--speed fast: wants a factor"},
        {{"--speed", "-1"}, "--speed -1: wants a factor"},
        {{"--speed", "1e9"}, "--speed 1e9: wants a factor"},
        {{"--speed="}, "--speed : wants a factor"},
        {{"--keys", "a", "--keys-file", "f"}, "--keys and --keys-file"},
    };
    struct ValueOption {
        const char* name;
        const char* good;
        bool repeatable;
        bool path;
    };
    const ValueOption values[] = {
        {"--machine", "xt", false, false},
        {"--set", "ram_kb=512", true, false},
        {"--fault", "latch:parity", true, false},
        {"--keys", "2", false, false},
        {"--keys-file", "k.txt", false, true},
        {"--screen", "s.txt", false, true},
        {"--trace", "t.jsonl", false, true},
        {"--com1", "c1", false, true},
        {"--com2", "c2", false, true},
        {"--lpt1", "l1", false, true},
        {"--lpt2", "l2", false, true},
        {"--wav", "w.wav", false, true},
        {"--speed", "10", false, false},
    };
    for (const ValueOption& v : values) {
        out.push_back({{v.name}, std::string(v.name) + " needs a value: "});
        out.push_back({{"--mute", v.name}, std::string(v.name) + " needs a value: "});
        if (!v.repeatable)
            out.push_back({{v.name, v.good, v.name, v.good}, std::string(v.name) + " is given twice"});
        if (v.path)
            out.push_back({{v.name, ""}, std::string(v.name) + ": the path is empty"});
    }
    for (const char* flag : {"--mute", "--list-machines", "--help", "--version"})
        out.push_back({{std::string(flag) + "=1"}, std::string(flag) + " takes no value"});
    return out;
}

INSTANTIATE_TEST_SUITE_P(EveryOption, CommandLineRefused, testing::ValuesIn(refusals()));

TEST(Help, NamesEveryOptionAndTheEscapeKey) {
    const std::string help = host::helpText();
    for (const char* name :
         {"--machine", "--set",   "--fault",         "--keys", "--keys-file", "--screen",
          "--trace",   "--com1",  "--com2",          "--lpt1", "--lpt2",      "--wav",
          "--mute",    "--speed", "--list-machines", "--help", "--version",   "--from-echo",
          "--board",   "--idle",  "--baud",          "Ctrl+]"}) {
        EXPECT_NE(help.find(name), std::string::npos) << name;
    }
}

}  // namespace
