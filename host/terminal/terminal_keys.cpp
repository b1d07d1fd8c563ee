/*
 * Turns one terminal input, or the bytes that followed an Esc, into a scan code and character
 * pair. pcKeyFor takes what curses recognised: characters go through character and
 * controlCharacter, key codes first through the caller's run-time list and then keyCode.
 * pcKeyForEscapeSequence parses what curses left undecoded and hands it to altCharacter or
 * byFinal, once escapeSequenceComplete has told the caller to stop collecting. The functions keep
 * no state between calls, and an empty result means there is no key to type.
 */
#include "host/terminal/terminal_keys.h"

#include "host/input/key_script.h"
#include "host/output/cp437.h"

#include <curses.h>

namespace host {

namespace {

// The scan code of the key that types a printable ASCII character.
uint8_t scanOf(char c) {
    vpc::Key key;
    return keyForCharacter(c, key) ? key.scanCode : 0;
}

// Scan code first, character second. kBackspace and kEnter serve both the character path and the
// key-code path, so a key gives the same result whichever way the terminal reports it.
constexpr vpc::Key kEsc{0x01, 0x1B};
constexpr vpc::Key kBackspace{0x0E, 0x08};
constexpr vpc::Key kTab{0x0F, 0x09};
constexpr vpc::Key kEnter{0x1C, 0x0D};

// The named cases must come before the Ctrl+letter range, which also covers 0x08, 0x09, 0x0A and
// 0x0D: without them Tab would come out with the scan code of I.
std::optional<vpc::Key> controlCharacter(int code) {
    switch (code) {
        case 0x00:
            return vpc::Key{0x03, 0x00};  // Ctrl+2 (Ctrl+@, Ctrl+Space)
        case 0x08:
            return kBackspace;  // Backspace on terminals that send ^H
        case 0x09:
            return kTab;
        case 0x0A:
            return vpc::Key{0x1C, 0x0A};  // Ctrl+Enter (Ctrl+J)
        case 0x0D:
            return kEnter;
        case 0x1B:
            return kEsc;
        case 0x1C:
            return vpc::Key{0x2B, 0x1C};  // Ctrl+Backslash
        case 0x1E:
            return vpc::Key{0x07, 0x1E};  // Ctrl+6 (Ctrl+^)
        case 0x1F:
            return vpc::Key{0x0C, 0x1F};  // Ctrl+Minus (Ctrl+_)
        default:
            break;
    }
    // Code 0x03 gives 'a' + 2 = 'c', so the scan code of C with character 0x03.
    if (code >= 0x01 && code <= 0x1A) {
        // Ctrl+letter: the letter's scan code, the letter's place in the alphabet.
        return vpc::Key{scanOf(static_cast<char>('a' + code - 1)), static_cast<uint8_t>(code)};
    }
    return std::nullopt;
}

std::optional<vpc::Key> character(int code) {
    if (code < 0x20)
        return controlCharacter(code);
    if (code < 0x7F)
        return vpc::Key{scanOf(static_cast<char>(code)), static_cast<uint8_t>(code)};
    if (code == 0x7F)
        return kBackspace;  // what most terminals send for Backspace
    // Beyond ASCII: the character as Alt+keypad entry gives it, scan code 0.
    if (auto pc = cp437CodeOf(static_cast<char32_t>(code)))
        return vpc::Key{0x00, *pc};
    return std::nullopt;
}

// Each block of ten is a base plus n: F1 is 0x3B, Shift+F1 0x54, Ctrl+F1 0x5E, Alt+F1 0x68. F11,
// F12 and the numbers between the blocks match nothing in the loop and end in the switch's
// default.
std::optional<vpc::Key> keyCode(int code) {
    // xterm-style terminfo numbers the modified function keys on: F13-F24
    // Shift+F1.., F25-F36 Ctrl+F1.., F49-F60 Alt+F1...
    for (int n = 1; n <= 10; ++n) {
        if (code == KEY_F(n))
            return vpc::Key{static_cast<uint8_t>(0x3A + n), 0};
        if (code == KEY_F(n + 12))
            return vpc::Key{static_cast<uint8_t>(0x53 + n), 0};
        if (code == KEY_F(n + 24))
            return vpc::Key{static_cast<uint8_t>(0x5D + n), 0};
        if (code == KEY_F(n + 48))
            return vpc::Key{static_cast<uint8_t>(0x67 + n), 0};
    }
    switch (code) {
        // The cursor pad as the keypad gives it with Num Lock off: no character.
        case KEY_HOME:
        case KEY_SHOME:
            return vpc::Key{0x47, 0};
        case KEY_UP:
        // Terminals of the xterm kind describe Shift+Up and Shift+Down as the scroll keys, KEY_SR
        // and KEY_SF. Shifted cursor keys give the same code as plain ones.
        case KEY_SR:
            return vpc::Key{0x48, 0};
        case KEY_PPAGE:
        case KEY_SPREVIOUS:
            return vpc::Key{0x49, 0};
        case KEY_LEFT:
        case KEY_SLEFT:
            return vpc::Key{0x4B, 0};
        case KEY_B2:
            return vpc::Key{0x4C, 0};
        case KEY_RIGHT:
        case KEY_SRIGHT:
            return vpc::Key{0x4D, 0};
        case KEY_END:
        case KEY_SEND:
            return vpc::Key{0x4F, 0};
        case KEY_DOWN:
        case KEY_SF:
            return vpc::Key{0x50, 0};
        case KEY_NPAGE:
        case KEY_SNEXT:
            return vpc::Key{0x51, 0};
        case KEY_IC:
        case KEY_SIC:
            return vpc::Key{0x52, 0};
        case KEY_DC:
        case KEY_SDC:
            return vpc::Key{0x53, 0};
        case KEY_BACKSPACE:
            return kBackspace;
        case KEY_ENTER:
            return kEnter;
        case KEY_BTAB:
            return vpc::Key{0x0F, 0x00};  // Shift+Tab
        default:
            return std::nullopt;
    }
}

// The bits of the xterm modifier parameter after 1 is subtracted, so the parsed value can be
// tested directly.
constexpr uint8_t kShift = 1, kAlt = 2, kCtrl = 4;

// n must be 1 to 10, as the four code ranges adjoin: an 11 would yield a code of the next range.
// With several modifiers the first match wins, so Ctrl+Shift+F1 is 0x5E.
vpc::Key functionKey(int n, unsigned modifiers) {
    // The BIOS looks at Alt first, then Ctrl, then Shift.
    if (modifiers & kAlt)
        return {static_cast<uint8_t>(0x67 + n), 0};
    if (modifiers & kCtrl)
        return {static_cast<uint8_t>(0x5D + n), 0};
    if (modifiers & kShift)
        return {static_cast<uint8_t>(0x53 + n), 0};
    return {static_cast<uint8_t>(0x3A + n), 0};
}

// The cursor pad by its plain scan code, with Ctrl where INT 16h function
// 00h has a code for it; Alt gives nothing there.
std::optional<vpc::Key> cursorKey(uint8_t scanCode, unsigned modifiers) {
    if (modifiers & kAlt)
        return std::nullopt;
    // Shift alone changes nothing here.
    if (!(modifiers & kCtrl))
        return vpc::Key{scanCode, 0};
    switch (scanCode) {
        case 0x4B:
            return vpc::Key{0x73, 0};
        case 0x4D:
            return vpc::Key{0x74, 0};
        case 0x4F:
            return vpc::Key{0x75, 0};
        case 0x51:
            return vpc::Key{0x76, 0};
        case 0x47:
            return vpc::Key{0x77, 0};
        case 0x49:
            return vpc::Key{0x84, 0};
        default:
            return std::nullopt;
    }
}

// Alt keys carry character 0, so the scan code alone tells them apart. Capitals are folded first,
// making Alt+Shift+A the same as Alt+A. Digits run from 0x78 for 1 to 0x80 for 9, and 0 follows at
// 0x81.
std::optional<vpc::Key> altCharacter(char c) {
    if (c >= 'A' && c <= 'Z')
        c = static_cast<char>(c + 32);
    if (c >= 'a' && c <= 'z')
        return vpc::Key{scanOf(c), 0};
    if (c >= '1' && c <= '9')
        return vpc::Key{static_cast<uint8_t>(0x78 + (c - '1')), 0};
    if (c == '0')
        return vpc::Key{0x81, 0};
    if (c == '-')
        return vpc::Key{0x82, 0};
    if (c == '=')
        return vpc::Key{0x83, 0};
    return std::nullopt;
}

// A letter as the final names the key by itself and number is ignored; only '~' leaves the choice
// to number.
std::optional<vpc::Key> byFinal(char final, int number, unsigned modifiers) {
    switch (final) {
        case 'P':
        case 'Q':
        case 'R':
        case 'S':
            return functionKey(final - 'P' + 1, modifiers);
        case 'A':
            return cursorKey(0x48, modifiers);
        case 'B':
            return cursorKey(0x50, modifiers);
        case 'C':
            return cursorKey(0x4D, modifiers);
        case 'D':
            return cursorKey(0x4B, modifiers);
        case 'H':
            return cursorKey(0x47, modifiers);
        case 'F':
            return cursorKey(0x4F, modifiers);
        case '~':
            break;
        default:
            return std::nullopt;
    }
    // The numbering skips 16, hence two offsets: 15 is F5 (15 - 10) and 17 is F6 (17 - 11).
    if (number >= 11 && number <= 15)
        return functionKey(number - 10, modifiers);
    if (number >= 17 && number <= 21)
        return functionKey(number - 11, modifiers);
    if (number == 23 || number == 24)
        return std::nullopt;  // F11, F12: not on the PC keyboard
    switch (number) {
        case 1:
        case 7:
            return cursorKey(0x47, modifiers);
        case 2:
            return cursorKey(0x52, modifiers);
        case 3:
            return cursorKey(0x53, modifiers);
        case 4:
        case 8:
            return cursorKey(0x4F, modifiers);
        case 5:
            return cursorKey(0x49, modifiers);
        case 6:
            return cursorKey(0x51, modifiers);
        default:
            return std::nullopt;
    }
}

}  // namespace

bool escapeSequenceComplete(std::string_view s) {
    if (s.empty())
        return false;
    if (s[0] == '[') {
        // Starts after the '[', which itself lies in the range of final bytes and would end the
        // sequence at once.
        for (size_t i = 1; i < s.size(); ++i) {
            if (s[i] >= 0x40 && s[i] <= 0x7E)
                return true;
        }
        // Gives up after 16 bytes without a final, so that a malformed sequence can't keep the
        // caller collecting forever.
        return s.size() >= 16;
    }
    if (s[0] == 'O')
        return s.size() >= 2;
    return true;
}

std::optional<vpc::Key> pcKeyForEscapeSequence(std::string_view s) {
    if (s.empty())
        return std::nullopt;
    if (s[0] != '[' && s[0] != 'O') {
        if (s.size() != 1)
            return std::nullopt;
        return altCharacter(s[0]);
    }
    if (s.size() < 2)
        return std::nullopt;
    // CSI number ; modifier final, where the modifier is 1 + Shift 1, Alt 2, Ctrl 4.
    int numbers[2] = {1, 1};
    int count = 0;
    bool digits = false;
    // Stops before the last byte, which is the final. "[15;2~" leaves 15 and 2, so modifiers is 1
    // and byFinal gives Shift+F5, 0x58.
    for (size_t i = 1; i + 1 < s.size(); ++i) {
        const char c = s[i];
        if (c >= '0' && c <= '9') {
            if (!digits)
                numbers[count] = 0;
            digits = true;
            numbers[count] = numbers[count] * 10 + (c - '0');
            // Checked after every digit, so a long run of digits can't overflow the int.
            if (numbers[count] > 999)
                return std::nullopt;
        } else if (c == ';' && count == 0) {
            count = 1;
            digits = false;
        } else {
            return std::nullopt;
        }
    }
    const unsigned modifiers = static_cast<unsigned>(numbers[1] - 1);
    // A parameter of 0 would wrap round when 1 is subtracted. Values up to 15 let through a fourth
    // modifier bit that no key lookup tests.
    if (numbers[1] < 1 || modifiers > 15)
        return std::nullopt;
    return byFinal(s.back(), numbers[0], modifiers);
}

// The codes must agree with the Ctrl cases of cursorKey, so that Ctrl+Left is the same key whether
// curses or the escape parser recognises it. The list is built once and the reference stays valid.
const std::vector<ExtraKeyName>& extraKeyNames() {
    // ncurses' extended names, suffix 5 for Ctrl; INT 16h function 00h has
    // no codes for Ctrl+Up and Ctrl+Down.
    static const std::vector<ExtraKeyName> names = {
        {"kLFT5", {0x73, 0}}, {"kRIT5", {0x74, 0}}, {"kEND5", {0x75, 0}},
        {"kNXT5", {0x76, 0}}, {"kHOM5", {0x77, 0}}, {"kPRV5", {0x84, 0}},
    };
    return names;
}

std::optional<vpc::Key> pcKeyFor(TerminalInput input, const ExtraKeyCodes& extra) {
    if (isEscapeHatch(input))
        return std::nullopt;
    // Characters and key codes overlap in number (KEY_DOWN is 258, also the character U+0102), so
    // isKeyCode has to decide before any lookup.
    if (!input.isKeyCode)
        return character(input.code);
    for (const auto& [code, key] : extra) {
        if (code == input.code)
            return key;
    }
    return keyCode(input.code);
}

bool isEscapeHatch(TerminalInput input) {
    return !input.isKeyCode && input.code == kEscapeHatchCharacter;
}

}  // namespace host
