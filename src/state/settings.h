// The user's options.
#pragma once

#include <stdint.h>

// 0 not echoed, 1 COM1, 2 COM2, 3 LPT1, 4 LPT2.
typedef uint16_t EchoPort;

// Flags are words: 0 off, anything else on. Defaults hold -1 (FFFFh); the
// initialisers are the load-time values.
struct Settings {
    uint16_t repeatCount = 1;          // cycles per menu choice; 0 = continuous
    uint16_t chipSizeK = 0;            // RAM chip size in K bits: 0 unknown, 16, 64, 256, 1024
    uint16_t parityChecking = 0xFFFF;  // flag
    uint16_t quitOnError = 0xFFFF;     // flag
    uint16_t soundOnError = 0xFFFF;    // flag
    EchoPort echoPort = 0;
    uint16_t echoUnit = 0;     // BIOS port number of the echo port, 0 or 1
    uint16_t boardChoice = 0;  // 1 + index into kBoardChoices; 0 no board chosen
};
