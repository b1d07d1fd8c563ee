#include "menu_fixture.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "screen/console.h"
#include "shell/entry.h"
#include "shell/machine_profile.h"
#include "shell/settings.h"
#include "shell/test_menu.h"
#include "vpc/presets.h"

namespace menutest {

namespace {

const std::function<void()>* currentPrepare = nullptr;
void (*currentBody)() = nullptr;
const vpc::MachineConfig* currentConfig = nullptr;

void menuAndEnd() {
    runTestMenu();
    finishProgram();
}

void fillProfile(const vpc::MachineConfig& config) {
    machineProfile.baseMemoryK = config.ramK;
    machineProfile.testableBaseK = config.ramK;
    machineProfile.expandedMemoryK = static_cast<uint16_t>(config.emsPages * 16);
    machineProfile.extendedMemoryK = config.extendedK;
    machineProfile.topBlockSegment = static_cast<uint16_t>((config.ramK / 64 - 1) * 0x1000);
    machineProfile.relocationSegment = machineProfile.topBlockSegment;
    machineProfile.busWidth = config.cpu == vpc::Cpu::i8088 ? 8 : 16;
    machineProfile.atClass = config.atFirmware ? 0xFFFF : 0;
    machineProfile.atHardware = machineProfile.atClass;
    for (uint16_t& segment : machineProfile.vectorSegments)
        segment = 0xF000;
    machineProfile.homeSegment = config.loadSegment;
    machineProfile.rpi = 1.0;
}

int pieceEntry(int16_t, const char* const*) {
    resetProgram();
    setupScreen();
    fillProfile(*currentConfig);
    if (currentPrepare && *currentPrepare)
        (*currentPrepare)();
    currentBody();
    return 0;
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

std::string Outcome::row(int r) const {
    std::string text(80, ' ');
    for (int c = 0; c < 80; ++c)
        text[c] = static_cast<char>(screen.cells[r * 80 + c].character);
    return text;
}

int Outcome::bells() const {
    return static_cast<int>(std::count_if(events.begin(), events.end(),
                                          [](const vpc::TraceEvent& e) { return e.event == "bell"; }));
}

std::vector<std::pair<int, int>> Outcome::portWrites(std::vector<int> ports) const {
    std::vector<std::pair<int, int>> out;
    for (const vpc::TraceEvent& e : events) {
        if (e.event != "port")
            continue;
        int port = -1, value = -1;
        for (const auto& [name, v] : e.fields) {
            if (const int64_t* n = std::get_if<int64_t>(&v)) {
                if (name == "port")
                    port = static_cast<int>(*n);
                if (name == "value")
                    value = static_cast<int>(*n);
            }
        }
        if (std::find(ports.begin(), ports.end(), port) != ports.end())
            out.emplace_back(port, value);
    }
    return out;
}

Outcome runProgram(const char* preset, std::string_view script, const std::function<void()>& prepare,
                   void (*body)()) {
    const vpc::MachineConfig* config = vpc::findPreset(preset);
    if (!config)
        throw std::invalid_argument("unknown preset in test");
    Outcome outcome;
    vpc::VirtualPc pc(*config);
    pc.setKeyScript(keys(script));
    pc.setTraceSink([&](const vpc::TraceEvent& e) { outcome.events.push_back(e); });
    currentConfig = config;
    currentPrepare = &prepare;
    currentBody = body ? body : menuAndEnd;
    outcome.result = pc.run(pieceEntry, {"MEMSIFT"});
    outcome.screen = pc.screen();
    currentPrepare = nullptr;
    return outcome;
}

TextScreen::TextScreen() {
    for (std::string& r : rows)
        r.assign(80, ' ');
}

void TextScreen::put(int row, int column, std::string_view text) {
    rows[row].replace(static_cast<size_t>(column), text.size(), text);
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
