// The one path of report text to the screen and the echo port, and the
// alarm tune on the PC speaker.
#include "machine/machine.h"
#include "report/report.h"
#include "screen/console.h"
#include "state/machine_profile.h"
#include "state/settings.h"

// PIT input clock 1,193,182 Hz over the divisor; divisor 1 is far above
// hearing and makes the gaps between notes of one pitch.
const TuneEntry alarmTune[22] = {
    {0x1000, 12}, {1, 1}, {0x1000, 8}, {1, 1}, {0x1000, 4},  {1, 1}, {0x1000, 12}, {1, 1},
    {0x0D80, 8},  {1, 1}, {0x0E74, 4}, {1, 1}, {0x0E74, 8},  {1, 1}, {0x1000, 4},  {1, 1},
    {0x1000, 8},  {1, 1}, {0x1100, 4}, {1, 1}, {0x1000, 12}, {0, 0},
};

namespace {

constexpr uint16_t kPitControl = 0x43;
constexpr uint16_t kPitChannel2 = 0x42;
constexpr uint16_t kSystemControl = 0x61;
constexpr uint8_t kSpeakerBits = 0x03;         // bit 0 timer 2 gate, bit 1 speaker data
constexpr uint8_t kChannel2SquareWave = 0xB6;  // channel 2, low then high byte, mode 3, binary

constexpr uint8_t kSerialTimeOutBit = 0x80;
constexpr uint8_t kPrinterTimeOutOnly = 0x01;

}  // namespace

void printAndEcho(const ProgramState& state, const char* text) {
    putString(text);
    if (state.settings.echoPort != 0)
        echoText(state, text);
}

void echoText(const ProgramState& state, const char* text) {
    bool serial;
    if (state.settings.echoPort == 1 || state.settings.echoPort == 2)
        serial = true;
    else if (state.settings.echoPort == 3 || state.settings.echoPort == 4)
        serial = false;
    else
        return;
    // After the base test the firmware handler may lie in memory the test
    // overwrote; calling it then would run garbage.
    if (state.run.baseMemoryTested != 0) {
        uint16_t handler = state.machine.vectorSegments[serial ? slotInt14 : slotInt17];
        if (handler <= state.run.relocationSegment)
            return;
    }
    uint8_t unit = static_cast<uint8_t>(state.settings.echoUnit);
    for (const char* c = text; *c != '\0'; ++c) {
        uint8_t character = static_cast<uint8_t>(*c);
        if (character == '\n') {
            if (serial)
                machine::biosSerialSend(unit, '\r');
            else
                machine::biosPrinterSend(unit, '\r');
        }
        if (serial) {
            if ((machine::biosSerialSend(unit, character) & kSerialTimeOutBit) != 0)
                return;
        } else {
            // Time-out together with other bits is a printer that answers: go on.
            if (machine::biosPrinterSend(unit, character) == kPrinterTimeOutOnly)
                return;
        }
    }
}

void playNote(uint16_t divisor, uint16_t ticks) {
    machine::outPort(kPitControl, kChannel2SquareWave);
    machine::ioDelay();
    machine::outPort(kPitChannel2, static_cast<uint8_t>(divisor & 0xFF));
    machine::ioDelay();
    machine::outPort(kPitChannel2, static_cast<uint8_t>(divisor >> 8));
    machine::ioDelay();
    const uint8_t gate = machine::inPort(kSystemControl);
    machine::ioDelay();
    machine::outPort(kSystemControl, static_cast<uint8_t>(gate | kSpeakerBits));
    // The first tick may be short: the wait starts anywhere within it.
    uint16_t last = static_cast<uint16_t>(machine::biosTickCount());
    for (uint16_t i = 0; i < ticks; ++i) {
        uint16_t now;
        do {
            now = static_cast<uint16_t>(machine::biosTickCount());
        } while (now == last);
        last = now;
    }
    const uint8_t sounding = machine::inPort(kSystemControl);
    machine::ioDelay();
    machine::outPort(kSystemControl, static_cast<uint8_t>(sounding & static_cast<uint8_t>(~kSpeakerBits)));
}

void playAlarmTune() {
    for (const TuneEntry* entry = alarmTune; entry->divisor != 0; ++entry)
        playNote(entry->divisor, entry->ticks);
}
