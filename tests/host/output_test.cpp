#include <gtest/gtest.h>

#include <cstdio>

#include "host/output/screen_text.h"

namespace {

vpc::Screen screenWith(std::initializer_list<std::tuple<int, int, uint8_t>> cells) {
    vpc::Screen s;
    for (const auto& [row, column, character] : cells)
        s.cells[static_cast<size_t>(row * 80 + column)].character = character;
    return s;
}

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    size_t start = 0;
    for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
        out.push_back(text.substr(start, end - start));
    }
    EXPECT_EQ(start, text.size()) << "text after the last line end";
    return out;
}

struct GlyphCase {
    uint8_t code;
    const char* utf8;
};

void PrintTo(const GlyphCase& c, std::ostream* out) {
    char code[8];
    std::snprintf(code, sizeof code, "%02Xh", c.code);
    *out << code;
}

class Cp437Glyph : public testing::TestWithParam<GlyphCase> {};

TEST_P(Cp437Glyph, ShowsAsUnicode) {
    const std::string text = host::screenText(screenWith({{3, 0, GetParam().code}}));
    EXPECT_EQ(lines(text)[3], GetParam().utf8);
}

INSTANTIATE_TEST_SUITE_P(CodePage437, Cp437Glyph,
                         testing::Values(GlyphCase{0x01, "☺"}, GlyphCase{0x02, "☻"}, GlyphCase{0x03, "♥"},
                                         GlyphCase{0x0D, "♪"}, GlyphCase{0x1F, "▼"}, GlyphCase{0x41, "A"},
                                         GlyphCase{0x7E, "~"}, GlyphCase{0x7F, "⌂"}, GlyphCase{0x80, "Ç"},
                                         GlyphCase{0xB0, "░"}, GlyphCase{0xB3, "│"}, GlyphCase{0xC9, "╔"},
                                         GlyphCase{0xCD, "═"}, GlyphCase{0xDB, "█"}, GlyphCase{0xE0, "α"},
                                         GlyphCase{0xE1, "ß"}, GlyphCase{0xFA, "·"}, GlyphCase{0xFE, "■"},
                                         GlyphCase{0xFF, "\u00A0"}));

TEST(ScreenText, TwentyFiveLinesWithTrailingBlanksRemoved) {
    vpc::Screen s =
        screenWith({{0, 0, 'A'}, {0, 2, 'B'}, {0, 3, ' '}, {1, 79, 0xC4}, {24, 5, 'z'}, {2, 4, 0x00}});
    const std::vector<std::string> rows = lines(host::screenText(s));
    ASSERT_EQ(rows.size(), 25u);
    EXPECT_EQ(rows[0], "A B");
    EXPECT_EQ(rows[1], std::string(79, ' ') + "─");
    EXPECT_EQ(rows[2], "");  // 00h shows blank
    EXPECT_EQ(rows[24], "     z");
    // Inside a row, 00h is a blank like any other.
    s = screenWith({{5, 0, 0x00}, {5, 1, 'x'}});
    EXPECT_EQ(lines(host::screenText(s))[5], " x");
}

TEST(TraceLine, OneJsonObjectWithTickEventAndFields) {
    vpc::TraceEvent e;
    e.tick = 1234;
    e.event = "failure";
    e.fields = {{"kind", int64_t{3}},
                {"masked", true},
                {"off", false},
                {"bank", vpc::TraceNull{}},
                {"bits", std::vector<int64_t>{0, 15}},
                {"empty", std::vector<int64_t>{}},
                {"address", std::string("5000:1234 \"q\\\x01\n")},
                {"neg", int64_t{-5}}};
    EXPECT_EQ(host::traceLine(e),
              "{\"tick\":1234,\"event\":\"failure\",\"kind\":3,\"masked\":true,\"off\":false,\"bank\":null,"
              "\"bits\":[0,15],\"empty\":[],\"address\":\"5000:1234 \\\"q\\\\\\u0001\\u000a\",\"neg\":-5}");
    vpc::TraceEvent bare;
    bare.event = "bell";
    EXPECT_EQ(host::traceLine(bare), "{\"tick\":0,\"event\":\"bell\"}");
}

}  // namespace
