// The program's loops that the emulated processor runs natively, as the
// DOS build compiles them: each one's bytes from its head, the offsets of
// its exits, its instruction counts. Where the program's link decides a
// byte (a CALL's displacement, a data address), the pattern holds a
// placeholder and the search reads the value from the matched bytes, so
// that data moved by a change elsewhere in the program moves the loops
// along.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>

namespace vpc {
namespace loop_patterns {

// The loops, in the order of kNativeLoopNames.
enum LoopId : uint8_t {
    fillLoop,
    compareLoop,
    placeLoop,
    benchmarkLoop,
    checkLoop,
    tickWaitLoop,
    textLoop,
    formatLoop,
    fill8086Loop,
    compare8086Loop,
    kLoops
};

// The data addresses a loop's code holds, by slot: at most four a loop.
inline constexpr int kOperandSlots = 4;
struct LoopOperands {
    uint16_t value[kOperandSlots] = {};
    bool found[kOperandSlots] = {};
};
enum : uint8_t { kBenchmarkCounter = 0, kBenchmarkOperand = 1 };
enum : uint8_t { kCheckEnd = 0, kCheckResult = 1 };  // the result: ::ImageCheckBlock
enum : uint8_t { kEmitted = 0 };                     // emit's count of characters

// The two bytes of a 16-bit address in an instruction, low first.
#define MEMSIFT_LE16(v) uint8_t((v)&0xFF), uint8_t(((v) >> 8) & 0xFF)
// A data address the link decides: slot and addend (several fields of one
// record share a slot) in the low byte, D6h (an opcode no compiler emits)
// in the high one.
inline constexpr uint8_t kOperandMark = 0xD6;
#define MEMSIFT_OPERAND(slot, addend) uint8_t((slot)*16 + (addend)), kOperandMark

// ::fillPattern's loop from its head to its JMP back:
//   MOV BX,[EBP-0Eh]; LEA EBX,[EBX+ECX*2]; CMP CX,[EDX+4]; JAE out;
//   MOV SI,[EDX+8]; XOR ESI,EAX; MOV DI,[EDX]; MOV FS,DI; MOV FS:[BX],SI;
//   IMUL AX,AX,0E5Dh; ROL AX,1; INC ECX; JMP head
inline constexpr uint8_t kFillLoop[] = {0x67, 0x8B, 0x5D, 0xF2, 0x67, 0x66, 0x8D, 0x1C, 0x4B, 0x67,
                                        0x3B, 0x4A, 0x04, 0x73, 0x19, 0x67, 0x8B, 0x72, 0x08, 0x66,
                                        0x31, 0xC6, 0x67, 0x8B, 0x3A, 0x8E, 0xE7, 0x64, 0x89, 0x37,
                                        0x69, 0xC0, 0x5D, 0x0E, 0xD1, 0xC0, 0x66, 0x41, 0xEB, 0xD8};
inline constexpr uint64_t kFillInstructions = 13;

// ::comparePattern's loop:
//   MOV BX,[EBP-12h]; LEA EDX,[EBX+EDI*2]; MOV [EBP-0Eh],DX; CMP DI,[ESI+4];
//   JAE out; MOV DX,[ESI+8]; XOR EDX,EAX; MOV [EBP-10h],DX; MOV DX,[ESI];
//   MOV BX,[EBP-0Eh]; MOV FS,DX; MOV DX,FS:[BX]; MOV EBX,EDX;
//   CMP [EBP-10h],DX; JNE differs; IMUL AX,AX,0E5Dh; ROL AX,1; INC EDI; JMP head
inline constexpr uint8_t kCompareLoop[] = {
    0x67, 0x8B, 0x5D, 0xEE, 0x67, 0x66, 0x8D, 0x14, 0x7B, 0x67, 0x89, 0x55, 0xF2, 0x67, 0x3B, 0x7E,
    0x04, 0x73, 0x2A, 0x67, 0x8B, 0x56, 0x08, 0x66, 0x31, 0xC2, 0x67, 0x89, 0x55, 0xF0, 0x67, 0x8B,
    0x16, 0x67, 0x8B, 0x5D, 0xF2, 0x8E, 0xE2, 0x64, 0x8B, 0x17, 0x66, 0x89, 0xD3, 0x67, 0x39, 0x55,
    0xF0, 0x75, 0x1E, 0x69, 0xC0, 0x5D, 0x0E, 0xD1, 0xC0, 0x66, 0x47, 0xEB, 0xC3};
inline constexpr uint64_t kCompareInstructions = 19;
inline constexpr uint64_t kCompareToDiffers = 15;  // up to and including the JNE taken
inline constexpr uint32_t kCompareDiffers = 0x51;  // the JNE's target, from the head

// The 8086 build's fill (helpers86.s), its head to its LOOP:
//   MOV BX,AX; XOR BX,SI; MOV ES:[DI],BX; MOV BX,0E5Dh; MUL BX; ROL AX,1;
//   ADD DI,2; LOOP head
inline constexpr uint8_t kFill8086Loop[] = {0x89, 0xC3, 0x31, 0xF3, 0x26, 0x89, 0x1D, 0xBB, 0x5D, 0x0E,
                                            0xF7, 0xE3, 0xD1, 0xC0, 0x83, 0xC7, 0x02, 0xE2, 0xED};
inline constexpr uint64_t kFill8086Instructions = 8;
inline constexpr uint32_t kFill8086Done = sizeof kFill8086Loop;

// Its compare: MOV BX,AX; XOR BX,SI; MOV DX,ES:[DI]; CMP DX,BX; JNE differs;
//   MOV BX,0E5Dh; MUL BX; ROL AX,1; ADD DI,2; LOOP head
inline constexpr uint8_t kCompare8086Loop[] = {0x89, 0xC3, 0x31, 0xF3, 0x26, 0x8B, 0x15, 0x39,
                                               0xDA, 0x75, 0x27, 0xBB, 0x5D, 0x0E, 0xF7, 0xE3,
                                               0xD1, 0xC0, 0x83, 0xC7, 0x02, 0xE2, 0xE9};
inline constexpr uint64_t kCompare8086Instructions = 10;
inline constexpr uint64_t kCompare8086ToDiffers = 5;  // up to and including the JNE taken
inline constexpr uint32_t kCompare8086Differs = 0x32, kCompare8086Done = sizeof kCompare8086Loop;

// The placement check's loop (imageWordsHold), the same bytes in both DOS
// builds: each word of the image at DS:SI written at ES:SI as its
// complement, then as itself, each read straight back:
//   MOV AX,[SI]; NOT AX; MOV ES:[SI],AX; MOV DX,ES:[SI]; CMP DX,AX; JNE out;
//   NOT AX; MOV ES:[SI],AX; MOV DX,ES:[SI]; CMP DX,AX; JNE out;
//   ADD SI,2; CMP SI,-2; JNE head
inline constexpr uint8_t kPlaceLoop[] = {
    0x8B, 0x04, 0xF7, 0xD0, 0x26, 0x89, 0x04, 0x26, 0x8B, 0x14, 0x39, 0xC2, 0x75, 0x14, 0xF7, 0xD0, 0x26,
    0x89, 0x04, 0x26, 0x8B, 0x14, 0x39, 0xC2, 0x75, 0x08, 0x83, 0xC6, 0x02, 0x83, 0xFE, 0xFE, 0x75, 0xDE};
inline constexpr uint64_t kPlaceInstructions = 14;
inline constexpr uint64_t kPlaceToFirstFails = 6, kPlaceToSecondFails = 11;  // each JNE taken
inline constexpr uint32_t kPlaceOut = sizeof kPlaceLoop;                     // every way out

// The start-up's speed benchmark, the platform's spendInstructions, one
// pass each: MOV AX,[operand]; XOR DX,DX; IMUL WORD [operand];
// IDIV WORD [operand]; MOV CL,15; ROL AX,CL; DEC WORD [counter]; JNZ head
inline constexpr uint8_t kBenchmarkLoop[] = {0xA1,
                                             MEMSIFT_OPERAND(kBenchmarkOperand, 0),
                                             0x31,
                                             0xD2,
                                             0xF7,
                                             0x2E,
                                             MEMSIFT_OPERAND(kBenchmarkOperand, 0),
                                             0xF7,
                                             0x3E,
                                             MEMSIFT_OPERAND(kBenchmarkOperand, 0),
                                             0xB1,
                                             0x0F,
                                             0xD3,
                                             0xC0,
                                             0xFF,
                                             0x0E,
                                             MEMSIFT_OPERAND(kBenchmarkCounter, 0),
                                             0x75,
                                             0xE9};
inline constexpr uint64_t kBenchmarkInstructions = 8;
inline constexpr uint32_t kBenchmarkDone = sizeof kBenchmarkLoop;  // the passes asked for are run

// The image check's loop over the words of a block (image_check):
//   MOV SI,[EDI]; XOR [EBP-30h],SI; XOR ECX,ECX;
//   bits: MOV EBX,EAX; SAR EBX,CL; AND BL,1; JE next; XOR [EBP-1Ch+ECX*2],SI;
//         next: INC ECX; CMP ECX,8; JNE bits
//   ADD EDI,2; CMP EAX,0FFh; JE blockDone; LEA ECX,[EAX+1]; CMP EDI,0A8B6h;
//   JAE imageDone; MOV EAX,ECX; JMP head
inline constexpr uint8_t kCheckLoop[] = {
    0x67, 0x8B, 0x37, 0x67, 0x31, 0x75, 0xD0, 0x66, 0x31, 0xC9, 0x66,
    0x89, 0xC3, 0x66, 0xD3, 0xFB, 0x80, 0xE3, 0x01, 0x74, 0x05, 0x67,
    0x31, 0x74, 0x4D, 0xE4, 0x66, 0x41, 0x66, 0x83, 0xF9, 0x08, 0x75,
    0xE8, 0x66, 0x83, 0xC7, 0x02, 0x66, 0x3D, 0xFF, 0x00, 0x00, 0x00,
    0x74, 0x13, 0x67, 0x66, 0x8D, 0x48, 0x01, 0x66, 0x81, 0xFF, MEMSIFT_OPERAND(kCheckEnd, 0),
    0x00, 0x00, 0x73, 0x0B, 0x66, 0x89, 0xC8, 0xEB, 0xBF};
inline constexpr uint32_t kCheckBlockDone = 0x41, kCheckImageDone = 0x47;
// Between two blocks, from kCheckBlockDone on: MOV EAX,0FFh; (image done:)
// MOV ESI,[EBP-30h]; MOV [EBP-1Eh],SI; XOR ECX,ECX; XOR ESI,ESI;
//   each check word: MOV BX,[EDX+ECX]; XOR BX,[ECX+EBP-1Eh];
//   MOV [ECX+0B4CCh],BX; OR ESI,EBX; ADD ECX,2; CMP ECX,12h; JNE
// TEST SI,SI; JE next; (the block differs: its report); next: ADD EDX,12h;
// MOV [EBP-34h],EDI; JMP top
inline constexpr uint8_t kCheckTail[] = {0x66,
                                         0xB8,
                                         0xFF,
                                         0x00,
                                         0x00,
                                         0x00,
                                         0x67,
                                         0x66,
                                         0x8B,
                                         0x75,
                                         0xD0,
                                         0x67,
                                         0x89,
                                         0x75,
                                         0xE2,
                                         0x66,
                                         0x31,
                                         0xC9,
                                         0x66,
                                         0x31,
                                         0xF6,
                                         0x67,
                                         0x8B,
                                         0x1C,
                                         0x0A,
                                         0x67,
                                         0x33,
                                         0x5C,
                                         0x29,
                                         0xE2,
                                         0x67,
                                         0x89,
                                         0x99,
                                         MEMSIFT_OPERAND(kCheckResult, 0xC),
                                         0x00,
                                         0x00,
                                         0x66,
                                         0x09,
                                         0xDE,
                                         0x66,
                                         0x83,
                                         0xC1,
                                         0x02,
                                         0x66,
                                         0x83,
                                         0xF9,
                                         0x12,
                                         0x75,
                                         0xE3,
                                         0x85,
                                         0xF6,
                                         0x74,
                                         0x18,
                                         0xC7,
                                         0x06,
                                         MEMSIFT_OPERAND(kCheckResult, 0x2),
                                         0xFF,
                                         0xFF,
                                         0x67,
                                         0x66,
                                         0x8B,
                                         0x7D,
                                         0xCC,
                                         0x89,
                                         0x3E,
                                         MEMSIFT_OPERAND(kCheckResult, 0x6),
                                         0xA3,
                                         MEMSIFT_OPERAND(kCheckResult, 0x8),
                                         0x89,
                                         0x16,
                                         MEMSIFT_OPERAND(kCheckResult, 0xA),
                                         0xEB,
                                         0x15,
                                         0x66,
                                         0x83,
                                         0xC2,
                                         0x12,
                                         0x67,
                                         0x66,
                                         0x89,
                                         0x7D,
                                         0xCC,
                                         0xE9,
                                         0x37,
                                         0xFF};
// top, before the head: CMP DWORD [EBP-34h],0A8B6h; JAE imageDone;
// LEA EDI,[EBP-1Eh]; MOV ECX,12h; XOR EAX,EAX; REP STOSB; MOV EDI,[EBP-34h];
// MOV EAX,1; MOV WORD [EBP-30h],0
inline constexpr uint8_t kCheckTop[] = {0x67, 0x66, 0x81, 0x7D, 0xCC, MEMSIFT_OPERAND(kCheckEnd, 0),
                                        0x00, 0x00, 0x0F, 0x83, 0xBC, 0x00,
                                        0x67, 0x66, 0x8D, 0x7D, 0xE2, 0x66,
                                        0xB9, 0x12, 0x00, 0x00, 0x00, 0x66,
                                        0x31, 0xC0, 0xF3, 0xAA, 0x67, 0x66,
                                        0x8B, 0x7D, 0xCC, 0x66, 0xB8, 0x01,
                                        0x00, 0x00, 0x00, 0x67, 0xC7, 0x45,
                                        0xD0, 0x00, 0x00};
inline constexpr uint32_t kCheckDiffers = 0x77,
                          kCheckTopDone = 0x9B;  // from the head: the block's report; past the image
// From kCheckBlockDone to the head again (one fewer from kCheckImageDone):
// the nine check words at 7 each, REP STOSB's 18 stores at one count each
// and one for its end.
inline constexpr uint64_t kCheckTailToHead = 100, kCheckTailToDiffers = 70, kCheckTailToImageDone = 75;

// The start-up's wait for the timer's next tick (measureBenchmarkTicks):
//   CALL biosTickCount; MOV ESI,EAX; DEC EBX; JE tries; CMP AX,[EBP-1Ah];
//   JE head
inline constexpr uint8_t kTickWaitLoop[] = {0x66, 0xE8, 0x00, 0x00, 0x00, 0x00, 0x66, 0x89, 0xC6, 0x66,
                                            0x4B, 0x74, 0x08, 0x67, 0x3B, 0x45, 0xE6, 0x74, 0xED};
inline constexpr uint32_t kTickWaitCall = 0;  // its displacement: any
// ::biosTickCount: XOR EAX,EAX; INT 1Ah; SHL ECX,10h; MOVZX EDX,DX;
// MOV EAX,ECX; OR EAX,EDX; RETD
inline constexpr uint8_t kTickCount[] = {0x66, 0x31, 0xC0, 0xCD, 0x1A, 0x66, 0xC1, 0xE1, 0x10, 0x66, 0x0F,
                                         0xB7, 0xD2, 0x66, 0x89, 0xC8, 0x66, 0x09, 0xD0, 0x66, 0xC3};
inline constexpr uint64_t kTickWaitInstructions = 13;
inline constexpr uint64_t kTickWaitToTriesOut = 11;  // up to the JE taken when ESI runs out
inline constexpr uint32_t kTickWaitTriesOut = 0x15,
                          kTickWaitEdge = 0x13;    // the JE's target; past the last JE
inline constexpr uint16_t kTickWaitBefore = 0x1A;  // [EBP-1Ah]: the count it started from

// putString's loop, each character through putChar and biosTeletype:
//   MOVZX EAX,BYTE [EBX]; TEST AL,AL; JE out; INC EBX; SUB ESP,0Ch;
//   PUSH EAX; CALL putChar; ADD ESP,10h; JMP head
inline constexpr uint8_t kTextLoop[] = {0x67, 0x66, 0x0F, 0xB6, 0x03, 0x84, 0xC0, 0x74, 0x14, 0x66,
                                        0x43, 0x66, 0x83, 0xEC, 0x0C, 0x66, 0x50, 0x66, 0xE8, 0x00,
                                        0x00, 0x00, 0x00, 0x66, 0x83, 0xC4, 0x10, 0xEB, 0xE3};
inline constexpr uint32_t kTextCall = 0x11, kTextReturn = 0x17, kTextDone = 0x1D;
// putChar: PUSH EBP; MOV EBP,ESP; PUSH EBX; PUSH ECX; MOV EBX,[EBP+8];
// CMP BL,0Ah; JNE plain; (the newline's CR); plain: PUSH EAX; PUSH 7;
// PUSH 0; MOVZX EBX,BL; PUSH EBX; CALL biosTeletype; ADD ESP,10h;
// MOV EBX,[EBP-4]; LEAVE; RETD
inline constexpr uint8_t kPutChar[] = {
    0x66, 0x55, 0x66, 0x89, 0xE5, 0x66, 0x53, 0x66, 0x51, 0x67, 0x66, 0x8B, 0x5D, 0x08, 0x80,
    0xFB, 0x0A, 0x75, 0x15, 0x66, 0x52, 0x66, 0x6A, 0x07, 0x66, 0x6A, 0x00, 0x66, 0x6A, 0x0D,
    0x66, 0xE8, 0x00, 0x00, 0x00, 0x00, 0x66, 0x83, 0xC4, 0x10, 0x66, 0x50, 0x66, 0x6A, 0x07,
    0x66, 0x6A, 0x00, 0x66, 0x0F, 0xB6, 0xDB, 0x66, 0x53, 0x66, 0xE8, 0x00, 0x00, 0x00, 0x00,
    0x66, 0x83, 0xC4, 0x10, 0x67, 0x66, 0x8B, 0x5D, 0xFC, 0x66, 0xC9, 0x66, 0xC3};
inline constexpr uint32_t kPutCharCalls[] = {0x1E, 0x36};
inline constexpr uint32_t kPutCharReturn = 0x3C;  // after the plain character's call
// ::biosTeletype: PUSH EBP; MOV EBP,ESP; PUSH EDI; PUSH ESI; PUSH EBX;
// MOVZX EAX,BYTE [EBP+8]; OR AH,0Eh; MOVZX EDX,BYTE [EBP+0Ch]; SHL EDX,8;
// MOVZX EBX,BYTE [EBP+10h]; OR EBX,EDX; PUSH BP; INT 10h; POP BP; POP EBX;
// POP ESI; POP EDI; POP EBP; RETD
inline constexpr uint8_t kTeletype[] = {0x66, 0x55, 0x66, 0x89, 0xE5, 0x66, 0x57, 0x66, 0x56, 0x66, 0x53,
                                        0x67, 0x66, 0x0F, 0xB6, 0x45, 0x08, 0x80, 0xCC, 0x0E, 0x67, 0x66,
                                        0x0F, 0xB6, 0x55, 0x0C, 0x66, 0xC1, 0xE2, 0x08, 0x67, 0x66, 0x0F,
                                        0xB6, 0x5D, 0x10, 0x66, 0x09, 0xD3, 0x55, 0xCD, 0x10, 0x5D, 0x66,
                                        0x5B, 0x66, 0x5E, 0x66, 0x5F, 0x66, 0x5D, 0x66, 0xC3};
inline constexpr uint64_t kTextInstructions = 45;  // one character that is not a newline
inline constexpr uint64_t kTextToDone = 3;         // the JE taken at the string's end

// screenVprintf's loop over its format (the pointer in EDI), each plain
// character through emit:
//   MOVSX EAX,BYTE [EDI]; TEST AL,AL; JE done; CMP AL,'%'; JE spec;
//   CALL emit; MOV ESI,EDI; JMP next
// and at next: LEA EDI,[ESI+1]; JMP head
inline constexpr uint8_t kFormatLoop[] = {0x67, 0x66, 0x0F, 0xBE, 0x07, 0x84, 0xC0, 0x0F, 0x84,
                                          0x3E, 0x02, 0x3C, 0x25, 0x74, 0x0C, 0x66, 0xE8, 0x00,
                                          0x00, 0x00, 0x00, 0x66, 0x89, 0xFE, 0xE9, 0x26, 0x02};
inline constexpr uint8_t kFormatNext[] = {0x67, 0x66, 0x8D, 0x7E, 0x01, 0xE9, 0xB7, 0xFD};
inline constexpr uint32_t kFormatCall = 0x0F, kFormatReturn = 0x15, kFormatSpec = 0x1B, kFormatNextAt = 0x241;
inline constexpr uint32_t kFormatDone = 0x249;
// emit: PUSH EBP; MOV EBP,ESP; SUB ESP,14h; INC WORD [emitted];
// MOVZX EAX,AL; PUSH EAX; CALL putChar; ADD ESP,10h; LEAVE; RETD
inline constexpr uint8_t kEmit[] = {
    0x66, 0x55, 0x66, 0x89, 0xE5, 0x66, 0x83, 0xEC, 0x14, 0xFF, 0x06, MEMSIFT_OPERAND(kEmitted, 0),
    0x66, 0x0F, 0xB6, 0xC0, 0x66, 0x50, 0x66, 0xE8, 0x00, 0x00, 0x00, 0x00,
    0x66, 0x83, 0xC4, 0x10, 0x66, 0xC9, 0x66, 0xC3};
inline constexpr uint32_t kEmitCall = 0x13, kEmitReturn = 0x19;
inline constexpr uint64_t kFormatInstructions = 56;  // one plain character that is not a newline
inline constexpr uint64_t kFormatToDone = 3, kFormatToSpec = 5;
// putChar for a character that is not a newline, from its first
// instruction to its RETD: 17 of putChar's, 19 of biosTeletype's; 26 of
// them up to and including the INT.
inline constexpr uint64_t kPutCharInstructions = 36, kPutCharToInt = 26;
inline constexpr uint32_t kPutCharStack = 50;  // below its return address
// putString's seven up to its CALL and two after; screenVprintf's and
// emit's thirteen and seven.
static_assert(kTextInstructions == 7 + kPutCharInstructions + 2);
static_assert(kFormatInstructions == 13 + kPutCharInstructions + 7);

// Translations may cover code up to a page around the loop's own bytes;
// a test word there is left to the emulator.
inline constexpr uint32_t kLoopMargin = 0x100;

// The first two bytes first: the search tries every offset of the image.
inline bool matchesAt(const uint8_t* image, uint32_t at, const uint8_t* pattern, uint32_t length) {
    return at + length <= 0x10000 && image[at] == pattern[0] && image[at + 1] == pattern[1] &&
           std::equal(pattern, pattern + length, image + at);
}

// Where a CALL rel32 at `at` (in a 64 KB image) goes.
inline uint32_t callTarget(const uint8_t* image, uint32_t at) {
    return uint16_t(at + 6 + (image[at + 2] | (image[at + 3] << 8)));
}

// Whether pattern[0, length) stands at image[at], the bytes the link
// decides read into operands (each slot the same value wherever it
// stands) and the CALL displacements at calls left free.
inline bool matchesWithOperands(const uint8_t* image, uint32_t at, const uint8_t* pattern, uint32_t length,
                                LoopOperands& operands, std::initializer_list<uint32_t> calls = {}) {
    if (at + length > 0x10000 || image[at] != pattern[0])
        return false;
    LoopOperands read = operands;
    for (uint32_t i = 0; i < length; ++i) {
        if (i + 1 < length && pattern[i + 1] == kOperandMark && pattern[i] < kOperandSlots * 16) {
            const int slot = pattern[i] >> 4;
            const uint16_t value = uint16_t((image[at + i] | (image[at + i + 1] << 8)) - (pattern[i] & 15));
            if (read.found[slot] && read.value[slot] != value)
                return false;
            read.value[slot] = value;
            read.found[slot] = true;
            ++i;
            continue;
        }
        const bool displacement = std::any_of(calls.begin(), calls.end(),
                                              [i](uint32_t call) { return i >= call + 2 && i < call + 6; });
        if (!displacement && image[at + i] != pattern[i])
            return false;
    }
    operands = read;
    return true;
}

// pattern at `at`, but for the CALL displacements at the given offsets.
inline bool matchesWithCallsAt(const uint8_t* image, uint32_t at, const uint8_t* pattern, uint32_t length,
                               std::initializer_list<uint32_t> calls) {
    LoopOperands none;  // the patterns matched so hold no placeholder (operandCount below)
    return matchesWithOperands(image, at, pattern, length, none, calls);
}

inline bool isPutCharAt(const uint8_t* image, uint32_t putChar);

inline bool isTextLoopAt(const uint8_t* image, uint32_t i) {
    return matchesWithCallsAt(image, i, kTextLoop, sizeof kTextLoop, {kTextCall}) &&
           isPutCharAt(image, callTarget(image, i + kTextCall));
}

// putChar and the biosTeletype it calls, both from putChar's address.
inline bool isPutCharAt(const uint8_t* image, uint32_t putChar) {
    if (!matchesWithCallsAt(image, putChar, kPutChar, sizeof kPutChar, {kPutCharCalls[0], kPutCharCalls[1]}))
        return false;
    const uint32_t teletype = callTarget(image, putChar + kPutCharCalls[1]);
    return callTarget(image, putChar + kPutCharCalls[0]) == teletype &&
           matchesAt(image, teletype, kTeletype, sizeof kTeletype);
}

inline bool isTickWaitAt(const uint8_t* image, uint32_t i) {
    if (!matchesAt(image, i, kTickWaitLoop, 2) ||
        !matchesAt(image, i + 6, kTickWaitLoop + 6, sizeof kTickWaitLoop - 6))
        return false;
    const uint32_t target = callTarget(image, i + kTickWaitCall);
    return target + sizeof kTickCount <= 0x10000 && matchesAt(image, target, kTickCount, sizeof kTickCount);
}

// The placeholders a pattern holds: checked at compile time, so that no
// byte pair of the code itself reads as one.
template <size_t N>
constexpr int operandCount(const uint8_t (&pattern)[N]) {
    int count = 0;
    for (size_t i = 0; i + 1 < N; ++i) {
        if (pattern[i + 1] == kOperandMark && pattern[i] < kOperandSlots * 16) {
            ++count;
            ++i;
        }
    }
    return count;
}
static_assert(operandCount(kFillLoop) == 0 && operandCount(kCompareLoop) == 0 &&
              operandCount(kPlaceLoop) == 0);
static_assert(operandCount(kBenchmarkLoop) == 4 && operandCount(kCheckLoop) == 1 &&
              operandCount(kCheckTop) == 1);
static_assert(operandCount(kCheckTail) == 5 && operandCount(kEmit) == 1);
static_assert(operandCount(kTickWaitLoop) == 0 && operandCount(kTextLoop) == 0 &&
              operandCount(kFormatLoop) == 0);
static_assert(operandCount(kPutChar) == 0 && operandCount(kTeletype) == 0);

// Each loop's search at a candidate start of its pattern, with the
// operands it reads.
inline bool findFillAt(const uint8_t* image, uint32_t i, LoopOperands&) {
    return matchesAt(image, i, kFillLoop, sizeof kFillLoop);
}
inline bool findCompareAt(const uint8_t* image, uint32_t i, LoopOperands&) {
    return matchesAt(image, i, kCompareLoop, sizeof kCompareLoop);
}
inline bool findFill8086At(const uint8_t* image, uint32_t i, LoopOperands&) {
    return matchesAt(image, i, kFill8086Loop, sizeof kFill8086Loop);
}
inline bool findCompare8086At(const uint8_t* image, uint32_t i, LoopOperands&) {
    return matchesAt(image, i, kCompare8086Loop, sizeof kCompare8086Loop);
}
inline bool findPlaceAt(const uint8_t* image, uint32_t i, LoopOperands&) {
    return matchesAt(image, i, kPlaceLoop, sizeof kPlaceLoop);
}
inline bool findBenchmarkAt(const uint8_t* image, uint32_t i, LoopOperands& operands) {
    return matchesWithOperands(image, i, kBenchmarkLoop, sizeof kBenchmarkLoop, operands);
}
inline bool findCheckAt(const uint8_t* image, uint32_t i, LoopOperands& operands) {
    return matchesWithOperands(image, i, kCheckLoop, sizeof kCheckLoop, operands);
}
// The code between the check's blocks around its loop at i: the check then
// goes on natively from one block to the next.
inline bool checkBlocksAt(const uint8_t* image, uint32_t i, LoopOperands& operands) {
    LoopOperands more = operands;
    if (i < sizeof kCheckTop ||
        !matchesWithOperands(image, i - sizeof kCheckTop, kCheckTop, sizeof kCheckTop, more) ||
        !matchesWithOperands(image, i + kCheckBlockDone, kCheckTail, sizeof kCheckTail, more))
        return false;
    operands = more;
    return true;
}
inline bool findTickWaitAt(const uint8_t* image, uint32_t i, LoopOperands&) {
    return isTickWaitAt(image, i);
}
inline bool findTextAt(const uint8_t* image, uint32_t i, LoopOperands&) {
    return isTextLoopAt(image, i);
}
// screenVprintf's loop, its step to the next character, the emit it calls
// and emit's putChar.
inline bool findFormatAt(const uint8_t* image, uint32_t i, LoopOperands& operands) {
    if (!matchesWithCallsAt(image, i, kFormatLoop, sizeof kFormatLoop, {kFormatCall}) ||
        !matchesAt(image, i + kFormatNextAt, kFormatNext, sizeof kFormatNext))
        return false;
    const uint32_t emit = callTarget(image, i + kFormatCall);
    return matchesWithOperands(image, emit, kEmit, sizeof kEmit, operands, {kEmitCall}) &&
           isPutCharAt(image, callTarget(image, emit + kEmitCall));
}

}  // namespace loop_patterns
}  // namespace vpc
