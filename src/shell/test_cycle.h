// The test cycle driver.
#pragma once

#include <stdint.h>

// Bit set of memory kinds: 1 base, 2 expanded, 4 extended.
typedef uint16_t TestMask;
enum : uint16_t { maskBase = 1, maskExpanded = 2, maskExtended = 4 };

extern uint16_t cycleNumber;

void runTestCycle(TestMask mask);
uint16_t stopRequested();
void drawCycleHeader();
