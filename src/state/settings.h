/* The user's options. */
#ifndef MEMSIFT_STATE_SETTINGS_H
#define MEMSIFT_STATE_SETTINGS_H

#include "machine/portable.h"

/* 0 not echoed, 1 COM1, 2 COM2, 3 LPT1, 4 LPT2. */
typedef uint16_t EchoPort;

/* Flags are words: 0 off, anything else on. Defaults hold -1 (FFFFh);
 * defaultSettings() gives the load-time values. */
typedef struct Settings {
    uint16_t repeatCount;    /* cycles per menu choice; 0 = continuous */
    uint16_t chipSizeK;      /* RAM chip size in K bits: 0 unknown, 16, 64, 256, 1024 */
    uint16_t parityChecking; /* flag */
    uint16_t quitOnError;    /* flag */
    uint16_t soundOnError;   /* flag */
    EchoPort echoPort;
    uint16_t echoUnit;    /* BIOS port number of the echo port, 0 or 1 */
    uint16_t boardChoice; /* 1 + index into kBoardChoices; 0 no board chosen */
    uint16_t marchTest;   /* flag, off at load: each section adds the march test */
} Settings;

#endif
