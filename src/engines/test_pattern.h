// The test pattern and the passes over one base unit shared by the engines.
#pragma once

#include <stdint.h>

struct BaseUnitLayout {
    uint16_t firstOffset;
    uint16_t wordCount;
    uint16_t seed;
};

uint16_t nextPatternWord(uint16_t word);

// Cycle 1, 3, ... store the pattern as it is; 2, 4, ... its complement.
void setPatternCycle(uint16_t cycle);
// The word that goes into memory for pattern word w in the current cycle.
uint16_t storedPatternWord(uint16_t word);

// The pattern of seed over words words from segment:offset upward.
void writePattern(uint16_t segment, uint16_t offset, uint16_t words, uint16_t seed);

struct PatternMismatch {
    bool found;
    uint16_t offset;  // of the first word that differs
    uint16_t dataFound, dataExpected;
};
PatternMismatch findPatternMismatch(uint16_t segment, uint16_t offset, uint16_t words, uint16_t seed);

BaseUnitLayout baseUnitLayout(uint16_t segment);
void writeBaseUnit(uint16_t segment);
int16_t verifyBaseUnit(uint16_t segment);
uint8_t parityErrorLatched();
void showProgress(uint16_t value);
void printSectionComplete(const char* label);
