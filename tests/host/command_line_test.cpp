#include <gtest/gtest.h>

#include <functional>

#include "host/host_options.h"
#include "tests/test_label.h"

namespace {

using host::HostOptions;

struct Accepted {
    std::vector<std::string> arguments;
    std::function<void(const HostOptions&)> check;
};

void PrintTo(const Accepted& c, std::ostream* out) { *out << testlabel::words(c.arguments); }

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

class CommandLineRefused : public testing::TestWithParam<std::vector<std::string>> {};

TEST_P(CommandLineRefused, WithOneLineReason) {
    HostOptions o;
    std::string error;
    EXPECT_FALSE(host::parseCommandLine(GetParam(), o, error));
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(error.find('\n'), std::string::npos) << error;
}

INSTANTIATE_TEST_SUITE_P(Arguments, CommandLineRefused,
                         testing::Values(Words{"--bogus"}, Words{"--machine"}, Words{"--machine", ""},
                                         Words{"--speed", "0"}, Words{"--speed", "fast"},
                                         Words{"--speed", "-1"}, Words{"--speed", "1e9"},
                                         Words{"--keys", "a", "--keys-file", "f"}, Words{"--screen", ""},
                                         Words{"--trace", ""}, Words{"--com1", ""},
                                         Words{"--machine", "pc", "--machine", "xt"}, Words{"--mute=maybe"}));

TEST(Help, NamesEveryOptionAndTheEscapeKey) {
    const std::string help = host::helpText();
    for (const char* name : {"--machine", "--set", "--fault", "--keys", "--keys-file", "--screen", "--trace",
                             "--com1", "--com2", "--lpt1", "--lpt2", "--wav", "--mute", "--speed",
                             "--list-machines", "--help", "--version", "Ctrl+]"}) {
        EXPECT_NE(help.find(name), std::string::npos) << name;
    }
}

}  // namespace
