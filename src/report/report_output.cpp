/* The one path of report text to the screen and the echo port, and the
 * alarm tune on the PC speaker. */
#include "machine/machine.h"
#include "report/report.h"
#include "screen/console.h"
#include "state/machine_profile.h"
#include "state/settings.h"

/* PIT input clock 1,193,182 Hz over the divisor; divisor 1 is far above
 * hearing and makes the gaps between notes of one pitch. */
const TuneEntry alarmTune[22] = {
    {0x1000, 12}, {1, 1}, {0x1000, 8}, {1, 1}, {0x1000, 4},  {1, 1}, {0x1000, 12}, {1, 1},
    {0x0D80, 8},  {1, 1}, {0x0E74, 4}, {1, 1}, {0x0E74, 8},  {1, 1}, {0x1000, 4},  {1, 1},
    {0x1000, 8},  {1, 1}, {0x1100, 4}, {1, 1}, {0x1000, 12}, {0, 0},
};

enum { kPitControl = 0x43 };
enum { kPitChannel2 = 0x42 };
enum { kSystemControl = 0x61 };
enum { kSpeakerBits = 0x03 };        /* bit 0 timer 2 gate, bit 1 speaker data */
enum { kChannel2SquareWave = 0xB6 }; /* channel 2, low then high byte, mode 3, binary */

enum { kSerialTimeOutBit = 0x80 };
enum { kPrinterTimeOutOnly = 0x01 };

void printAndEcho(const ProgramState* state, const char* text) {
    putString(text);
    if (state->settings.echoPort != 0)
        echoText(state, text);
}

void echoText(const ProgramState* state, const char* text) {
    bool serial;
    uint8_t unit;
    const char* c;
    if (state->settings.echoPort == 1 || state->settings.echoPort == 2)
        serial = true;
    else if (state->settings.echoPort == 3 || state->settings.echoPort == 4)
        serial = false;
    else
        return;
    /* After the base test the firmware handler may lie in memory the test
     * overwrote; calling it then would run garbage. */
    if (state->run.baseMemoryTested != 0) {
        uint16_t handler = state->machine.vectorSegments[serial ? slotInt14 : slotInt17];
        if (handler <= state->run.relocationSegment)
            return;
    }
    unit = (uint8_t)(state->settings.echoUnit);
    for (c = text; *c != '\0'; ++c) {
        const uint8_t character = (uint8_t)(*c);
        if (character == '\n') {
            if (serial)
                biosSerialSend(unit, '\r');
            else
                biosPrinterSend(unit, '\r');
        }
        if (serial) {
            if ((biosSerialSend(unit, character) & kSerialTimeOutBit) != 0)
                return;
        } else {
            /* Time-out together with other bits is a printer that answers: go on. */
            if (biosPrinterSend(unit, character) == kPrinterTimeOutOnly)
                return;
        }
    }
}

void playNote(uint16_t divisor, uint16_t ticks) {
    uint8_t gate, sounding;
    uint16_t last, i;
    outPort(kPitControl, kChannel2SquareWave);
    ioDelay();
    outPort(kPitChannel2, (uint8_t)(divisor & 0xFF));
    ioDelay();
    outPort(kPitChannel2, (uint8_t)(divisor >> 8));
    ioDelay();
    gate = inPort(kSystemControl);
    ioDelay();
    outPort(kSystemControl, (uint8_t)(gate | kSpeakerBits));
    /* The first tick may be short: the wait starts anywhere within it. */
    last = (uint16_t)(biosTickCount());
    for (i = 0; i < ticks; ++i) {
        uint16_t now;
        do {
            now = (uint16_t)(biosTickCount());
        } while (now == last);
        last = now;
    }
    sounding = inPort(kSystemControl);
    ioDelay();
    outPort(kSystemControl, (uint8_t)(sounding & (uint8_t)(~kSpeakerBits)));
}

void playAlarmTune(void) {
    const TuneEntry* entry;
    for (entry = alarmTune; entry->divisor != 0; ++entry)
        playNote(entry->divisor, entry->ticks);
}
