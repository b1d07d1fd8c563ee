#include "host/input/key_script.h"

#include <cstdint>

namespace host {

namespace {

// The US keyboard as INT 16h AH=00h reports it: AH scan code, AL character
// (HelpPC "INT 16 - Keyboard Scan Codes"), unshifted and shifted.
struct CharacterKey {
    uint8_t scanCode;
    char plain;
    char shifted;
};

constexpr CharacterKey kCharacterKeys[] = {
    {0x02, '1', '!'}, {0x03, '2', '@'},  {0x04, '3', '#'}, {0x05, '4', '$'}, {0x06, '5', '%'},
    {0x07, '6', '^'}, {0x08, '7', '&'},  {0x09, '8', '*'}, {0x0A, '9', '('}, {0x0B, '0', ')'},
    {0x0C, '-', '_'}, {0x0D, '=', '+'},  {0x10, 'q', 'Q'}, {0x11, 'w', 'W'}, {0x12, 'e', 'E'},
    {0x13, 'r', 'R'}, {0x14, 't', 'T'},  {0x15, 'y', 'Y'}, {0x16, 'u', 'U'}, {0x17, 'i', 'I'},
    {0x18, 'o', 'O'}, {0x19, 'p', 'P'},  {0x1A, '[', '{'}, {0x1B, ']', '}'}, {0x1E, 'a', 'A'},
    {0x1F, 's', 'S'}, {0x20, 'd', 'D'},  {0x21, 'f', 'F'}, {0x22, 'g', 'G'}, {0x23, 'h', 'H'},
    {0x24, 'j', 'J'}, {0x25, 'k', 'K'},  {0x26, 'l', 'L'}, {0x27, ';', ':'}, {0x28, '\'', '"'},
    {0x29, '`', '~'}, {0x2B, '\\', '|'}, {0x2C, 'z', 'Z'}, {0x2D, 'x', 'X'}, {0x2E, 'c', 'C'},
    {0x2F, 'v', 'V'}, {0x30, 'b', 'B'},  {0x31, 'n', 'N'}, {0x32, 'm', 'M'}, {0x33, ',', '<'},
    {0x34, '.', '>'}, {0x35, '/', '?'},  {0x39, ' ', ' '},
};

struct NamedKey {
    const char* name;
    uint8_t scanCode;
    uint8_t character;
};

// Extended keys deliver character 00h (INT 16h function 00h); the keypad
// digits deliver their digit, as with Num Lock on.
constexpr NamedKey kNamedKeys[] = {
    {"esc", 0x01, 0x1B},   {"enter", 0x1C, 0x0D}, {"backspace", 0x0E, 0x08}, {"tab", 0x0F, 0x09},
    {"space", 0x39, 0x20}, {"up", 0x48, 0},       {"down", 0x50, 0},         {"left", 0x4B, 0},
    {"right", 0x4D, 0},    {"home", 0x47, 0},     {"end", 0x4F, 0},          {"pgup", 0x49, 0},
    {"pgdn", 0x51, 0},     {"ins", 0x52, 0},      {"del", 0x53, 0},          {"kp0", 0x52, '0'},
    {"kp1", 0x4F, '1'},    {"kp2", 0x50, '2'},    {"kp3", 0x51, '3'},        {"kp4", 0x4B, '4'},
    {"kp5", 0x4C, '5'},    {"kp6", 0x4D, '6'},    {"kp7", 0x47, '7'},        {"kp8", 0x48, '8'},
    {"kp9", 0x49, '9'},
};

// F1-F10 and their Shift, Ctrl and Alt variants: four runs of ten scan codes.
struct FunctionPrefix {
    const char* prefix;
    uint8_t f1ScanCode;
};

constexpr FunctionPrefix kFunctionPrefixes[] = {
    {"", 0x3B}, {"shift+", 0x54}, {"ctrl+", 0x5E}, {"alt+", 0x68}};

char lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (lower(a[i]) != lower(b[i]))
            return false;
    }
    return true;
}

bool startsWithIgnoringCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && equalsIgnoringCase(text.substr(0, prefix.size()), prefix);
}

// "Wait N" with N decimal; false when the name is not a wait at all.
// badNumber is set when it is a wait with a number that is not one.
bool parseWait(std::string_view name, uint32_t& ticks, bool& badNumber) {
    badNumber = false;
    if (!startsWithIgnoringCase(name, "wait") || name.size() < 5 || name[4] != ' ')
        return false;
    std::string_view number = name.substr(5);
    while (!number.empty() && number.front() == ' ')
        number.remove_prefix(1);
    while (!number.empty() && number.back() == ' ')
        number.remove_suffix(1);
    if (number.empty() || number.size() > 9) {
        badNumber = true;
        return true;
    }
    uint32_t value = 0;
    for (char c : number) {
        if (c < '0' || c > '9') {
            badNumber = true;
            return true;
        }
        value = value * 10 + static_cast<uint32_t>(c - '0');
    }
    ticks = value;
    return true;
}

