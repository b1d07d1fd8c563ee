// The bit table of a word that read back wrong, by chip bank and bit number.
#include "report/report.h"
#include "report/report_internal.h"
#include "state/failure_record.h"
#include "state/machine_profile.h"

namespace {

// "High:7,3 Low:6" on a 16-bit bus, "7,3" on an 8-bit one: the marks of the
// error row, left to right.
void traceBits(const ProgramState& state, uint16_t difference) {
    char* at = reportTrail().bits;
    char* end = reportTrail().bits + sizeof reportTrail().bits - 1;
    auto put = [&](char c) {
        if (at < end)
            *at++ = c;
    };
    int16_t firstByte = wideBus(state) ? 1 : 0;
    for (int16_t byte = firstByte; byte >= 0; --byte) {
        uint16_t bits = static_cast<uint16_t>((difference >> (8 * byte)) & 0xFF);
        if (bits == 0)
            continue;
        if (wideBus(state)) {
            if (at != reportTrail().bits)
                put(' ');
            for (const char* s = byte == 1 ? "High:" : "Low:"; *s != '\0'; ++s)
                put(*s);
        }
        bool first = true;
        for (int16_t bit = 7; bit >= 0; --bit) {
            if ((bits & (1u << bit)) == 0)
                continue;
            if (!first)
                put(',');
            put(static_cast<char>('0' + bit));
            first = false;
        }
    }
    *at = '\0';
    reportTrail().hasBits = 1;
    // On an 8-bit bus the one byte shown may be the word's high one.
    reportTrail().tableBits =
        !wideBus(state) && narrowTableShowsHighByte(state.failure) ? uint16_t(difference << 8) : difference;
}

}  // namespace

void printBitRow(const ProgramState& state, uint16_t value, BitRowStyle style) {
    char row[19];
    uint16_t length = 0;
    char set = style == bitRowDigits ? '1' : '^';
    char clear = style == bitRowDigits ? '0' : ' ';
    int16_t top = wideBus(state) ? 15 : 7;
    for (int16_t bit = top; bit >= 0; --bit) {
        row[length++] = (value & (1u << bit)) != 0 ? set : clear;
        if (bit == 8)
            row[length++] = ' ';
    }
    row[length++] = '\n';
    row[length] = '\0';
    printAndEcho(state, row);
}

void printBitDiagnosis(const ProgramState& state) {
    uint16_t found = state.failure.dataFound;
    uint16_t expected = state.failure.dataExpected;
    if (!wideBus(state) && narrowTableShowsHighByte(state.failure)) {
        found = static_cast<uint16_t>(found >> 8);
        expected = static_cast<uint16_t>(expected >> 8);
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
    uint16_t difference = static_cast<uint16_t>(found ^ expected);
    printBitRow(state, difference, bitRowMarks);
    traceBits(state, difference);
}
