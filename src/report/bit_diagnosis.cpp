/* The bit table of a word that read back wrong, by chip bank and bit number. */
#include "report/report.h"
#include "report/report_internal.h"
#include "state/failure_record.h"
#include "state/machine_profile.h"

typedef struct TraceText {
    char* at;
    char* end;
} TraceText;

static void putTrace(TraceText* text, char c) {
    if (text->at < text->end)
        *text->at++ = c;
}

/* "High:7,3 Low:6" on a 16-bit bus, "7,3" on an 8-bit one: the marks of the
 * error row, left to right. */
static void traceBits(const ProgramState* state, uint16_t difference) {
    ReportTrail* trail = reportTrail();
    TraceText text;
    int16_t byte;
    text.at = trail->bits;
    text.end = trail->bits + sizeof trail->bits - 1;
    for (byte = wideBus(state) ? 1 : 0; byte >= 0; --byte) {
        const uint16_t bits = (uint16_t)((difference >> (8 * byte)) & 0xFF);
        bool first = true;
        int16_t bit;
        if (bits == 0)
            continue;
        if (wideBus(state)) {
            const char* s;
            if (text.at != trail->bits)
                putTrace(&text, ' ');
            for (s = byte == 1 ? "High:" : "Low:"; *s != '\0'; ++s)
                putTrace(&text, *s);
        }
        for (bit = 7; bit >= 0; --bit) {
            if ((bits & (1u << bit)) == 0)
                continue;
            if (!first)
                putTrace(&text, ',');
            putTrace(&text, (char)('0' + bit));
            first = false;
        }
    }
    *text.at = '\0';
    trail->hasBits = 1;
    /* On an 8-bit bus the table shows one byte, which may be the word's high one. */
    trail->tableBits = wideBus(state)                              ? difference
                       : narrowTableShowsHighByte(&state->failure) ? (uint16_t)(difference << 8)
                                                                   : (uint16_t)(difference & 0xFF);
}

void printBitRow(const ProgramState* state, uint16_t value, BitRowStyle style) {
    char row[19];
    uint16_t length = 0;
    const char set = style == bitRowDigits ? '1' : '^';
    const char clear = style == bitRowDigits ? '0' : ' ';
    int16_t bit;
    for (bit = wideBus(state) ? 15 : 7; bit >= 0; --bit) {
        row[length++] = (value & (1u << bit)) != 0 ? set : clear;
        if (bit == 8)
            row[length++] = ' ';
    }
    row[length++] = '\n';
    row[length] = '\0';
    printAndEcho(state, row);
}

void printBitDiagnosis(const ProgramState* state) {
    uint16_t found = state->failure.dataFound;
    uint16_t expected = state->failure.dataExpected;
    uint16_t difference;
    if (!wideBus(state) && narrowTableShowsHighByte(&state->failure)) {
        found = (uint16_t)(found >> 8);
        expected = (uint16_t)(expected >> 8);
    }
    if (wideBus(state))
        printAndEcho(state, "\nChip bank:        High     Low");
    printAndEcho(state, "\nBit number:     ");
    if (wideBus(state))
        printAndEcho(state, "76543210 ");
    printAndEcho(state, "76543210\n\n");
    printAndEcho(state, "Data is:        ");
    printBitRow(state, found, bitRowDigits);
    printAndEcho(state, "Data should be: ");
    printBitRow(state, expected, bitRowDigits);
    printAndEcho(state, "Error(s):       ");
    difference = (uint16_t)(found ^ expected);
    printBitRow(state, difference, bitRowMarks);
    traceBits(state, difference);
}
