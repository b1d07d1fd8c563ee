/* The test cycle driver. */
#ifndef MEMSIFT_SHELL_TEST_CYCLE_H
#define MEMSIFT_SHELL_TEST_CYCLE_H

#include "machine/portable.h"

#include "shell/entry.h"

/* Bit set of memory kinds: 1 base, 2 expanded, 4 extended. */
typedef uint16_t TestMask;
enum { maskBase = 1, maskExpanded = 2, maskExtended = 4 };

void runTestCycle(ProgramState* state, TestMask mask);
uint16_t stopRequested(void);
void drawCycleHeader(ProgramState* state);

/* How far continue-on-error lowers FailureRecord::resumeUnit after a
 * failure: one bank, in the engine's unit (extended 4 KB blocks, expanded
 * 16 KB pages, base paragraphs). Base steps of 1024 K-bit chips exceed 16 bits. */
typedef enum SectionMemory { sectionMemoryExtended, sectionMemoryExpanded, sectionMemoryBase } SectionMemory;
uint32_t continueStep(SectionMemory memory, uint16_t chipSizeK, uint16_t busWidth);

#endif
