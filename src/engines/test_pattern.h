/* The test pattern and the passes over one base unit shared by the engines. */
#ifndef MEMSIFT_ENGINES_TEST_PATTERN_H
#define MEMSIFT_ENGINES_TEST_PATTERN_H

#include "machine/portable.h"

#include "engines/engines.h"
#include "machine/pattern_chain.h"
#include "state/failure_record.h"

typedef struct BaseUnitLayout {
    uint16_t firstOffset;
    uint16_t wordCount;
    uint16_t seed;
} BaseUnitLayout;

/* How one run writes and samples: the cycle's polarity and the parity checks. */
typedef struct PatternPass {
    uint16_t complement;     /* FFFFh in the even cycles: they store the pattern inverted */
    uint16_t parityChecking; /* flag */
    uint16_t atHardware;     /* flag: the latches are at port 61h, not 62h */
} PatternPass;

/* Cycle 1, 3, ... store the pattern as it is; 2, 4, ... its complement, so
 * that over two cycles every cell holds both values. */
uint16_t patternComplementOf(uint16_t cycle);
/* The pass of an engine's run: the polarity of its cycle, its parity checks. */
PatternPass patternPassOf(const EngineContext* context);
/* The word that goes into memory for pattern word w in this pass. */
uint16_t storedPatternWord(const PatternPass* pass, uint16_t word);

/* The pattern of seed over words words from segment:offset upward. */
void writePattern(const PatternPass* pass, uint16_t segment, uint16_t offset, uint16_t words, uint16_t seed);

typedef struct PatternMismatch {
    bool found;
    uint16_t offset; /* of the first word that differs */
    uint16_t dataFound, dataExpected;
} PatternMismatch;
PatternMismatch findPatternMismatch(const PatternPass* pass, uint16_t segment, uint16_t offset,
                                    uint16_t words, uint16_t seed);

BaseUnitLayout baseUnitLayout(uint16_t segment);
void writeBaseUnit(const PatternPass* pass, uint16_t segment);
/* 0, or -1 with failure filled (kind 3 or 5). */
int16_t verifyBaseUnit(const PatternPass* pass, uint16_t segment, FailureRecord* failure);
uint8_t parityErrorLatched(const PatternPass* pass);
void showProgress(uint16_t value);
void printSectionComplete(const char* label);

#endif
