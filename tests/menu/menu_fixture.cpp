#include "menu_fixture.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "program_access.h"
#include "screen/console.h"
#include "shell/entry.h"
#include "shell/test_menu.h"
#include "state/machine_profile.h"
#include "state/settings.h"

namespace menutest {

namespace {

void menuAndEnd() {
    runTestMenu(programState());
    finishProgram(programState());
}

void fillProfile(const vpc::MachineConfig& config) {
    programState()->machine.baseMemoryK = config.ramK;
    programState()->run.testableBaseK = config.ramK;
    programState()->run.expandedMemoryK = static_cast<uint16_t>(config.emsPages * 16);
    programState()->machine.extendedMemoryK = config.extendedK;
    programState()->machine.topBlockSegment = static_cast<uint16_t>((config.ramK / 64 - 1) * 0x1000);
    programState()->run.relocationSegment = programState()->machine.topBlockSegment;
    programState()->machine.busWidth = config.cpu == vpc::Cpu::i8088 ? 8 : 16;
    programState()->machine.atClass = config.atFirmware ? 0xFFFF : 0;
    programState()->machine.atHardware = programState()->machine.atClass;
    for (uint16_t& segment : programState()->machine.vectorSegments)
        segment = 0xF000;
    programState()->run.homeSegment = config.loadSegment;
    programState()->run.loadSegment = config.loadSegment;
    programState()->machine.rpiTenths = 10;
    programState()->machine.rpiKnown = 1;
}

struct NamedKey {
    const char* name;
    vpc::Key key;
};
constexpr NamedKey namedKeys[] = {
    {"F1", {0x3B, 0}}, {"Shift+F1", {0x54, 0}}, {"Ctrl+F1", {0x5E, 0}},  {"Alt+F1", {0x68, 0}},
    {"F2", {0x3C, 0}}, {"Esc", {0x01, 0x1B}},   {"Enter", {0x1C, 0x0D}}, {"Bs", {0x0E, 0x08}},
    {"Up", {0x48, 0}}, {"Kp5", {0x4C, '5'}},    {"Kp7", {0x47, '7'}},
};

// US keyboard scan codes of the characters the tests type.
uint8_t scanCodeOf(char c) {
    static const char rowDigits[] = "1234567890";
    static const char letters[] = "qwertyuiopasdfghjklzxcvbnm";
    static const uint8_t letterScans[] = {0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18,
                                          0x19, 0x1E, 0x1F, 0x20, 0x21, 0x22, 0x23, 0x24, 0x25,
                                          0x26, 0x2C, 0x2D, 0x2E, 0x2F, 0x30, 0x31, 0x32};
    if (const char* p = std::strchr(rowDigits, c); p && c)
        return static_cast<uint8_t>(0x02 + (p - rowDigits));
    const char lower = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    if (const char* p = std::strchr(letters, lower); p && lower)
        return letterScans[p - letters];
    if (c == ' ')
        return 0x39;
    return 0x35;  // '/' key for anything else the tests type
}

}  // namespace

std::vector<vpc::ScriptKey> keys(std::string_view script) {
    std::vector<vpc::ScriptKey> out;
    for (size_t i = 0; i < script.size(); ++i) {
        vpc::ScriptKey k;
        if (script[i] == '{') {
            const size_t end = script.find('}', i);
            if (end == std::string_view::npos)
                throw std::invalid_argument("unclosed brace in test keys");
            const std::string_view name = script.substr(i + 1, end - i - 1);
            const auto* found = std::find_if(std::begin(namedKeys), std::end(namedKeys),
                                             [&](const NamedKey& n) { return name == n.name; });
            if (found == std::end(namedKeys))
                throw std::invalid_argument("unknown key name in test keys");
            k.key = found->key;
            i = end;
        } else {
            k.key = {scanCodeOf(script[i]), static_cast<uint8_t>(script[i])};
        }
        out.push_back(k);
    }
    return out;
}

Outcome runProgram(const char* preset, std::string_view script, const std::function<void()>& prepare,
                   void (*body)()) {
    testsupport::RunSetup setup;
    setup.config = testsupport::preset(preset);
    setup.keys = keys(script);
    const vpc::MachineConfig config = setup.config;
    return testsupport::runInMachine(setup, [&] {
        resetProgram();
        setupScreen();
        fillProfile(config);
        if (prepare)
            prepare();
        (body ? body : menuAndEnd)();
    });
}

TextScreen::TextScreen() {
    for (std::string& r : rows)
        r.assign(80, ' ');
}

void TextScreen::put(int row, int column, std::string_view text) {
    std::string& r = rows[row];
    const size_t at = static_cast<size_t>(column);
    // Clipped at the right edge, as the screen clips it.
    std::copy_n(text.begin(), std::min(text.size(), r.size() - at),
                r.begin() + static_cast<std::ptrdiff_t>(at));
}

void putHelpFrame(TextScreen& s) {
    s.put(12, 0, "\xC9" + std::string(31, '\xCD') + " HELP SCREEN " + std::string(33, '\xCD') + "\xBB");
    for (int r = 13; r <= 23; ++r) {
        s.put(r, 0, "\xBA");
        s.put(r, 78, "\xBA");
    }
    s.put(24, 0, "\xC8" + std::string(77, '\xCD') + "\xBC");
}

}  // namespace menutest