std::string printable(std::string_view text) {
    std::string out;
    for (char c : text) {
        const auto b = static_cast<unsigned char>(c);
        if (b >= 0x20 && b < 0x7F) {
            out += c;
        } else {
            static const char kHex[] = "0123456789ABCDEF";
            out += "\\x";
            out += kHex[b >> 4];
            out += kHex[b & 0xF];
        }
    }
    return out;
}

}  // namespace

bool keyForCharacter(char c, vpc::Key& key) {
    for (const CharacterKey& k : kCharacterKeys) {
        if (k.plain == c || k.shifted == c) {
            key = {k.scanCode, static_cast<uint8_t>(c)};
            return true;
        }
    }
    return false;
}

bool keyForName(std::string_view name, vpc::Key& key) {
    for (const NamedKey& k : kNamedKeys) {
        if (equalsIgnoringCase(name, k.name)) {
            key = {k.scanCode, k.character};
            return true;
        }
    }
    for (const FunctionPrefix& p : kFunctionPrefixes) {
        const std::string_view prefix = p.prefix;
        if (!startsWithIgnoringCase(name, prefix))
            continue;
        const std::string_view rest = name.substr(prefix.size());
        if (rest.size() < 2 || rest.size() > 3 || lower(rest[0]) != 'f')
            continue;
        int number = 0;
        for (char c : rest.substr(1)) {
            if (c < '0' || c > '9')
                return false;
            number = number * 10 + (c - '0');
        }
        if (rest[1] == '0' || number < 1 || number > 10)
            return false;
        key = {static_cast<uint8_t>(p.f1ScanCode + number - 1), 0};
        return true;
    }
    return false;
}

bool parseKeyScript(std::string_view script, std::vector<vpc::ScriptKey>& keys, std::string& error,
                    const std::string& sourceName) {
    keys.clear();
    bool inBrackets = false;
    size_t bracketAt = 0;
    uint32_t pendingWait = 0;
    bool groupStart = false;

    auto add = [&](vpc::Key key) {
        vpc::ScriptKey k;
        k.key = key;
        k.typedAhead = inBrackets;
        k.delayTicks = inBrackets ? pendingWait : 0;
        k.startsGroup = inBrackets && groupStart;
        groupStart = false;
        pendingWait = 0;
        keys.push_back(k);
    };
    auto fail = [&](size_t at, const std::string& why) {
        if (sourceName.empty()) {
            error = "key script, character " + std::to_string(at + 1) + ": " + why;
            return false;
        }
        size_t line = 1, column = 1;
        for (size_t i = 0; i < at && i < script.size(); ++i) {
            column = script[i] == '\n' ? 1 : column + 1;
            line += script[i] == '\n';
        }
        error =
            sourceName + ", line " + std::to_string(line) + ", column " + std::to_string(column) + ": " + why;
        return false;
    };

    for (size_t i = 0; i < script.size(); ++i) {
        const char c = script[i];
        const bool doubled = i + 1 < script.size() && script[i + 1] == c;
        if (c == '\n' || c == '\r')
            continue;
        if (c == '[' && !doubled) {
            if (inBrackets)
                return fail(i, "'[' inside [ ] (write [[ for the key itself)");
            inBrackets = true;
            groupStart = true;
            bracketAt = i;
            pendingWait = 0;
            continue;
        }
        if (c == ']' && !doubled) {
            if (!inBrackets)
                return fail(i, "']' without '[' (write ]] for the key itself)");
            // A wait with no key after it inside the brackets delays nothing.
            inBrackets = false;
            pendingWait = 0;
            continue;
        }
        if ((c == '[' || c == ']' || c == '{') && doubled) {
            vpc::Key key;
            keyForCharacter(c, key);
            add(key);
            ++i;
            continue;
        }
        if (c == '{') {
            const size_t close = script.find('}', i + 1);
            const size_t lineEnd = script.find_first_of("\r\n{", i + 1);
            if (close == std::string_view::npos || (lineEnd != std::string_view::npos && lineEnd < close)) {
                return fail(i, "'{' without a closing '}' (write {{ for the key itself)");
            }
            const std::string_view name = script.substr(i + 1, close - i - 1);
            uint32_t ticks = 0;
            bool badNumber = false;
            if (parseWait(name, ticks, badNumber)) {
                if (badNumber)
                    return fail(i,
                                std::string("{") + printable(name) + "}: the wait needs a number of ticks");
                if (!inBrackets)
                    return fail(i, std::string("{") + printable(name) + "} outside [ ]");
                pendingWait += ticks;
                if (pendingWait > 100000000u)
                    return fail(i, "waits add up to more than 100000000 ticks");
            } else {
                vpc::Key key;
                if (!keyForName(name, key))
                    return fail(i, "unknown key name {" + printable(name) + "}");
                add(key);
            }
            i = close;
            continue;
        }
        if (c == '\t') {
            add({0x0F, 0x09});
            continue;
        }
        vpc::Key key;
        if (!keyForCharacter(c, key)) {
            return fail(i, "no key types the character " + printable(std::string_view(&c, 1)));
        }
        add(key);
    }
    if (inBrackets)
        return fail(bracketAt, "'[' without a closing ']'");
    return true;
}

}  // namespace host
