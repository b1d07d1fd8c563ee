// The test cycle driver.
#pragma once

#include <stdint.h>

#include "shell/entry.h"

// Bit set of memory kinds: 1 base, 2 expanded, 4 extended.
typedef uint16_t TestMask;
enum : uint16_t { maskBase = 1, maskExpanded = 2, maskExtended = 4 };

void runTestCycle(ProgramState& state, TestMask mask);
uint16_t stopRequested();
void drawCycleHeader(ProgramState& state);

// How far continue-on-error lowers FailureRecord::resumeUnit after a
// failure: one bank, in the engine's unit (extended 4 KB blocks, expanded
// 16 KB pages, base paragraphs). Base steps of 1024 K-bit chips exceed 16 bits.
enum class SectionMemory : uint8_t { extended, expanded, base };
uint32_t continueStep(SectionMemory memory, uint16_t chipSizeK, uint16_t busWidth);
