// Failure reports, their one output path, the echo and the alarm tune.
#pragma once

#include <stdint.h>

// ---------------------------------------------------------------- failure report

void reportFailure();
void printParityChipVerdict();
void printOtherHardwareVerdict();

// ---------------------------------------------------------------- bank location

void printOrdinal(int16_t number);
void printBaseBank(uint16_t bankShift, uint16_t bankSizeK);
void printExpandedBank(uint16_t bankShift, uint16_t bankSizeK);
void printExtendedBank();

// ---------------------------------------------------------------- bit diagnosis

enum BitRowStyle : uint8_t { bitRowDigits = 0, bitRowMarks = 1 };

void printBitDiagnosis();
void printBitRow(uint16_t value, BitRowStyle style);

// ---------------------------------------------------------------- output, echo, tune

void printAndEcho(const char* text);
void echoText(const char* text);
void playAlarmTune();
void playNote(uint16_t divisor, uint16_t ticks);

struct TuneEntry {
    uint16_t divisor;  // PIT channel 2 count; 0 ends the tune
    uint16_t ticks;    // BIOS timer ticks
};
extern const TuneEntry alarmTune[22];
