// What changes while the program runs: the working copies the survey
// starts, the cycle, and the flags of the menu and the base test.
#pragma once

#include <stdint.h>

struct RunState {
    uint16_t cycleNumber = 0;
    uint16_t baseMemoryTested = 0;      // flag: DOS and low memory are overwritten
    uint16_t menuNeedsRedraw = 0xFFFF;  // flag: the lower screen no longer shows the menu
    uint16_t testableBaseK = 0;         // 0 once base memory is untestable
    uint16_t expandedMemoryK = 0;       // 0 once base memory was tested
    uint16_t relocationSegment = 0;     // where the base test moves the program
    uint16_t homeSegment = 0;           // where the program runs between tests
    uint16_t loadSegment = 0;           // where DOS loaded it; left for good when its RAM fails
    uint16_t passedUnits = 0;           // base units (bit = segment >> 12) verified in this section
    uint16_t boardWasShown = 0;         // flag: the status line has shown a board, wider than a chip size
    uint16_t testMask = 0;              // of the test run in progress: 1 base, 2 expanded, 4 extended
};
