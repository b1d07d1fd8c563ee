#include <gtest/gtest.h>

#include "host/input/key_script.h"
#include "tests/test_label.h"

namespace {

// scan, character, typed ahead, delay
struct K {
    int scan;
    int character;
    bool ahead = false;
    uint32_t delay = 0;
};

struct ScriptCase {
    const char* script;
    std::vector<K> keys;
};

void PrintTo(const ScriptCase& c, std::ostream* out) {
    *out << testlabel::shown(c.script);
}

class KeyScriptParses : public testing::TestWithParam<ScriptCase> {};

TEST_P(KeyScriptParses, ToTheseKeys) {
    std::vector<vpc::ScriptKey> keys;
    std::string error;
    ASSERT_TRUE(host::parseKeyScript(GetParam().script, keys, error)) << error;
    const std::vector<K>& want = GetParam().keys;
    ASSERT_EQ(keys.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(keys[i].key.scanCode, want[i].scan);
        EXPECT_EQ(keys[i].key.character, want[i].character);
        EXPECT_EQ(keys[i].typedAhead, want[i].ahead);
        EXPECT_EQ(keys[i].delayTicks, want[i].delay);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Scripts, KeyScriptParses,
    testing::Values(ScriptCase{"", {}},
                    ScriptCase{"aA1!", {{0x1E, 'a'}, {0x1E, 'A'}, {0x02, '1'}, {0x02, '!'}}},
                    ScriptCase{" ~`\\|", {{0x39, ' '}, {0x29, '~'}, {0x29, '`'}, {0x2B, '\\'}, {0x2B, '|'}}},
                    ScriptCase{"zZ/?;:'\"",
                               {{0x2C, 'z'},
                                {0x2C, 'Z'},
                                {0x35, '/'},
                                {0x35, '?'},
                                {0x27, ';'},
                                {0x27, ':'},
                                {0x28, '\''},
                                {0x28, '"'}}},
                    ScriptCase{"0)-_=+,<.>",
                               {{0x0B, '0'},
                                {0x0B, ')'},
                                {0x0C, '-'},
                                {0x0C, '_'},
                                {0x0D, '='},
                                {0x0D, '+'},
                                {0x33, ','},
                                {0x33, '<'},
                                {0x34, '.'},
                                {0x34, '>'}}},
                    ScriptCase{
                        "{Esc}{enter}{BACKSPACE}{Tab}{Space}\t",
                        {{0x01, 0x1B}, {0x1C, 0x0D}, {0x0E, 0x08}, {0x0F, 0x09}, {0x39, 0x20}, {0x0F, 0x09}}},
                    ScriptCase{"{F1}{f10}{Shift+F1}{ctrl+f10}{ALT+F5}{Alt+F10}",
                               {{0x3B, 0}, {0x44, 0}, {0x54, 0}, {0x67, 0}, {0x6C, 0}, {0x71, 0}}},
                    ScriptCase{"{Up}{Down}{Left}{Right}{Home}{End}{PgUp}{PgDn}{Ins}{Del}",
                               {{0x48, 0},
                                {0x50, 0},
                                {0x4B, 0},
                                {0x4D, 0},
                                {0x47, 0},
                                {0x4F, 0},
                                {0x49, 0},
                                {0x51, 0},
                                {0x52, 0},
                                {0x53, 0}}},
                    ScriptCase{"{Kp0}{kp1}{Kp5}{KP9}", {{0x52, '0'}, {0x4F, '1'}, {0x4C, '5'}, {0x49, '9'}}},
                    // Doubled brackets and braces are the keys themselves; a lone } is a key too.
                    ScriptCase{"{{[[]]}", {{0x1A, '{'}, {0x1A, '['}, {0x1B, ']'}, {0x1B, '}'}}},
                    ScriptCase{"a\nb\r\nc", {{0x1E, 'a'}, {0x30, 'b'}, {0x2E, 'c'}}},
                    ScriptCase{"4[x{Esc}]", {{0x05, '4'}, {0x2D, 'x', true}, {0x01, 0x1B, true}}},
                    ScriptCase{"2[{Wait 200}{Esc}]q", {{0x03, '2'}, {0x01, 0x1B, true, 200}, {0x10, 'q'}}},
                    ScriptCase{"[a{Wait 5}{wait 7}b{WAIT 0}c]",
                               {{0x1E, 'a', true}, {0x30, 'b', true, 12}, {0x2E, 'c', true}}},
                    ScriptCase{"[[a]]", {{0x1A, '['}, {0x1E, 'a'}, {0x1B, ']'}}},
                    ScriptCase{"[[[a]]]", {{0x1A, '['}, {0x1E, 'a', true}, {0x1B, ']', true}}},
                    ScriptCase{"[][{Wait 3}]", {}}));

// A trailing wait in brackets delays nothing; a wait outside is refused below.
TEST(KeyScript, WaitsDoNotCarryPastTheirBrackets) {
    std::vector<vpc::ScriptKey> keys;
    std::string error;
    ASSERT_TRUE(host::parseKeyScript("[a{Wait 9}][b]", keys, error)) << error;
    ASSERT_EQ(keys.size(), 2u);
    EXPECT_EQ(keys[1].delayTicks, 0u);
}

// Each bracket's first key waits for the key before the bracket to be taken.
TEST(KeyScript, EachBracketMarksTheStartOfItsGroup) {
    std::vector<vpc::ScriptKey> keys;
    std::string error;
    ASSERT_TRUE(host::parseKeyScript("2[ab][c]d", keys, error)) << error;
    ASSERT_EQ(keys.size(), 5u);
    const bool starts[] = {false, true, false, true, false};
    for (size_t i = 0; i < keys.size(); ++i)
        EXPECT_EQ(keys[i].startsGroup, starts[i]) << "key " << i;
}

class KeyScriptRefused : public testing::TestWithParam<const char*> {};

TEST_P(KeyScriptRefused, WithOneLineReason) {
    std::vector<vpc::ScriptKey> keys;
    std::string error;
    EXPECT_FALSE(host::parseKeyScript(GetParam(), keys, error));
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(error.find('\n'), std::string::npos) << error;
}

INSTANTIATE_TEST_SUITE_P(Scripts, KeyScriptRefused,
                         testing::Values("{Foo}", "{F11}", "{F0}", "{F01}", "{Shift+Esc}", "{}", "{Esc",
                                         "{Esc\n}", "{Es{c}", "[abc", "abc]", "[a[b]]", "{Wait 5}",
                                         "[{Wait}]", "[{Wait x}]", "[{Wait -1}]", "[{Wait 1234567890}]",
                                         "\xC3\xA9", "\x01", "a\x7F"));

}  // namespace
