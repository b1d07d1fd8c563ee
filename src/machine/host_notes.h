// The note channel a virtual PC offers a real-mode build of the program:
// the diagnostic notes of machine.h (sections, failure reports, the usage
// text) reach the host's trace and log through one software interrupt. A
// real PC's ROM has no such signature, and there the program never calls
// the vector, so on real machines the notes stay what they are: nothing.
#pragma once

#include <stdint.h>

namespace machine {

inline constexpr uint16_t kHostNoteSegment = 0xF000;
inline constexpr uint16_t kHostNoteOffset = 0xFFE0;  // the signature, in the ROM
inline constexpr uint8_t kHostNoteSignature[8] = {'M', 'S', 'V', 'P', 'C', 'N', 'O', 'T'};
inline constexpr uint8_t kHostNoteVector = 0xF1;

// AH=01h a section note: AL event, BL memory, BH mask, CX cycle, DX repeat count.
// AH=02h a failure note: DS:SI the record below.
// AH=03h the usage text was shown.
// AH=04h the status line's settings: CX chip size, DX board choice, AL 1 Continue on Error.
inline constexpr uint8_t kHostNoteSection = 0x01;
inline constexpr uint8_t kHostNoteFailure = 0x02;
inline constexpr uint8_t kHostNoteUsage = 0x03;
inline constexpr uint8_t kHostNoteSettings = 0x04;

// The failure record, byte offsets; strings are offsets in DS, 0 for none.
namespace failure_record {
inline constexpr uint16_t kind = 0;          // word
inline constexpr uint16_t memory = 2;        // byte
inline constexpr uint16_t verdict = 3;       // byte
inline constexpr uint16_t bank = 4;          // word, FFFFh for none
inline constexpr uint16_t found = 6;         // word
inline constexpr uint16_t expected = 8;      // word
inline constexpr uint16_t cycle = 10;        // word
inline constexpr uint16_t hasData = 12;      // byte
inline constexpr uint16_t address = 14;      // word
inline constexpr uint16_t bits = 16;         // word
inline constexpr uint16_t page = 18;         // word, FFFFh for none
inline constexpr uint16_t offset = 20;       // word
inline constexpr uint16_t flags = 22;        // byte: the flags below
inline constexpr uint16_t linear = 24;       // dword
inline constexpr uint16_t bankStart = 28;    // dword
inline constexpr uint16_t bankBytes = 32;    // dword
inline constexpr uint16_t tableBits = 36;    // word
inline constexpr uint16_t chipSizeK = 38;    // word
inline constexpr uint16_t boardChoice = 40;  // word
inline constexpr uint16_t bytes = 42;
inline constexpr uint8_t kHasLinear = 1, kHasBank = 2, kBankOnOption = 4;
}  // namespace failure_record

}  // namespace machine
