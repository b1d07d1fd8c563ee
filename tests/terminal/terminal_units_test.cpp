// The terminal front end's pure parts: key mapping, cell looks, pacing.
#include <gtest/gtest.h>

#include "host/terminal/audio_live.h"
#include "host/terminal/terminal_keys.h"
#include "host/terminal/terminal_render.h"
#include "host/terminal_pacing.h"

#include <curses.h>

namespace {

using host::TerminalInput;

struct KeyCase {
    const char* name;
    TerminalInput input;
    uint8_t scanCode;
    uint8_t character;
};

TEST(TerminalKeys, MapToBiosScanAndCharacterCodes) {
    const KeyCase cases[] = {
        {"a", {false, 'a'}, 0x1E, 'a'},
        {"Shift+a", {false, 'A'}, 0x1E, 'A'},
        {"digit 1", {false, '1'}, 0x02, '1'},
        {"digit 0", {false, '0'}, 0x0B, '0'},
        {"Shift+1", {false, '!'}, 0x02, '!'},
        {"q", {false, 'q'}, 0x10, 'q'},
        {"m", {false, 'm'}, 0x32, 'm'},
        {"slash", {false, '/'}, 0x35, '/'},
        {"tilde", {false, '~'}, 0x29, '~'},
        {"space", {false, ' '}, 0x39, ' '},
        {"Esc", {false, 0x1B}, 0x01, 0x1B},
        {"Enter", {false, 0x0D}, 0x1C, 0x0D},
        {"keypad Enter", {true, KEY_ENTER}, 0x1C, 0x0D},
        {"Backspace as DEL", {false, 0x7F}, 0x0E, 0x08},
        {"Backspace as ^H", {false, 0x08}, 0x0E, 0x08},
        {"Backspace key code", {true, KEY_BACKSPACE}, 0x0E, 0x08},
        {"Tab", {false, 0x09}, 0x0F, 0x09},
        {"Shift+Tab", {true, KEY_BTAB}, 0x0F, 0x00},
        {"Ctrl+C", {false, 0x03}, 0x2E, 0x03},
        {"Ctrl+Z", {false, 0x1A}, 0x2C, 0x1A},
        {"F1", {true, KEY_F(1)}, 0x3B, 0},
        {"F10", {true, KEY_F(10)}, 0x44, 0},
        {"Shift+F1", {true, KEY_F(13)}, 0x54, 0},
        {"Ctrl+F10", {true, KEY_F(34)}, 0x67, 0},
        {"Alt+F1", {true, KEY_F(49)}, 0x68, 0},
        {"Up", {true, KEY_UP}, 0x48, 0},
        {"Left", {true, KEY_LEFT}, 0x4B, 0},
        {"PgDn", {true, KEY_NPAGE}, 0x51, 0},
        {"Home", {true, KEY_HOME}, 0x47, 0},
        {"Del", {true, KEY_DC}, 0x53, 0},
        {"e acute", {false, 0xE9}, 0x00, 0x82},
        {"pound sign", {false, 0xA3}, 0x00, 0x9C},
    };
    for (const KeyCase& c : cases) {
        const auto key = host::pcKeyFor(c.input);
        ASSERT_TRUE(key.has_value()) << c.name;
        EXPECT_EQ(key->scanCode, c.scanCode) << c.name;
        EXPECT_EQ(key->character, c.character) << c.name;
    }
}

TEST(TerminalKeys, KeysThePcDoesNotHaveAndTheEscapeHatchAreNotTyped) {
    const TerminalInput none[] = {{false, 0x1D}, {true, KEY_F(11)}, {true, KEY_MOUSE}, {false, 0x4E00}};
    for (const TerminalInput& input : none)
        EXPECT_FALSE(host::pcKeyFor(input).has_value()) << input.code;
    EXPECT_TRUE(host::isEscapeHatch({false, 0x1D}));
    EXPECT_FALSE(host::isEscapeHatch({true, 0x1D}));
    EXPECT_FALSE(host::isEscapeHatch({false, 0x1B}));
}

TEST(TerminalKeys, KeyCodesFoundAtRunTimeComeFirst) {
    const host::ExtraKeyCodes extra = {{600, {0x73, 0}}};
    const auto key = host::pcKeyFor({true, 600}, extra);
    ASSERT_TRUE(key.has_value());
    EXPECT_EQ(key->scanCode, 0x73);
    EXPECT_FALSE(host::pcKeyFor({true, 600}).has_value());
}

TEST(TerminalKeys, SequencesCursesDidNotKnowAreDecodedOrDropped) {
    struct SequenceCase {
        const char* afterEscape;
        int scanCode;  // -1: no PC key, dropped
        uint8_t character;
    };
    const SequenceCase cases[] = {
        {"[1;2P", 0x54, 0},   // Shift+F1
        {"[1;5S", 0x61, 0},   // Ctrl+F4
        {"[15;3~", 0x6C, 0},  // Alt+F5
        {"[21;2~", 0x5D, 0},  // Shift+F10
        {"[17~", 0x40, 0},    // F6
        {"OQ", 0x3C, 0},      // F2
        {"[1;5D", 0x73, 0},   // Ctrl+Left
        {"[5;5~", 0x84, 0},   // Ctrl+PgUp
        {"[1;2A", 0x48, 0},   // Shift+Up is Up
        {"[3~", 0x53, 0},     // Del
        {"x", 0x2D, 0},       // Alt+x
        {"Q", 0x10, 0},       // Alt+Shift+q
        {"3", 0x7A, 0},       // Alt+3
        {"0", 0x81, 0},       // Alt+0
        {"[1;5A", -1, 0},     // Ctrl+Up: no code in function 00h
        {"[1;3D", -1, 0},     // Alt+Left
        {"[24~", -1, 0},      // F12
        {"[200~", -1, 0},     // bracketed paste start
        {"[M", -1, 0},       {"xy", -1, 0}, {"[1;99999P", -1, 0},
    };
    for (const SequenceCase& c : cases) {
        EXPECT_TRUE(host::escapeSequenceComplete(c.afterEscape)) << c.afterEscape;
        const auto key = host::pcKeyForEscapeSequence(c.afterEscape);
        if (c.scanCode < 0) {
            EXPECT_FALSE(key.has_value()) << c.afterEscape;
            continue;
        }
        ASSERT_TRUE(key.has_value()) << c.afterEscape;
        EXPECT_EQ(key->scanCode, c.scanCode) << c.afterEscape;
        EXPECT_EQ(key->character, c.character) << c.afterEscape;
    }
    for (const char* partial : {"", "[", "[1;", "[15", "O"})
        EXPECT_FALSE(host::escapeSequenceComplete(partial));
}

struct LookCase {
    uint8_t character, attribute, mode;
    char32_t glyph;
    uint8_t foreground, background;
    bool bold, blink, underline, reverse;
};

TEST(TerminalRender, AttributesAndGlyphsPerVideoMode) {
    const LookCase cases[] = {
        // colour text: curses colours, intensity as bold, bit 7 as blink
        {0xC9, 0x17, 3, U'╔', COLOR_WHITE, COLOR_BLUE, false, false, false, false},
        {'A', 0x1F, 3, U'A', COLOR_WHITE, COLOR_BLUE, true, false, false, false},
        {'A', 0x9E, 3, U'A', COLOR_YELLOW, COLOR_BLUE, true, true, false, false},
        {'A', 0x4C, 3, U'A', COLOR_RED, COLOR_RED, true, false, false, false},
        {'A', 0x23, 3, U'A', COLOR_CYAN, COLOR_GREEN, false, false, false, false},
        {'A', 0x65, 2, U'A', COLOR_MAGENTA, COLOR_YELLOW, false, false, false, false},
        {0x03, 0x07, 3, U'♥', COLOR_WHITE, COLOR_BLACK, false, false, false, false},
        {0x00, 0x07, 3, U' ', COLOR_WHITE, COLOR_BLACK, false, false, false, false},
        {0xB0, 0x07, 3, U'░', COLOR_WHITE, COLOR_BLACK, false, false, false, false},
        // monochrome adapter
        {'A', 0x07, 7, U'A', COLOR_WHITE, COLOR_BLACK, false, false, false, false},
        {'A', 0x0F, 7, U'A', COLOR_WHITE, COLOR_BLACK, true, false, false, false},
        {'A', 0x70, 7, U'A', COLOR_WHITE, COLOR_BLACK, false, false, false, true},
        {'A', 0x01, 7, U'A', COLOR_WHITE, COLOR_BLACK, false, false, true, false},
        {'A', 0x89, 7, U'A', COLOR_WHITE, COLOR_BLACK, true, true, true, false},
        {'A', 0x00, 7, U' ', COLOR_WHITE, COLOR_BLACK, false, false, false, false},
        {'A', 0x17, 7, U'A', COLOR_WHITE, COLOR_BLACK, false, false, false, false},
    };
    for (const LookCase& c : cases) {
        const host::CellLook look = host::cellLook({c.character, c.attribute}, c.mode);
        const host::CellLook want{c.glyph, c.foreground, c.background, c.bold,
                                  c.blink, c.underline,  c.reverse};
        EXPECT_TRUE(look == want) << "character " << int(c.character) << " attribute " << int(c.attribute)
                                  << " mode " << int(c.mode);
    }
}

TEST(TerminalPacing, VirtualTimeFollowsTheWallClockAtTheSpeed) {
    host::Pacer real(1.0);
    EXPECT_DOUBLE_EQ(real.secondsToWait(10.0, 100.0), 0.0);  // the pace starts here
    EXPECT_NEAR(real.secondsToWait(10.5, 100.1), 0.4, 1e-9);
    EXPECT_NEAR(real.secondsToWait(10.5, 100.5), 0.0, 1e-9);

    host::Pacer doubled(2.0);
    doubled.secondsToWait(0.0, 0.0);
    EXPECT_NEAR(doubled.secondsToWait(1.0, 0.1), 0.4, 1e-9);

    host::Pacer flat(0);
    flat.secondsToWait(0.0, 0.0);
    EXPECT_DOUBLE_EQ(flat.secondsToWait(1000.0, 0.001), 0.0);
}

TEST(TerminalPacing, NoBurstAfterFallingBehindOrIdling) {
    host::Pacer slow(1.0);
    slow.secondsToWait(0.0, 0.0);
    // A host that could not keep up for a second does not race afterwards...
    EXPECT_DOUBLE_EQ(slow.secondsToWait(0.1, 1.0), 0.0);
    EXPECT_NEAR(slow.secondsToWait(0.2, 1.0), 0.1, 1e-9);
    // ...while a small lag is made up.
    host::Pacer steady(1.0);
    steady.secondsToWait(0.0, 0.0);
    EXPECT_DOUBLE_EQ(steady.secondsToWait(0.9, 1.0), 0.0);
    EXPECT_NEAR(steady.secondsToWait(1.05, 1.0), 0.05, 1e-9);

    host::Pacer idle(1.0);
    idle.secondsToWait(0.0, 0.0);
    idle.noteIdle(0.0, 0.2);  // waited for a key 0.2 s with the clock standing
    EXPECT_NEAR(idle.secondsToWait(0.05, 0.2), 0.05, 1e-9);
    idle.noteIdle(0.5, 0.3);  // ahead: idling gives no reason to start afresh
    EXPECT_NEAR(idle.secondsToWait(0.5, 0.3), 0.4, 1e-9);
}

TEST(LiveSpeaker, SquareWaveAtTheSpeakersToneAndSilenceOtherwise) {
    int16_t samples[300];
    double phase = 0;
    // 441 Hz at 44.1 kHz: periods of 100 samples, half high, half low.
    host::renderSpeakerSamples(samples, 150, true, 441.0, phase);
    for (int i = 0; i < 150; ++i)
        EXPECT_EQ(samples[i] > 0, (i % 100) < 50) << i;
    // The next chunk goes on where the wave stood.
    host::renderSpeakerSamples(samples, 100, true, 441.0, phase);
    EXPECT_LT(samples[0], 0);
    EXPECT_GT(samples[50], 0);
    EXPECT_EQ(samples[0], -samples[50]);

    struct Silent {
        bool on;
        double hz;
    };
    for (const Silent& s : {Silent{false, 441.0}, Silent{true, 0.0}, Silent{true, 25000.0}}) {
        host::renderSpeakerSamples(samples, 300, s.on, s.hz, phase);
        for (int16_t v : samples)
            ASSERT_EQ(v, 0) << s.on << " " << s.hz;
        EXPECT_EQ(phase, 0.0);
    }
}

TEST(LiveSpeaker, WithoutASoundDeviceStaysSilentAndCloses) {
    host::LiveSpeaker speaker;
    EXPECT_FALSE(speaker.open("memsift-no-such-device"));
    EXPECT_FALSE(speaker.playing());
    speaker.set(true, 880);
    speaker.close();
}

}  // namespace
