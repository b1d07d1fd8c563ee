/* The note channel a virtual PC offers a real-mode build of the program:
 * the diagnostic notes of machine.h (sections, failure reports, the usage
 * text) reach the host's trace and log through one software interrupt. A
 * real PC's ROM has no such signature, and there the program never calls
 * the vector, so on real machines the notes stay what they are: nothing. */
#ifndef MEMSIFT_MACHINE_HOST_NOTES_H
#define MEMSIFT_MACHINE_HOST_NOTES_H

#include "machine/portable.h"

#define kHostNoteSegment 0xF000u
#define kHostNoteOffset 0xFFE0u /* the signature, in the ROM */
#define kHostNoteSignature "MSVPCNOT"
enum { kHostNoteSignatureBytes = 8 };
enum { kHostNoteVector = 0xF1 };

/* AH=01h a section note: AL event, BL memory, BH mask, CX cycle, DX repeat count.
 * AH=02h a failure note: DS:SI the record below.
 * AH=03h the usage text was shown.
 * AH=04h the status line's settings: CX chip size, DX board choice, AL 1 Continue on Error. */
enum { kHostNoteSection = 0x01 };
enum { kHostNoteFailure = 0x02 };
enum { kHostNoteUsage = 0x03 };
enum { kHostNoteSettings = 0x04 };

/* The failure record, byte offsets; strings are offsets in DS, 0 for none. */
enum {
    kFailureNoteKind = 0,             /* word */
    kFailureNoteMemory = 2,           /* byte */
    kFailureNoteVerdict = 3,          /* byte */
    kFailureNoteBank = 4,             /* word, FFFFh for none */
    kFailureNoteFound = 6,            /* word */
    kFailureNoteExpected = 8,         /* word */
    kFailureNoteCycle = 10,           /* word */
    kFailureNoteHasData = 12,         /* byte */
    kFailureNoteDiagnosis = 13,       /* byte */
    kFailureNoteAddress = 14,         /* word */
    kFailureNoteBits = 16,            /* word */
    kFailureNotePage = 18,            /* word, FFFFh for none */
    kFailureNoteOffset = 20,          /* word */
    kFailureNoteFlags = 22,           /* byte: the flags below */
    kFailureNoteDiagnosisDetail = 23, /* byte */
    kFailureNoteLinear = 24,          /* dword */
    kFailureNoteBankStart = 28,       /* dword */
    kFailureNoteBankBytes = 32,       /* dword */
    kFailureNoteTableBits = 36,       /* word */
    kFailureNoteChipSizeK = 38,       /* word */
    kFailureNoteBoardChoice = 40,     /* word */
    kFailureNoteBytes = 42,
    kFailureNoteHasLinear = 1,
    kFailureNoteHasBank = 2,
    kFailureNoteBankOnOption = 4
};

#endif
