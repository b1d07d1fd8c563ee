// The program's hottest loops, run natively: the fill and compare of the
// test pattern, nearly all the instructions of a test cycle, and the
// placement check of its image before it moves. The emulator pays dearly
// for each store, so where the image holds them as the DOS build assembles
// them, whole iterations run here: every access in its order and through
// the same path the emulator would take (faults, parity, checked pages),
// the registers, flags and stack slots they leave, and their instruction
// count, so time, slices and interrupts fall exactly as when emulated.
// Anything unusual (the loop's end and a mismatch's way out excepted; a
// word on the loop's own data or code, a page the map must see, a slice
// too short for an iteration) is left to the emulator.
#include <algorithm>
#include <array>
#include <initializer_list>
#include <iterator>

#include "src/machine/pattern_chain.h"
#include "vpc/common/image_checks.h"
#include "vpc/cpu/processor_engine.h"

// Where the loops' code addresses the program's data: from the built
// program's link, so that a change elsewhere in the program moves them
// along. A build without its own MEMSIFT.COM keeps the last one's.
#ifdef MEMSIFT_HAVE_COM_LAYOUT
#include "memsift_com_layout.h"
#else
#define MEMSIFT_COM_CHECK_END 0xa8b6
#define MEMSIFT_COM_EMITTED 0xb580
#define MEMSIFT_COM_BENCHMARK_SINK 0xb588
#define MEMSIFT_COM_BENCHMARK_COUNTER 0xb58a
#define MEMSIFT_COM_BENCHMARK_OPERAND 0xa8b4
#define MEMSIFT_COM_BSS_START 0xaea0
#define MEMSIFT_COM_BSS_END 0xb58c
#define MEMSIFT_COM_IMAGE_CHECK_RESULT 0xb4c0
#endif

namespace vpc {

#if MEMSIFT_HAVE_UNICORN

using namespace processor_engine;

namespace {

// The two bytes of a 16-bit address in an instruction, low first.
#define MEMSIFT_LE16(v) uint8_t((v)&0xFF), uint8_t(((v) >> 8) & 0xFF)
constexpr uint16_t kCheckEnd16 = MEMSIFT_COM_CHECK_END;
constexpr uint16_t kCounter = MEMSIFT_COM_BENCHMARK_COUNTER, kSink = MEMSIFT_COM_BENCHMARK_SINK,
                   kOperand = MEMSIFT_COM_BENCHMARK_OPERAND;
constexpr uint16_t kBssStart = MEMSIFT_COM_BSS_START, kBssEnd = MEMSIFT_COM_BSS_END;
constexpr uint16_t kCheckResult = MEMSIFT_COM_IMAGE_CHECK_RESULT;  // machine::ImageCheckBlock

// machine::fillPattern's loop from its head to its JMP back:
//   MOV BX,[EBP-0Eh]; LEA EBX,[EBX+ECX*2]; CMP CX,[EDX+4]; JAE out;
//   MOV SI,[EDX+8]; XOR ESI,EAX; MOV DI,[EDX]; MOV FS,DI; MOV FS:[BX],SI;
//   IMUL AX,AX,0E5Dh; ROL AX,1; INC ECX; JMP head
constexpr uint8_t kFillLoop[] = {0x67, 0x8B, 0x5D, 0xF2, 0x67, 0x66, 0x8D, 0x1C, 0x4B, 0x67,
                                 0x3B, 0x4A, 0x04, 0x73, 0x19, 0x67, 0x8B, 0x72, 0x08, 0x66,
                                 0x31, 0xC6, 0x67, 0x8B, 0x3A, 0x8E, 0xE7, 0x64, 0x89, 0x37,
                                 0x69, 0xC0, 0x5D, 0x0E, 0xD1, 0xC0, 0x66, 0x41, 0xEB, 0xD8};
constexpr uint64_t kFillInstructions = 13;

// machine::comparePattern's loop:
//   MOV BX,[EBP-12h]; LEA EDX,[EBX+EDI*2]; MOV [EBP-0Eh],DX; CMP DI,[ESI+4];
//   JAE out; MOV DX,[ESI+8]; XOR EDX,EAX; MOV [EBP-10h],DX; MOV DX,[ESI];
//   MOV BX,[EBP-0Eh]; MOV FS,DX; MOV DX,FS:[BX]; MOV EBX,EDX;
//   CMP [EBP-10h],DX; JNE differs; IMUL AX,AX,0E5Dh; ROL AX,1; INC EDI; JMP head
constexpr uint8_t kCompareLoop[] = {
    0x67, 0x8B, 0x5D, 0xEE, 0x67, 0x66, 0x8D, 0x14, 0x7B, 0x67, 0x89, 0x55, 0xF2, 0x67, 0x3B, 0x7E,
    0x04, 0x73, 0x2A, 0x67, 0x8B, 0x56, 0x08, 0x66, 0x31, 0xC2, 0x67, 0x89, 0x55, 0xF0, 0x67, 0x8B,
    0x16, 0x67, 0x8B, 0x5D, 0xF2, 0x8E, 0xE2, 0x64, 0x8B, 0x17, 0x66, 0x89, 0xD3, 0x67, 0x39, 0x55,
    0xF0, 0x75, 0x1E, 0x69, 0xC0, 0x5D, 0x0E, 0xD1, 0xC0, 0x66, 0x47, 0xEB, 0xC3};
constexpr uint64_t kCompareInstructions = 19;
constexpr uint64_t kCompareToDiffers = 15;  // up to and including the JNE taken
constexpr uint32_t kCompareDiffers = 0x51;  // the JNE's target, from the head

// The placement check's loop (placeImage: each word of the image written
// to the target as its complement, then as itself, each read straight
// back), with the calls it makes:
//   PUSH ECX; PUSH ECX; PUSH EBX; PUSH DWORD [EBP-30h]; CALL peekWord;
//   MOV [EBP-2Ch],AX; MOV EDX,EAX; NOT EDX; ADD ESP,0Ch; MOVZX EAX,DX;
//   MOV [EBP-34h],EDX; PUSH EAX; PUSH EBX; PUSH ESI; CALL pokeWord;
//   POP EAX; POP EDX; PUSH EBX; PUSH ESI; CALL peekWord; ADD ESP,10h;
//   MOV EDX,[EBP-34h]; CMP DX,AX; JNE fails; PUSH EAX;
//   MOVZX EAX,WORD [EBP-2Ch]; PUSH EAX; PUSH EBX; PUSH ESI; CALL pokeWord;
//   POP EAX; POP EDX; PUSH EBX; PUSH ESI; CALL peekWord; ADD ESP,10h;
//   CMP [EBP-2Ch],AX; JNE fails2; ADD EBX,2; CMP EBX,0FFFEh; JNE head
constexpr uint8_t kPlaceLoop[] = {
    0x66, 0x51, 0x66, 0x51, 0x66, 0x53, 0x67, 0x66, 0xFF, 0x75, 0xD0, 0x66, 0xE8, 0x5D, 0xF9, 0xFF,
    0xFF, 0x67, 0x89, 0x45, 0xD4, 0x66, 0x89, 0xC2, 0x66, 0xF7, 0xD2, 0x66, 0x83, 0xC4, 0x0C, 0x66,
    0x0F, 0xB7, 0xC2, 0x67, 0x66, 0x89, 0x55, 0xCC, 0x66, 0x50, 0x66, 0x53, 0x66, 0x56, 0x66, 0xE8,
    0x76, 0xF9, 0xFF, 0xFF, 0x66, 0x58, 0x66, 0x5A, 0x66, 0x53, 0x66, 0x56, 0x66, 0xE8, 0x2C, 0xF9,
    0xFF, 0xFF, 0x66, 0x83, 0xC4, 0x10, 0x67, 0x66, 0x8B, 0x55, 0xCC, 0x39, 0xC2, 0x75, 0x6D, 0x66,
    0x50, 0x67, 0x66, 0x0F, 0xB7, 0x45, 0xD4, 0x66, 0x50, 0x66, 0x53, 0x66, 0x56, 0x66, 0xE8, 0x47,
    0xF9, 0xFF, 0xFF, 0x66, 0x58, 0x66, 0x5A, 0x66, 0x53, 0x66, 0x56, 0x66, 0xE8, 0xFD, 0xF8, 0xFF,
    0xFF, 0x66, 0x83, 0xC4, 0x10, 0x67, 0x39, 0x45, 0xD4, 0x75, 0x3C, 0x66, 0x83, 0xC3, 0x02, 0x66,
    0x81, 0xFB, 0xFE, 0xFF, 0x00, 0x00, 0x0F, 0x85, 0x76, 0xFF};
// machine::peekWord: PUSH EBP; MOV EBP,ESP; PUSH EBX; MOV EAX,[EBP+8];
// MOV EBX,[EBP+0Ch]; MOV FS,AX; MOV AX,FS:[BX]; POP EBX; POP EBP; RETD
constexpr uint8_t kPeekWord[] = {0x66, 0x55, 0x66, 0x89, 0xE5, 0x66, 0x53, 0x67, 0x66, 0x8B,
                                 0x45, 0x08, 0x67, 0x66, 0x8B, 0x5D, 0x0C, 0x8E, 0xE0, 0x64,
                                 0x8B, 0x07, 0x66, 0x5B, 0x66, 0x5D, 0x66, 0xC3};
// machine::pokeWord: the same, with MOV EDX,[EBP+10h] and MOV FS:[BX],DX.
constexpr uint8_t kPokeWord[] = {0x66, 0x55, 0x66, 0x89, 0xE5, 0x66, 0x53, 0x67, 0x66, 0x8B, 0x45,
                                 0x08, 0x67, 0x66, 0x8B, 0x55, 0x10, 0x67, 0x66, 0x8B, 0x5D, 0x0C,
                                 0x8E, 0xE0, 0x64, 0x89, 0x17, 0x66, 0x5B, 0x66, 0x5D, 0x66, 0xC3};
// Where the loop calls them, and where each call returns, from the head.
constexpr uint32_t kPlaceCalls[] = {0x0B, 0x2E, 0x3C, 0x5D, 0x6B};
constexpr uint32_t kPlaceReturns[] = {0x11, 0x34, 0x42, 0x63, 0x71};
constexpr uint64_t kPlaceInstructions = 93;
constexpr uint64_t kPlaceToFirstFails = 55;   // up to the first JNE taken
constexpr uint64_t kPlaceToSecondFails = 90;  // up to the second
constexpr uint32_t kPlaceFirstFails = 0xBC, kPlaceSecondFails = 0xB7, kPlaceDone = 0x8A;

// The start-up's speed benchmark (measureBenchmarkTicks), one pass each:
//   MOV AX,[counter]; TEST AX,AX; JE out; MOVSX EAX,[operand];
//   MOVSX EDX,[operand]; MOVSX ESI,[operand]; IMUL EAX,EDX; CDQ; IDIV ESI;
//   ROR AX,1; MOV [sink],AX; MOV AX,[counter]; DEC EAX; MOV [counter],AX;
//   INC ECX; CMP CX,400h; JNE head
constexpr uint8_t kBenchmarkLoop[] = {0xA1,
                                      MEMSIFT_LE16(kCounter),
                                      0x85,
                                      0xC0,
                                      0x74,
                                      0x49,
                                      0x66,
                                      0x0F,
                                      0xBF,
                                      0x06,
                                      MEMSIFT_LE16(kOperand),
                                      0x66,
                                      0x0F,
                                      0xBF,
                                      0x16,
                                      MEMSIFT_LE16(kOperand),
                                      0x66,
                                      0x0F,
                                      0xBF,
                                      0x36,
                                      MEMSIFT_LE16(kOperand),
                                      0x66,
                                      0x0F,
                                      0xAF,
                                      0xC2,
                                      0x66,
                                      0x99,
                                      0x66,
                                      0xF7,
                                      0xFE,
                                      0xD1,
                                      0xC8,
                                      0xA3,
                                      MEMSIFT_LE16(kSink),
                                      0xA1,
                                      MEMSIFT_LE16(kCounter),
                                      0x66,
                                      0x48,
                                      0xA3,
                                      MEMSIFT_LE16(kCounter),
                                      0x66,
                                      0x41,
                                      0x81,
                                      0xF9,
                                      0x00,
                                      0x04,
                                      0x75,
                                      0xC9};
constexpr uint16_t kBenchmarkCounter = kCounter, kBenchmarkSink = kSink, kBenchmarkOperand = kOperand;
constexpr uint64_t kBenchmarkInstructions = 17;
constexpr uint32_t kBenchmarkChunkDone = 0x37;  // after 400h passes: the time is charged

// The image check's loop over the words of a block (image_check):
//   MOV SI,[EDI]; XOR [EBP-30h],SI; XOR ECX,ECX;
//   bits: MOV EBX,EAX; SAR EBX,CL; AND BL,1; JE next; XOR [EBP-1Ch+ECX*2],SI;
//         next: INC ECX; CMP ECX,8; JNE bits
//   ADD EDI,2; CMP EAX,0FFh; JE blockDone; LEA ECX,[EAX+1]; CMP EDI,0A8B6h;
//   JAE imageDone; MOV EAX,ECX; JMP head
constexpr uint8_t kCheckLoop[] = {
    0x67, 0x8B, 0x37, 0x67, 0x31, 0x75, 0xD0, 0x66, 0x31, 0xC9, 0x66,
    0x89, 0xC3, 0x66, 0xD3, 0xFB, 0x80, 0xE3, 0x01, 0x74, 0x05, 0x67,
    0x31, 0x74, 0x4D, 0xE4, 0x66, 0x41, 0x66, 0x83, 0xF9, 0x08, 0x75,
    0xE8, 0x66, 0x83, 0xC7, 0x02, 0x66, 0x3D, 0xFF, 0x00, 0x00, 0x00,
    0x74, 0x13, 0x67, 0x66, 0x8D, 0x48, 0x01, 0x66, 0x81, 0xFF, MEMSIFT_LE16(kCheckEnd16),
    0x00, 0x00, 0x73, 0x0B, 0x66, 0x89, 0xC8, 0xEB, 0xBF};
constexpr uint32_t kCheckEnd = kCheckEnd16;
constexpr uint32_t kCheckBlockDone = 0x41, kCheckImageDone = 0x47;
// Between two blocks, from kCheckBlockDone on: MOV EAX,0FFh; (image done:)
// MOV ESI,[EBP-30h]; MOV [EBP-1Eh],SI; XOR ECX,ECX; XOR ESI,ESI;
//   each check word: MOV BX,[EDX+ECX]; XOR BX,[ECX+EBP-1Eh];
//   MOV [ECX+0B4CCh],BX; OR ESI,EBX; ADD ECX,2; CMP ECX,12h; JNE
// TEST SI,SI; JE next; (the block differs: its report); next: ADD EDX,12h;
// MOV [EBP-34h],EDI; JMP top
constexpr uint8_t kCheckTail[] = {0x66,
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
                                  MEMSIFT_LE16(kCheckResult + 0xC),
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
                                  MEMSIFT_LE16(kCheckResult + 0x2),
                                  0xFF,
                                  0xFF,
                                  0x67,
                                  0x66,
                                  0x8B,
                                  0x75,
                                  0xCC,
                                  0x89,
                                  0x36,
                                  MEMSIFT_LE16(kCheckResult + 0x6),
                                  0xA3,
                                  MEMSIFT_LE16(kCheckResult + 0x8),
                                  0x89,
                                  0x16,
                                  MEMSIFT_LE16(kCheckResult + 0xA),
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
constexpr uint8_t kCheckTop[] = {0x67, 0x66, 0x81, 0x7D, 0xCC, MEMSIFT_LE16(kCheckEnd16),
                                 0x00, 0x00, 0x0F, 0x83, 0xBC, 0x00,
                                 0x67, 0x66, 0x8D, 0x7D, 0xE2, 0x66,
                                 0xB9, 0x12, 0x00, 0x00, 0x00, 0x66,
                                 0x31, 0xC0, 0xF3, 0xAA, 0x67, 0x66,
                                 0x8B, 0x7D, 0xCC, 0x66, 0xB8, 0x01,
                                 0x00, 0x00, 0x00, 0x67, 0xC7, 0x45,
                                 0xD0, 0x00, 0x00};
constexpr uint32_t kCheckDifferences = kCheckResult + 0xC;  // where the program keeps a block's differences
constexpr uint32_t kCheckDiffers = 0x77,
                   kCheckTopDone = 0x9B;  // from the head: the block's report; past the image
// From kCheckBlockDone to the head again (one fewer from kCheckImageDone):
// the nine check words at 7 each, REP STOSB's 18 stores at one count each
// and one for its end.
constexpr uint64_t kCheckTailToHead = 100, kCheckTailToDiffers = 70, kCheckTailToImageDone = 75;

// The start-up's wait for the timer's next tick (measureBenchmarkTicks):
//   CALL biosTickCount; MOV EBX,EAX; DEC ESI; JE tries; CMP AX,[EBP-1Ah];
//   JE head
constexpr uint8_t kTickWaitLoop[] = {0x66, 0xE8, 0x00, 0x00, 0x00, 0x00, 0x66, 0x89, 0xC3, 0x66,
                                     0x4E, 0x74, 0x08, 0x67, 0x3B, 0x45, 0xE6, 0x74, 0xED};
constexpr uint32_t kTickWaitCall = 0;  // its displacement: any
// machine::biosTickCount: XOR EAX,EAX; INT 1Ah; SHL ECX,10h; MOVZX EDX,DX;
// MOV EAX,ECX; OR EAX,EDX; RETD
constexpr uint8_t kTickCount[] = {0x66, 0x31, 0xC0, 0xCD, 0x1A, 0x66, 0xC1, 0xE1, 0x10, 0x66, 0x0F,
                                  0xB7, 0xD2, 0x66, 0x89, 0xC8, 0x66, 0x09, 0xD0, 0x66, 0xC3};
constexpr uint64_t kTickWaitInstructions = 13;
constexpr uint64_t kTickWaitToTriesOut = 11;                        // up to the JE taken when ESI runs out
constexpr uint32_t kTickWaitTriesOut = 0x15, kTickWaitEdge = 0x13;  // the JE's target; past the last JE
constexpr uint16_t kTickWaitBefore = 0x1A;                          // [EBP-1Ah]: the count it started from

// putString's loop, each character through putChar and biosTeletype:
//   MOVZX EAX,BYTE [EBX]; TEST AL,AL; JE out; INC EBX; SUB ESP,0Ch;
//   PUSH EAX; CALL putChar; ADD ESP,10h; JMP head
constexpr uint8_t kTextLoop[] = {0x67, 0x66, 0x0F, 0xB6, 0x03, 0x84, 0xC0, 0x74, 0x14, 0x66,
                                 0x43, 0x66, 0x83, 0xEC, 0x0C, 0x66, 0x50, 0x66, 0xE8, 0x00,
                                 0x00, 0x00, 0x00, 0x66, 0x83, 0xC4, 0x10, 0xEB, 0xE3};
constexpr uint32_t kTextCall = 0x11, kTextReturn = 0x17, kTextDone = 0x1D;
// putChar: PUSH EBP; MOV EBP,ESP; PUSH EBX; PUSH ECX; MOV EBX,[EBP+8];
// CMP BL,0Ah; JNE plain; (the newline's CR); plain: PUSH EAX; PUSH 7;
// PUSH 0; MOVZX EBX,BL; PUSH EBX; CALL biosTeletype; ADD ESP,10h;
// MOV EBX,[EBP-4]; LEAVE; RETD
constexpr uint8_t kPutChar[] = {0x66, 0x55, 0x66, 0x89, 0xE5, 0x66, 0x53, 0x66, 0x51, 0x67, 0x66, 0x8B, 0x5D,
                                0x08, 0x80, 0xFB, 0x0A, 0x75, 0x15, 0x66, 0x52, 0x66, 0x6A, 0x07, 0x66, 0x6A,
                                0x00, 0x66, 0x6A, 0x0D, 0x66, 0xE8, 0x00, 0x00, 0x00, 0x00, 0x66, 0x83, 0xC4,
                                0x10, 0x66, 0x50, 0x66, 0x6A, 0x07, 0x66, 0x6A, 0x00, 0x66, 0x0F, 0xB6, 0xDB,
                                0x66, 0x53, 0x66, 0xE8, 0x00, 0x00, 0x00, 0x00, 0x66, 0x83, 0xC4, 0x10, 0x67,
                                0x66, 0x8B, 0x5D, 0xFC, 0x66, 0xC9, 0x66, 0xC3};
constexpr uint32_t kPutCharCalls[] = {0x1E, 0x36};
constexpr uint32_t kPutCharReturn = 0x3C;  // after the plain character's call
// machine::biosTeletype: PUSH EBP; MOV EBP,ESP; PUSH EDI; PUSH ESI; PUSH EBX;
// MOVZX EAX,BYTE [EBP+8]; OR AH,0Eh; MOVZX EDX,BYTE [EBP+0Ch]; SHL EDX,8;
// MOVZX EBX,BYTE [EBP+10h]; OR EBX,EDX; PUSH BP; INT 10h; POP BP; POP EBX;
// POP ESI; POP EDI; POP EBP; RETD
constexpr uint8_t kTeletype[] = {0x66, 0x55, 0x66, 0x89, 0xE5, 0x66, 0x57, 0x66, 0x56, 0x66, 0x53,
                                 0x67, 0x66, 0x0F, 0xB6, 0x45, 0x08, 0x80, 0xCC, 0x0E, 0x67, 0x66,
                                 0x0F, 0xB6, 0x55, 0x0C, 0x66, 0xC1, 0xE2, 0x08, 0x67, 0x66, 0x0F,
                                 0xB6, 0x5D, 0x10, 0x66, 0x09, 0xD3, 0x55, 0xCD, 0x10, 0x5D, 0x66,
                                 0x5B, 0x66, 0x5E, 0x66, 0x5F, 0x66, 0x5D, 0x66, 0xC3};
constexpr uint64_t kTextInstructions = 45;  // one character that is not a newline
constexpr uint64_t kTextToDone = 3;         // the JE taken at the string's end

// screenVprintf's loop over its format, each plain character through emit:
//   MOV EAX,[EBP+8]; MOVSX EAX,BYTE [EAX]; TEST AL,AL; JE done; CMP AL,'%';
//   JE spec; CALL emit; MOV EDI,[EBP+8]; JMP next
// and at next: LEA EAX,[EDI+1]; MOV [EBP+8],EAX; JMP head
constexpr uint8_t kFormatLoop[] = {0x67, 0x66, 0x8B, 0x45, 0x08, 0x67, 0x66, 0x0F, 0xBE, 0x00, 0x84, 0xC0,
                                   0x0F, 0x84, 0x86, 0x06, 0x3C, 0x25, 0x74, 0x0E, 0x66, 0xE8, 0x00, 0x00,
                                   0x00, 0x00, 0x67, 0x66, 0x8B, 0x7D, 0x08, 0xE9, 0x67, 0x06};
constexpr uint8_t kFormatNext[] = {0x67, 0x66, 0x8D, 0x47, 0x01, 0x67, 0x66,
                                   0x89, 0x45, 0x08, 0xE9, 0x6A, 0xF9};
constexpr uint32_t kFormatCall = 0x14, kFormatReturn = 0x1A, kFormatSpec = 0x22, kFormatNextAt = 0x689;
constexpr uint32_t kFormatDone = 0x696;
// emit: PUSH EBP; MOV EBP,ESP; SUB ESP,14h; INC WORD [emitted];
// MOVZX EAX,AL; PUSH EAX; CALL putChar; ADD ESP,10h; LEAVE; RETD
constexpr uint8_t kEmit[] = {
    0x66, 0x55, 0x66, 0x89, 0xE5, 0x66, 0x83, 0xEC, 0x14, 0xFF, 0x06, MEMSIFT_LE16(MEMSIFT_COM_EMITTED),
    0x66, 0x0F, 0xB6, 0xC0, 0x66, 0x50, 0x66, 0xE8, 0x00, 0x00, 0x00, 0x00,
    0x66, 0x83, 0xC4, 0x10, 0x66, 0xC9, 0x66, 0xC3};
constexpr uint32_t kEmitCall = 0x13, kEmitReturn = 0x19;
constexpr uint16_t kEmitted = MEMSIFT_COM_EMITTED;  // emit's count of characters
constexpr uint64_t kFormatInstructions = 58;        // one plain character that is not a newline
constexpr uint64_t kFormatToDone = 4, kFormatToSpec = 6;
// putChar for a character that is not a newline, from its first
// instruction to its RETD: 17 of putChar's, 19 of biosTeletype's; 26 of
// them up to and including the INT.
constexpr uint64_t kPutCharInstructions = 36, kPutCharToInt = 26;
constexpr uint32_t kPutCharStack = 50;  // below its return address
// putString's seven up to its CALL and two after; screenVprintf's and
// emit's fourteen and eight.
static_assert(kTextInstructions == 7 + kPutCharInstructions + 2);
static_assert(kFormatInstructions == 14 + kPutCharInstructions + 8);

// The start's clearing of the program's zero-initialised data, its REP
// STOSB the head: CLD; MOVZX ESP,SP; MOV DI,start; MOV CX,end; SUB CX,DI;
// XOR AL,AL; REP STOSB
constexpr uint8_t kClearData[] = {
    0xFC, 0x66, 0x0F, 0xB7, 0xE4, 0xBF, MEMSIFT_LE16(kBssStart), 0xB9, MEMSIFT_LE16(kBssEnd),
    0x29, 0xF9, 0x30, 0xC0, 0xF3, 0xAA};
constexpr uint32_t kClearStore = 15;  // the REP STOSB, from the CLD

// Translations may cover code up to a page around the loop's own bytes;
// a test word there is left to the emulator.
constexpr uint32_t kLoopMargin = 0x100;

constexpr uint16_t kFlagParity = 0x0004, kFlagAdjust = 0x0010, kFlagSign = 0x0080, kFlagOverflow = 0x0800;
constexpr uint16_t kFlagDirection = 0x0400;
constexpr uint16_t kArithmeticFlags =
    kFlagCarry | kFlagParity | kFlagAdjust | kFlagZero | kFlagSign | kFlagOverflow;

uint16_t parityFlag(uint32_t result) {
    return (__builtin_popcount(result & 0xFF) & 1) == 0 ? kFlagParity : 0;
}

// The flags an iteration ends with: INC's on the counter, ROL's carry.
uint16_t flagsAfterIteration(uint16_t flags, uint32_t counter, uint16_t rotated) {
    uint16_t f = uint16_t(flags & ~kArithmeticFlags);
    f |= (rotated & 1) ? kFlagCarry : 0;
    f |= parityFlag(counter);
    f |= (counter & 0xF) == 0 ? kFlagAdjust : 0;
    f |= counter == 0 ? kFlagZero : 0;
    f |= (counter & 0x80000000u) ? kFlagSign : 0;
    f |= counter == 0x80000000u ? kFlagOverflow : 0;
    return f;
}

// CMP a,b on words, or on doublewords.
template <typename Value>
uint16_t flagsAfterCompare(uint16_t flags, Value a, Value b) {
    constexpr Value kSign = Value(Value(1) << (8 * sizeof(Value) - 1));
    const Value r = Value(a - b);
    uint16_t f = uint16_t(flags & ~kArithmeticFlags);
    f |= a < b ? kFlagCarry : 0;
    f |= parityFlag(r);
    f |= ((a ^ b ^ r) & 0x10) ? kFlagAdjust : 0;
    f |= r == 0 ? kFlagZero : 0;
    f |= (r & kSign) ? kFlagSign : 0;
    f |= ((a ^ b) & (a ^ r) & kSign) ? kFlagOverflow : 0;
    return f;
}

// ADD a,b on doublewords.
uint16_t flagsAfterAdd(uint16_t flags, uint32_t a, uint32_t b) {
    const uint32_t r = a + b;
    uint16_t f = uint16_t(flags & ~kArithmeticFlags);
    f |= r < a ? kFlagCarry : 0;
    f |= parityFlag(r);
    f |= ((a ^ b ^ r) & 0x10) ? kFlagAdjust : 0;
    f |= r == 0 ? kFlagZero : 0;
    f |= (r & 0x80000000u) ? kFlagSign : 0;
    f |= (~(a ^ b) & (a ^ r) & 0x80000000u) ? kFlagOverflow : 0;
    return f;
}

// The flags of AND, OR, XOR and TEST: the carry, overflow and adjust clear.
template <typename Value>
uint16_t flagsAfterLogic(uint16_t flags, Value r) {
    constexpr Value kSign = Value(Value(1) << (8 * sizeof(Value) - 1));
    return uint16_t((flags & ~kArithmeticFlags) | parityFlag(r) | (r == 0 ? kFlagZero : 0) |
                    ((r & kSign) ? kFlagSign : 0));
}

uint32_t withLowWord(uint32_t register32, uint16_t low) {
    return (register32 & 0xFFFF0000u) | low;
}

// Little-endian words and doublewords in host bytes.
uint16_t load16(const uint8_t* p) {
    return uint16_t(p[0] | (p[1] << 8));
}
uint32_t load32(const uint8_t* p) {
    return uint32_t(load16(p)) | (uint32_t(load16(p + 2)) << 16);
}
void store16(uint8_t* p, uint16_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
void store32(uint8_t* p, uint32_t v) {
    store16(p, uint16_t(v));
    store16(p + 2, uint16_t(v >> 16));
}

// The first two bytes first: the search tries every offset of the image.
bool matchesAt(const uint8_t* image, uint32_t at, const uint8_t* pattern, uint32_t length) {
    return at + length <= 0x10000 && image[at] == pattern[0] && image[at + 1] == pattern[1] &&
           std::equal(pattern, pattern + length, image + at);
}

// Where a CALL rel32 at `at` (in a 64 KB image) goes.
uint32_t callTarget(const uint8_t* image, uint32_t at) {
    return uint16_t(at + 6 + (image[at + 2] | (image[at + 3] << 8)));
}

// pattern at `at`, but for the CALL displacements at the given offsets.
bool matchesWithCallsAt(const uint8_t* image, uint32_t at, const uint8_t* pattern, uint32_t length,
                        std::initializer_list<uint32_t> calls) {
    if (at + length > 0x10000 || image[at] != pattern[0] || image[at + 1] != pattern[1])
        return false;
    for (uint32_t i = 0; i < length; ++i) {
        const bool displacement = std::any_of(calls.begin(), calls.end(),
                                              [i](uint32_t call) { return i >= call + 2 && i < call + 6; });
        if (!displacement && image[at + i] != pattern[i])
            return false;
    }
    return true;
}

bool isPutCharAt(const uint8_t* image, uint32_t putChar);

bool isTextLoopAt(const uint8_t* image, uint32_t i) {
    return matchesWithCallsAt(image, i, kTextLoop, sizeof kTextLoop, {kTextCall}) &&
           isPutCharAt(image, callTarget(image, i + kTextCall));
}

// putChar and the biosTeletype it calls, both from putChar's address.
bool isPutCharAt(const uint8_t* image, uint32_t putChar) {
    if (!matchesWithCallsAt(image, putChar, kPutChar, sizeof kPutChar, {kPutCharCalls[0], kPutCharCalls[1]}))
        return false;
    const uint32_t teletype = callTarget(image, putChar + kPutCharCalls[1]);
    return callTarget(image, putChar + kPutCharCalls[0]) == teletype &&
           matchesAt(image, teletype, kTeletype, sizeof kTeletype);
}

bool isFormatLoopAt(const uint8_t* image, uint32_t i) {
    if (!matchesWithCallsAt(image, i, kFormatLoop, sizeof kFormatLoop, {kFormatCall}) ||
        !matchesAt(image, i + kFormatNextAt, kFormatNext, sizeof kFormatNext))
        return false;
    const uint32_t emit = callTarget(image, i + kFormatCall);
    return matchesWithCallsAt(image, emit, kEmit, sizeof kEmit, {kEmitCall}) &&
           isPutCharAt(image, callTarget(image, emit + kEmitCall));
}

bool isTickWaitAt(const uint8_t* image, uint32_t i) {
    if (!matchesAt(image, i, kTickWaitLoop, 2) ||
        !matchesAt(image, i + 6, kTickWaitLoop + 6, sizeof kTickWaitLoop - 6))
        return false;
    const uint32_t target = callTarget(image, i + kTickWaitCall);
    return target + sizeof kTickCount <= 0x10000 && matchesAt(image, target, kTickCount, sizeof kTickCount);
}

}  // namespace

// The first two bytes of every loop's pattern: most offsets of an image
// start none of them.
constexpr uint8_t kPatternStarts[][2] = {
    {kFillLoop[0], kFillLoop[1]},   {kCompareLoop[0], kCompareLoop[1]},
    {kPlaceLoop[0], kPlaceLoop[1]}, {kBenchmarkLoop[0], kBenchmarkLoop[1]},
    {kCheckLoop[0], kCheckLoop[1]}, {kTickWaitLoop[0], kTickWaitLoop[1]},
    {kTextLoop[0], kTextLoop[1]},   {kFormatLoop[0], kFormatLoop[1]},
    {kClearData[0], kClearData[1]}};

bool startsAPattern(const uint8_t* at) {
    for (const auto& start : kPatternStarts) {
        if (at[0] == start[0] && at[1] == start[1])
            return true;
    }
    return false;
}

NativeLoops findNativeLoops(const uint8_t* image) {
    NativeLoops found;
    std::array<bool, 256> firstBytes{};
    for (const auto& start : kPatternStarts)
        firstBytes[start[0]] = true;
    for (uint32_t i = 0x100; i + sizeof kCompareLoop < 0x10000; ++i) {
        if (!firstBytes[image[i]] || !startsAPattern(image + i))
            continue;
        if (!found.fill && matchesAt(image, i, kFillLoop, sizeof kFillLoop))
            found.fill = uint16_t(i);
        if (!found.compare && matchesAt(image, i, kCompareLoop, sizeof kCompareLoop))
            found.compare = uint16_t(i);
        if (!found.place && i + sizeof kPlaceLoop <= 0x10000 &&
            matchesWithCallsAt(
                image, i, kPlaceLoop, sizeof kPlaceLoop,
                {kPlaceCalls[0], kPlaceCalls[1], kPlaceCalls[2], kPlaceCalls[3], kPlaceCalls[4]}) &&
            std::all_of(std::begin(kPlaceCalls), std::end(kPlaceCalls), [&](uint32_t call) {
                // The call's target, as its displacement gives it.
                const uint32_t next = i + call + 6;
                const uint32_t target = uint16_t(next + (image[i + call + 2] | (image[i + call + 3] << 8)));
                const bool peek = call == kPlaceCalls[0] || call == kPlaceCalls[2] || call == kPlaceCalls[4];
                return peek ? target + sizeof kPeekWord <= 0x10000 &&
                                  matchesAt(image, target, kPeekWord, sizeof kPeekWord)
                            : target + sizeof kPokeWord <= 0x10000 &&
                                  matchesAt(image, target, kPokeWord, sizeof kPokeWord);
            }))
            found.place = uint16_t(i);
        if (!found.benchmark && i + sizeof kBenchmarkLoop <= 0x10000 &&
            matchesAt(image, i, kBenchmarkLoop, sizeof kBenchmarkLoop))
            found.benchmark = uint16_t(i);
        if (!found.check && matchesAt(image, i, kCheckLoop, sizeof kCheckLoop)) {
            found.check = uint16_t(i);
            if (i >= sizeof kCheckTop &&
                matchesAt(image, i - sizeof kCheckTop, kCheckTop, sizeof kCheckTop) &&
                matchesAt(image, i + kCheckBlockDone, kCheckTail, sizeof kCheckTail))
                found.checkBlocks = uint16_t(i);
        }
        if (!found.tickWait && isTickWaitAt(image, i))
            found.tickWait = uint16_t(i);
        if (!found.text && isTextLoopAt(image, i))
            found.text = uint16_t(i);
        if (!found.format && isFormatLoopAt(image, i))
            found.format = uint16_t(i);
        if (!found.clear && matchesAt(image, i, kClearData, sizeof kClearData))
            found.clear = uint16_t(i + kClearStore);
    }
    return found;
}

void EmulatedProcessor::Engine::markNativeLoops(uint16_t segment) {
    for (const NativeLoop& loop : nativeLoops()) {
        if (*loop.head)
            mark(*loop.head, false);
        *loop.head = 0;
    }
    if (pc.everyInstructionEmulated())
        return;
    const uint32_t base = linearOf(segment, 0);
    if (base + 0x10000 > kAddressSpace)
        return;
    const NativeLoops found = findNativeLoops(pc.memory().hostBytes() + base);
    const auto at = [base](uint16_t offset) { return offset ? base + offset : 0u; };
    fillLoop = at(found.fill);
    compareLoop = at(found.compare);
    placeLoop = at(found.place);
    benchmarkLoop = at(found.benchmark);
    checkLoop = at(found.check);
    checkBlocks = found.checkBlocks != 0 && found.checkBlocks == found.check;
    tickWaitLoop = at(found.tickWait);
    textLoop = at(found.text);
    formatLoop = at(found.format);
    clearLoop = at(found.clear);
    for (const NativeLoop& loop : nativeLoops()) {
        if (*loop.head)
            mark(*loop.head, true);
    }
}

std::array<EmulatedProcessor::Engine::NativeLoop, kNativeLoopCount> EmulatedProcessor::Engine::nativeLoops() {
    return {{{&fillLoop, sizeof kFillLoop, &Engine::runFillLoop},
             {&compareLoop, sizeof kCompareLoop, &Engine::runCompareLoop},
             {&placeLoop, sizeof kPlaceLoop, &Engine::runPlaceLoop},
             {&benchmarkLoop, sizeof kBenchmarkLoop, &Engine::runBenchmarkLoop},
             {&checkLoop, sizeof kCheckLoop, &Engine::runCheckLoop},
             {&tickWaitLoop, sizeof kTickWaitLoop, &Engine::runTickWaitLoop},
             {&textLoop, sizeof kTextLoop, &Engine::runTextLoop},
             {&formatLoop, sizeof kFormatLoop, &Engine::runFormatLoop},
             {&clearLoop, 2, &Engine::runClearLoop}}};
}

bool EmulatedProcessor::Engine::runNativeLoop(uint32_t head) {
    if (nativeOff)
        return false;
    const std::array<NativeLoop, kNativeLoopCount> loops = nativeLoops();
    for (const NativeLoop& loop : loops) {
        if (*loop.head != head || head == 0)
            continue;
        // The loop's own bytes as the processor fetches them: the emulator's
        // check of faulty code stays in charge where a fault sits there.
        if (watchedWithin(head, loop.length))
            return false;
        // The head counted already; an iteration that runs here counts all
        // its instructions, and the emulator counts the head again when it
        // goes on.
        --executed;
        const int index = int(&loop - loops.data());
        const bool check = loopCheck && loopCheck->loops[index].checked < loopCheck->runsPerLoop;
        MachineState before;
        std::function<void()> backToMoment;
        if (check) {
            before = machineState();
            backToMoment = pc.keepMoment();
        }
        const bool ran = (this->*loop.run)(head);
        if (!ran)
            ++executed;
        else if (check)
            pendingCheck = PendingCheck{index,           head, uint32_t(resumeAt), executed - before.executed,
                                        std::move(before), std::move(backToMoment)};
        return ran;
    }
    return false;
}

// The loop's data (its stack slots, the span it reads) as ordinary RAM the
// emulator reads and writes without a hook.
bool EmulatedProcessor::Engine::plainData(uint32_t linear, uint32_t bytes) const {
    if (linear + bytes > kAddressSpace || watchedWithin(linear, bytes))
        return false;
    for (uint32_t page = linear >> 12; page <= (linear + bytes - 1) >> 12; ++page) {
        const PageBytes& p = pageBytes[page];
        if (p.bytes != pc.memory().hostBytes() + page * kPage || !p.writable || ranCode[page])
            return false;
    }
    return true;
}

EmulatedProcessor::Engine::WordAccess EmulatedProcessor::Engine::wordAccess(uint32_t linear, bool write,
                                                                            uint32_t head, uint32_t dataLow,
                                                                            uint32_t dataHigh) const {
    if (linear + 2 > kAddressSpace || (linear & (kPage - 1)) == kPage - 1)
        return WordAccess::emulated;  // split or wrapping
    if (linear + 2 > dataLow && linear < dataHigh)
        return WordAccess::emulated;  // the loop's own data
    if (linear + kLoopMargin >= head && linear < head + kLoopMargin)
        return WordAccess::emulated;  // the loop's own code
    const PageBytes& p = pageBytes[linear >> 12];
    const bool watched = watchedWithin(linear, 2);
    if (!p.bytes)
        return watched ? WordAccess::emulated : WordAccess::checked;
    if (write && !p.writable)
        return WordAccess::emulated;  // the emulator refuses it
    if (write && (pc.memory().modelledPage(linear) || pc.memory().modelledPage(linear + 1)))
        return WordAccess::emulated;  // the cell model must see the store
    if (watched && !write)
        return p.bytes == pc.memory().hostBytes() + (linear & ~(kPage - 1)) ? WordAccess::watched
                                                                            : WordAccess::emulated;
    return WordAccess::plain;
}

void EmulatedProcessor::Engine::dropTranslationsLater(uint32_t linear) {
    if (!ranCode[linear >> 12])
        return;
    staleLow = std::min<uint64_t>(staleLow > staleHigh ? linear : staleLow, linear);
    staleHigh = std::max<uint64_t>(staleHigh, linear + 1);
}

// A word's read and write through the path the emulator's own would take.
uint16_t EmulatedProcessor::Engine::readWord(uint32_t linear, WordAccess access) {
    if (access == WordAccess::checked)
        return uint16_t(pc.memory().checkedRead(linear, 2));
    if (access == WordAccess::watched) {
        uint8_t values[2];
        pc.memory().processorRead(linear, values, 2);
        return load16(values);
    }
    return load16(pageBytes[linear >> 12].bytes + (linear & (kPage - 1)));
}

void EmulatedProcessor::Engine::writeWord(uint32_t linear, WordAccess access, uint16_t value) {
    if (access == WordAccess::checked) {
        pc.memory().checkedWrite(linear, 2, value);
        return;
    }
    store16(pageBytes[linear >> 12].bytes + (linear & (kPage - 1)), value);
    dropTranslationsLater(linear);
}

bool EmulatedProcessor::Engine::runFillLoop(uint32_t head) {
    const uint32_t ebp = reg32(UC_X86_REG_EBP), edx = reg32(UC_X86_REG_EDX);
    if (ebp < 0x0E || ebp > 0xFFFF || edx > 0xFFFF - 10)
        return false;
    const uint32_t slot = linearOf(reg(UC_X86_REG_SS), uint16_t(ebp - 0x0E));
    const uint32_t span = linearOf(reg(UC_X86_REG_DS), uint16_t(edx));
    if (!plainData(slot, 2) || !plainData(span, 10))
        return false;
    const uint8_t* host = pc.memory().hostBytes();
    const uint16_t offset = load16(host + slot), segment = load16(host + span),
                   words = load16(host + span + 4), complement = load16(host + span + 8);
    const uint32_t dataLow = std::min(slot, span), dataHigh = std::max(slot + 2, span + 10);

    uint32_t eax = reg32(UC_X86_REG_EAX), ebx = reg32(UC_X86_REG_EBX), ecx = reg32(UC_X86_REG_ECX);
    uint32_t esi = reg32(UC_X86_REG_ESI), edi = reg32(UC_X86_REG_EDI);
    const uint64_t budget = limit - executed;
    uint64_t iterations = 0;
    while ((iterations + 1) * kFillInstructions <= budget && uint16_t(ecx) < words) {
        const uint32_t pointer = withLowWord(ebx, offset) + 2 * ecx;
        const uint32_t target = linearOf(segment, uint16_t(pointer));
        const WordAccess access = wordAccess(target, true, head, dataLow, dataHigh);
        if (access == WordAccess::emulated)
            break;
        ebx = pointer;
        esi = withLowWord(esi, complement) ^ eax;
        edi = withLowWord(edi, segment);
        writeWord(target, access, uint16_t(esi));
        eax = withLowWord(eax, nextPatternWord(uint16_t(eax)));
        ++ecx;
        ++iterations;
    }
    if (iterations == 0)
        return false;
    executed += iterations * kFillInstructions;
    setReg32(UC_X86_REG_EAX, eax);
    setReg32(UC_X86_REG_EBX, ebx);
    setReg32(UC_X86_REG_ECX, ecx);
    setReg32(UC_X86_REG_ESI, esi);
    setReg32(UC_X86_REG_EDI, edi);
    setReg(UC_X86_REG_FS, segment);
    setReg(UC_X86_REG_EFLAGS, flagsAfterIteration(reg(UC_X86_REG_EFLAGS), ecx, uint16_t(eax)));
    sliceGoesOn = true;
    resumeFrom(head);
    return true;
}

bool EmulatedProcessor::Engine::runCompareLoop(uint32_t head) {
    const uint32_t ebp = reg32(UC_X86_REG_EBP), esi = reg32(UC_X86_REG_ESI);
    if (ebp < 0x12 || ebp > 0xFFFF || esi > 0xFFFF - 10)
        return false;
    // Its stack slots: the offset at [EBP-12h], the pointer at [EBP-0Eh],
    // the expected word at [EBP-10h].
    const uint32_t slots = linearOf(reg(UC_X86_REG_SS), uint16_t(ebp - 0x12));
    const uint32_t span = linearOf(reg(UC_X86_REG_DS), uint16_t(esi));
    if (!plainData(slots, 6) || !plainData(span, 10))
        return false;
    uint8_t* host = pc.memory().hostBytes();
    const uint16_t offset = load16(host + slots), segment = load16(host + span),
                   words = load16(host + span + 4), complement = load16(host + span + 8);
    const uint32_t dataLow = std::min(slots, span), dataHigh = std::max(slots + 6, span + 10);

    uint32_t eax = reg32(UC_X86_REG_EAX), ebx = reg32(UC_X86_REG_EBX), edx = reg32(UC_X86_REG_EDX);
    uint32_t edi = reg32(UC_X86_REG_EDI);
    uint16_t pointerSlot = 0, expectedSlot = 0;
    const uint16_t flags = reg(UC_X86_REG_EFLAGS);
    uint16_t flagsOut = flags;
    const uint64_t budget = limit - executed;
    uint64_t iterations = 0;
    bool differs = false;
    while ((iterations + 1) * kCompareInstructions <= budget && uint16_t(edi) < words) {
        const uint32_t pointer = withLowWord(ebx, offset) + 2 * edi;
        const uint16_t expected = uint16_t(withLowWord(pointer, complement) ^ eax);
        const uint32_t target = linearOf(segment, uint16_t(pointer));
        const WordAccess access = wordAccess(target, false, head, dataLow, dataHigh);
        if (access == WordAccess::emulated)
            break;
        const uint16_t found = readWord(target, access);
        pointerSlot = uint16_t(pointer);
        expectedSlot = expected;
        edx = withLowWord((withLowWord(pointer, complement) ^ eax) & 0xFFFF0000u, found);
        ebx = edx;
        if (found != expected) {
            differs = true;
            flagsOut = flagsAfterCompare<uint16_t>(flags, expected, found);
            break;
        }
        eax = withLowWord(eax, nextPatternWord(uint16_t(eax)));
        ++edi;
        ++iterations;
        flagsOut = flagsAfterIteration(flags, edi, uint16_t(eax));
    }
    if (iterations == 0 && !differs)
        return false;
    executed += iterations * kCompareInstructions + (differs ? kCompareToDiffers : 0);
    store16(host + slots + 4, pointerSlot);
    store16(host + slots + 2, expectedSlot);
    setReg32(UC_X86_REG_EAX, eax);
    setReg32(UC_X86_REG_EBX, ebx);
    setReg32(UC_X86_REG_EDX, edx);
    setReg32(UC_X86_REG_EDI, edi);
    setReg(UC_X86_REG_FS, segment);
    setReg(UC_X86_REG_EFLAGS, flagsOut);
    sliceGoesOn = true;
    resumeFrom(differs ? head + kCompareDiffers : head);
    return true;
}

bool EmulatedProcessor::Engine::runPlaceLoop(uint32_t head) {
    // The called functions' bytes, too: a fault there is the emulator's.
    const uint16_t cs = reg(UC_X86_REG_CS);
    const uint32_t esp = reg32(UC_X86_REG_ESP), ebp = reg32(UC_X86_REG_EBP);
    if (esp < 0x40 || esp > 0xFFFF || ebp < 0x40 || ebp > 0xFFFF)
        return false;
    const uint16_t headIp = uint16_t(head - uint32_t(cs) * 16);
    for (uint32_t call : kPlaceCalls) {
        const uint32_t target = linearOf(cs, uint16_t(headIp + call + 6 +
                                                      (pc.memory().hostBytes()[head + call + 2] |
                                                       (pc.memory().hostBytes()[head + call + 3] << 8))));
        if (watchedWithin(target, sizeof kPokeWord))
            return false;
    }
    // Its data: the frames the calls push below ESP, its locals below EBP.
    const uint16_t ss = reg(UC_X86_REG_SS);
    const uint32_t frameLow = std::min(esp - 28, ebp - 0x34), frameHigh = std::max(esp, ebp - 0x2A);
    const uint32_t dataLow = linearOf(ss, uint16_t(frameLow)), dataHigh = dataLow + (frameHigh - frameLow);
    if (frameHigh - frameLow > 0x100 || !plainData(dataLow, dataHigh - dataLow))
        return false;
    uint8_t* host = pc.memory().hostBytes();
    const auto at = [&](uint32_t offset) { return host + linearOf(ss, uint16_t(offset)); };
    const uint32_t source32 = load32(at(ebp - 0x30));
    const uint16_t source = uint16_t(source32);

    uint32_t eax = reg32(UC_X86_REG_EAX), ebx = reg32(UC_X86_REG_EBX), edx = reg32(UC_X86_REG_EDX);
    const uint32_t ecx = reg32(UC_X86_REG_ECX), esi = reg32(UC_X86_REG_ESI);
    const uint16_t target = uint16_t(esi);
    const uint16_t flags = reg(UC_X86_REG_EFLAGS);
    uint16_t flagsOut = flags;
    // The stack slots as the last iteration leaves them (offsets below ESP).
    uint32_t slot4 = 0, slot8 = 0, slot20 = 0, slot34 = 0;
    uint16_t slot2C = 0;
    const uint64_t budget = limit - executed;
    uint64_t iterations = 0, extra = 0;
    uint32_t resumeAt = head;
    while ((iterations + 1) * kPlaceInstructions <= budget) {
        const uint16_t offset = uint16_t(ebx);
        if (ebx > 0xFFFC)
            break;
        const uint32_t from = linearOf(source, offset), to = linearOf(target, offset);
        const WordAccess fromAccess = wordAccess(from, false, head, dataLow, dataHigh);
        const WordAccess toWrite = wordAccess(to, true, head, dataLow, dataHigh);
        const WordAccess toRead = wordAccess(to, false, head, dataLow, dataHigh);
        if (fromAccess == WordAccess::emulated || toWrite == WordAccess::emulated ||
            toRead == WordAccess::emulated)
            break;
        const uint16_t word = readWord(from, fromAccess);
        slot2C = word;
        const uint32_t peeked = (source32 & 0xFFFF0000u) | word;
        slot34 = ~peeked;
        writeWord(to, toWrite, uint16_t(~word));
        const uint16_t first = readWord(to, toRead);
        eax = (esi & 0xFFFF0000u) | first;
        edx = slot34;
        if (uint16_t(edx) != first) {
            slot4 = ecx;
            slot8 = uint16_t(~word);
            slot20 = uint16_t(headIp + kPlaceReturns[2]);
            flagsOut = flagsAfterCompare<uint16_t>(flags, uint16_t(edx), first);
            extra = kPlaceToFirstFails;
            resumeAt = head + kPlaceFirstFails;
            break;
        }
        slot4 = eax;
        writeWord(to, toWrite, word);
        const uint16_t second = readWord(to, toRead);
        eax = (esi & 0xFFFF0000u) | second;
        edx = ebx;
        slot8 = word;
        slot20 = uint16_t(headIp + kPlaceReturns[4]);
        if (second != word) {
            flagsOut = flagsAfterCompare<uint16_t>(flags, word, second);
            extra = kPlaceToSecondFails;
            resumeAt = head + kPlaceSecondFails;
            break;
        }
        ebx += 2;
        flagsOut = flagsAfterCompare<uint32_t>(flags, ebx, 0xFFFE);
        ++iterations;
        if (ebx == 0xFFFE) {
            resumeAt = head + kPlaceDone;
            break;
        }
    }
    if (iterations == 0 && extra == 0)
        return false;
    executed += iterations * kPlaceInstructions + extra;
    // What the pushes and the calls' frames left below ESP, and the locals.
    // A whole iteration pushed the offset before it went up by 2.
    const uint32_t offsetNow = extra == 0 ? ebx - 2 : ebx;
    store32(at(esp - 4), slot4);
    store32(at(esp - 8), slot8);
    store32(at(esp - 12), offsetNow);
    store32(at(esp - 16), esi);
    store32(at(esp - 20), slot20);
    store32(at(esp - 24), ebp);
    store32(at(esp - 28), offsetNow);
    store16(at(ebp - 0x2C), slot2C);
    store32(at(ebp - 0x34), slot34);
    setReg32(UC_X86_REG_EAX, eax);
    setReg32(UC_X86_REG_EBX, ebx);
    setReg32(UC_X86_REG_EDX, edx);
    setReg(UC_X86_REG_FS, target);
    setReg(UC_X86_REG_EFLAGS, flagsOut);
    sliceGoesOn = true;
    resumeFrom(resumeAt);
    return true;
}

bool EmulatedProcessor::Engine::runBenchmarkLoop(uint32_t head) {
    const uint16_t ds = reg(UC_X86_REG_DS);
    const uint32_t counter = linearOf(ds, kBenchmarkCounter), sink = linearOf(ds, kBenchmarkSink);
    const uint32_t operandAt = linearOf(ds, kBenchmarkOperand);
    if (!plainData(counter, 2) || !plainData(sink, 2) || !plainData(operandAt, 2))
        return false;
    uint8_t* host = pc.memory().hostBytes();
    const int32_t operand = int16_t(load16(host + operandAt));
    if (operand == 0)
        return false;  // the division traps: the emulator's to show
    uint16_t count = load16(host + counter);
    uint32_t eax = reg32(UC_X86_REG_EAX), ecx = reg32(UC_X86_REG_ECX);
    const uint64_t budget = limit - executed;
    uint64_t passes = 0;
    uint16_t rotated = 0;
    uint32_t resumeAt = head;
    while ((passes + 1) * kBenchmarkInstructions <= budget && count != 0) {
        // The square divided by the operand is the operand, remainder 0.
        const uint32_t quotient = uint32_t(int32_t(operand * operand) / operand);
        rotated = uint16_t((uint16_t(quotient) >> 1) | (uint16_t(quotient) << 15));
        eax = (quotient & 0xFFFF0000u) | count;
        eax -= 1;
        count = uint16_t(eax);
        ++ecx;
        ++passes;
        if (uint16_t(ecx) == 0x400) {
            resumeAt = head + kBenchmarkChunkDone;
            break;
        }
    }
    if (passes == 0)
        return false;
    executed += passes * kBenchmarkInstructions;
    store16(host + sink, rotated);
    store16(host + counter, count);
    setReg32(UC_X86_REG_EAX, eax);
    setReg32(UC_X86_REG_ECX, ecx);
    setReg32(UC_X86_REG_EDX, 0);
    setReg32(UC_X86_REG_ESI, uint32_t(operand));
    setReg(UC_X86_REG_EFLAGS, flagsAfterCompare<uint16_t>(reg(UC_X86_REG_EFLAGS), uint16_t(ecx), 0x400));
    sliceGoesOn = true;
    resumeFrom(resumeAt);
    return true;
}

bool EmulatedProcessor::Engine::runCheckLoop(uint32_t head) {
    const uint32_t ebp = reg32(UC_X86_REG_EBP);
    if (ebp < 0x34 || ebp > 0xFFFF)
        return false;
    // Its sums: one at [EBP-30h], eight at [EBP-1Ch]; between blocks also
    // the offset at [EBP-34h] and the nine words at [EBP-1Eh].
    const uint16_t ss = reg(UC_X86_REG_SS);
    const uint32_t sums = linearOf(ss, uint16_t(ebp - 0x30));
    if (!plainData(sums, 0x24))
        return false;
    uint8_t* host = pc.memory().hostBytes();
    const auto xorInto = [host](uint32_t a, uint16_t v) {
        store16(host + a, uint16_t(load16(host + a) ^ v));
    };
    const uint16_t ds = reg(UC_X86_REG_DS), es = reg(UC_X86_REG_ES);
    uint32_t eax = reg32(UC_X86_REG_EAX), ebx = reg32(UC_X86_REG_EBX), ecx = reg32(UC_X86_REG_ECX);
    uint32_t edx = reg32(UC_X86_REG_EDX), esi = reg32(UC_X86_REG_ESI), edi = reg32(UC_X86_REG_EDI);
    uint16_t flags = reg(UC_X86_REG_EFLAGS);
    const uint32_t frame = linearOf(ss, uint16_t(ebp - 0x34));
    const bool betweenBlocks = checkBlocks && es == ss && !(flags & kFlagDirection) && plainData(frame, 0x28);
    uint16_t flagsOut = flags;
    const uint64_t budget = limit - executed;
    uint64_t spent = 0;
    uint32_t resumeAt = head;
    bool ran = false;
    for (;;) {
        while (edi < kCheckEnd && eax <= 0xFF && eax != 0) {
            // A run of words that go on to the next, in a plain stretch of one
            // page: their checks at once, as the word-by-word way below does.
            const uint32_t first = linearOf(ds, uint16_t(edi));
            const uint32_t pageEnd = (first | (kPage - 1)) - 1;  // a word at the page's last byte is split
            if (edi <= 0xFFFD && eax < 0xFF && first <= pageEnd) {
                uint32_t words = 0;
                uint64_t cost = 0;
                while (eax + words < 0xFF && edi + 2 * (words + 1) < kCheckEnd &&
                       first + 2 * words <= pageEnd && edi + 2 * words <= 0xFFFD) {
                    const uint64_t next = 67 + uint64_t(__builtin_popcount((eax + words) & 0xFF));
                    if (spent + cost + next > budget)
                        break;
                    cost += next;
                    ++words;
                }
                const PageBytes& page = pageBytes[first >> 12];
                const uint32_t end = first + 2 * words;
                // wordAccess's own data and code margins, for the whole run.
                const bool clear = (end <= sums || first >= sums + 0x24) &&
                                   (end - 2 + kLoopMargin < head || first >= head + kLoopMargin);
                if (words > 1 && clear && page.bytes && !watchedWithin(first, 2 * words)) {
                    using Lanes = uint16_t __attribute__((vector_size(16)));
                    const uint8_t* at = page.bytes + (first & (kPage - 1));
                    Lanes bits{};
                    uint16_t all = 0, value = 0;
                    for (uint32_t k = 0; k < words; ++k) {
                        value = load16(at + 2 * k);
                        all = uint16_t(all ^ value);
                        Lanes selected;
                        __builtin_memcpy(&selected, kCheckSelections.of[(eax + k) & 0xFF], sizeof selected);
                        bits ^= (Lanes{} + value) & selected;
                    }
                    xorInto(sums, all);
                    for (uint32_t b = 0; b < 8; ++b)
                        xorInto(sums + 0x14 + 2 * b, bits[b]);
                    ran = true;
                    const uint32_t last = eax + words - 1;
                    esi = withLowWord(esi, value);
                    ebx = ((last >> 7) & 0xFFFFFF00u) | ((last >> 7) & 1);
                    edi += 2 * words;
                    eax += words;
                    ecx = eax;
                    spent += cost;
                    flagsOut = flagsAfterCompare<uint32_t>(flags, edi, kCheckEnd);
                    continue;
                }
            }
            const uint64_t bits = uint64_t(__builtin_popcount(eax & 0xFF));
            // The longest way through a word: on to the next one.
            if (spent + 67 + bits > budget)
                break;
            const uint32_t word = linearOf(ds, uint16_t(edi));
            const WordAccess access = wordAccess(word, false, head, sums, sums + 0x24);
            if (access == WordAccess::emulated || edi > 0xFFFD)
                break;
            const uint16_t value = readWord(word, access);
            ran = true;
            esi = withLowWord(esi, value);
            xorInto(sums, value);
            for (uint32_t k = 0; k < 8; ++k) {
                if ((eax >> k) & 1)
                    xorInto(sums + 0x14 + 2 * k, value);
            }
            ebx = ((eax >> 7) & 0xFFFFFF00u) | ((eax >> 7) & 1);
            edi += 2;
            if (eax == 0xFF) {
                ecx = 8;
                spent += 62 + bits;
                flagsOut = flagsAfterCompare<uint32_t>(flags, eax, 0xFF);
                resumeAt = head + kCheckBlockDone;
                break;
            }
            ecx = eax + 1;
            if (edi >= kCheckEnd) {
                spent += 65 + bits;
                flagsOut = flagsAfterCompare<uint32_t>(flags, edi, kCheckEnd);
                resumeAt = head + kCheckImageDone;
                break;
            }
            eax = ecx;
            spent += 67 + bits;
            flagsOut = flagsAfterCompare<uint32_t>(flags, edi, kCheckEnd);
        }
        const bool blockDone = resumeAt == head + kCheckBlockDone,
                   imageDone = resumeAt == head + kCheckImageDone;
        if (!betweenBlocks || !(blockDone || imageDone) || spent + kCheckTailToHead > budget ||
            edx > 0xFFFF - 0x12)
            break;
        // The block's check words against the stored ones, each access as
        // the emulator would make it; anything unusual stays the emulator's.
        WordAccess stored[9], differences[9];
        bool usual = true;
        for (uint32_t k = 0; k < 9 && usual; ++k) {
            stored[k] = wordAccess(linearOf(ds, uint16_t(edx + 2 * k)), false, head, frame, frame + 0x28);
            differences[k] = wordAccess(linearOf(ds, uint16_t(kCheckDifferences + 2 * k)), true, head, frame,
                                        frame + 0x28);
            usual = stored[k] != WordAccess::emulated && differences[k] != WordAccess::emulated;
        }
        if (!usual)
            break;
        const uint64_t fromHere = blockDone ? 0 : 1;
        if (blockDone)
            eax = 0xFF;
        esi = load32(host + sums);
        store16(host + sums + 0x12, uint16_t(esi));  // [EBP-1Eh]
        uint32_t any = 0;
        for (uint32_t k = 0; k < 9; ++k) {
            const uint16_t value = readWord(linearOf(ds, uint16_t(edx + 2 * k)), stored[k]);
            const uint16_t difference = uint16_t(value ^ load16(host + sums + 0x12 + 2 * k));
            ebx = withLowWord(ebx, difference);
            writeWord(linearOf(ds, uint16_t(kCheckDifferences + 2 * k)), differences[k], difference);
            any |= ebx;
        }
        ecx = 0x12;
        esi = any;
        if (uint16_t(esi) != 0) {
            spent += kCheckTailToDiffers - fromHere;
            flagsOut = flagsAfterLogic<uint16_t>(flags, uint16_t(esi));
            resumeAt = head + kCheckDiffers;
            break;
        }
        edx += 0x12;
        store32(host + frame, edi);
        if (edi >= kCheckEnd) {
            spent += kCheckTailToImageDone - fromHere;
            flagsOut = flagsAfterCompare<uint32_t>(flags, edi, kCheckEnd);
            resumeAt = head + kCheckTopDone;
            break;
        }
        // REP STOSB clears the nine words with DI and CX; then the next block.
        std::fill(host + sums + 0x12, host + sums + 0x24, uint8_t(0));
        ecx = 0;
        edi = load32(host + frame);
        eax = 1;
        store16(host + sums, 0);
        flagsOut = flagsAfterLogic<uint32_t>(flags, 0);
        spent += kCheckTailToHead - fromHere;
        resumeAt = head;
    }
    if (!ran)
        return false;
    return endNativeRun(spent, resumeAt, LoopRegisters{eax, ebx, ecx, edx, esi, edi, ebp, es, flagsOut}, es);
}

bool EmulatedProcessor::Engine::servedAtOnce(uint8_t vector) {
    const machine::FarPointer handler = pc.residents().vector(vector);
    const Entry* first = pc.residents().find(handler.segment, handler.offset);
    return first && first->kind != EntryKind::resident && vector != 0x16 && vector != 0x67;
}

uint16_t EmulatedProcessor::Engine::serveAtOnce(uint8_t vector, ProcessorRegisters& r, uint16_t flags) {
    pc.setProcessorInterrupts((flags & kFlagInterrupt) != 0);
    FirmwareAtWork firmware(pc);
    pc.serveInterrupt(vector, r);
    return withResultFlags(flags, r);
}

bool EmulatedProcessor::Engine::stackPasses(uint16_t cs, uint16_t ss, uint16_t sp) const {
    return (pc.bootedFromFloppy() && (booting || cs == 0)) ||
           (ss == imageSegment && sp >= 0x100 + programBytes);
}

bool EmulatedProcessor::Engine::plainRead(uint32_t linear) const {
    return linear < kAddressSpace && !watchedWithin(linear, 1) &&
           pageBytes[linear >> 12].bytes == pc.memory().hostBytes() + (linear & ~(kPage - 1));
}

// Each poll: the CALL's return address on the stack, XOR EAX,EAX, the
// INT 1Ah served as onInterrupt serves it, the count assembled, the RETD,
// then the compare with the count it started from. The emulator takes
// over where the vector leads through a resident, the stack would not
// pass the service's check, or memory there is anything but plain.
bool EmulatedProcessor::Engine::runTickWaitLoop(uint32_t head) {
    const uint16_t cs = reg(UC_X86_REG_CS), ss = reg(UC_X86_REG_SS);
    const uint32_t headOffset = head - uint32_t(cs) * 16;
    const uint32_t ebp = reg32(UC_X86_REG_EBP), esp = reg32(UC_X86_REG_ESP);
    const uint32_t called = linearOf(
        cs, uint16_t(callTarget(pc.memory().hostBytes() + uint32_t(cs) * 16, headOffset + kTickWaitCall)));
    if (headOffset > 0xFFFF - sizeof kTickWaitLoop || esp > 0xFFFF || esp < 4 || ebp < kTickWaitBefore ||
        ebp - kTickWaitBefore > 0xFFFE || watchedWithin(called, sizeof kTickCount))
        return false;
    const uint16_t sp = uint16_t(esp - 4);
    const uint32_t returnSlot = linearOf(ss, sp), beforeSlot = linearOf(ss, uint16_t(ebp - kTickWaitBefore));
    if (!plainData(returnSlot, 4) || !plainData(beforeSlot, 2))
        return false;
    uint16_t flags = reg(UC_X86_REG_EFLAGS);
    if (!stackPasses(cs, ss, sp) || (flags & kFlagTrap))  // at the INT, the return address pushed
        return false;
    uint8_t* host = pc.memory().hostBytes();
    uint32_t eax = reg32(UC_X86_REG_EAX), ebx = reg32(UC_X86_REG_EBX), ecx = reg32(UC_X86_REG_ECX);
    uint32_t edx = reg32(UC_X86_REG_EDX), esi = reg32(UC_X86_REG_ESI);
    const uint32_t edi = reg32(UC_X86_REG_EDI);
    const uint16_t ds = reg(UC_X86_REG_DS);
    uint16_t es = reg(UC_X86_REG_ES);
    const uint16_t esBefore = es;
    const uint32_t returnOffset = headOffset + 6;
    const uint64_t budget = limit - executed;
    uint64_t spent = 0;
    uint32_t resumeAt = head;
    const auto registers = [&] { return LoopRegisters{eax, ebx, ecx, edx, esi, edi, ebp, es, flags}; };
    while (spent + kTickWaitInstructions <= budget) {
        if (!servedAtOnce(0x1A))
            break;
        store32(host + returnSlot, returnOffset);
        eax = 0;
        flags = uint16_t((flags & ~kArithmeticFlags) | kFlagZero | kFlagParity);
        ProcessorRegisters r{.ax = 0,
                             .bx = uint16_t(ebx),
                             .cx = uint16_t(ecx),
                             .dx = uint16_t(edx),
                             .si = uint16_t(esi),
                             .di = uint16_t(edi),
                             .bp = uint16_t(ebp),
                             .ds = ds,
                             .es = es,
                             .carry = false,
                             .zero = true};
        try {
            flags = serveAtOnce(0x1A, r, flags);
        } catch (...) {
            // The run ends inside the service: the registers as it found them.
            executed += spent + 3;
            syncRegisters(registers(), esBefore);
            throw;
        }
        eax = withLowWord(eax, r.ax);
        ebx = withLowWord(ebx, r.bx);
        ecx = withLowWord(ecx, r.cx);
        edx = withLowWord(edx, r.dx);
        es = r.es;
        ecx <<= 16;
        edx &= 0xFFFF;
        eax = ecx | edx;
        flags = uint16_t((flags & ~kArithmeticFlags) | parityFlag(eax) | (eax == 0 ? kFlagZero : 0) |
                         ((eax & 0x80000000u) ? kFlagSign : 0));
        const uint32_t returned = load32(host + returnSlot);
        if (returned != returnOffset) {
            spent += 8;  // through the RETD, to wherever the stack now says
            resumeAt = linearOf(cs, uint16_t(returned));
            break;
        }
        ebx = eax;
        const uint32_t old = esi--;
        // DEC: the carry stays (OR cleared it).
        flags = uint16_t((flags & ~kArithmeticFlags) | parityFlag(esi) | (esi == 0 ? kFlagZero : 0) |
                         ((esi & 0x80000000u) ? kFlagSign : 0) | ((esi & 0xF) == 0xF ? kFlagAdjust : 0) |
                         (old == 0x80000000u ? kFlagOverflow : 0));
        if (esi == 0) {
            spent += kTickWaitToTriesOut;
            resumeAt = head + kTickWaitTriesOut;
            break;
        }
        const uint16_t before = load16(host + beforeSlot);
        flags = flagsAfterCompare<uint16_t>(flags, uint16_t(eax), before);
        spent += kTickWaitInstructions;
        if (uint16_t(eax) != before) {
            resumeAt = head + kTickWaitEdge;
            break;
        }
    }
    return endNativeRun(spent, resumeAt, registers(), esBefore);
}

// Whether putChar can run natively with its return address at ss:top: its
// and biosTeletype's code as fetched, the frames below top in plain memory
// that passes the service's stack check.
bool EmulatedProcessor::Engine::putCharFits(uint16_t cs, uint16_t ss, uint32_t putChar, uint32_t top) const {
    const uint8_t* image = pc.memory().hostBytes() + uint32_t(cs) * 16;
    const uint32_t teletype = callTarget(image, putChar + kPutCharCalls[1]);
    return top <= 0xFFFF && top >= kPutCharStack &&
           !watchedWithin(linearOf(cs, uint16_t(putChar)), sizeof kPutChar) &&
           !watchedWithin(linearOf(cs, uint16_t(teletype)), sizeof kTeletype) &&
           plainData(linearOf(ss, uint16_t(top - kPutCharStack)), kPutCharStack) &&
           stackPasses(cs, ss, uint16_t(top - kPutCharStack));
}

// putChar(c), c not a newline, from its entry with the return address at
// top: every value its frame and biosTeletype's push, the INT 10h served
// as onInterrupt serves it, the frames taken down again (the pops read
// what was pushed: the service has no business in the program's stack).
void EmulatedProcessor::Engine::putCharNatively(uint16_t ss, uint16_t ds, uint32_t putChar, uint32_t top,
                                                uint8_t c, LoopRegisters& x, uint64_t executedAtCall) {
    uint8_t* host = pc.memory().hostBytes();
    const uint32_t base = linearOf(ss, uint16_t(top - kPutCharStack));
    const auto put32 = [&](uint32_t below, uint32_t value) {
        store32(host + base + kPutCharStack - below, value);
    };
    put32(4, x.ebp);
    put32(8, x.ebx);
    put32(12, x.ecx);
    put32(16, c);  // EAX, as the caller left it
    put32(20, 7);
    put32(24, 0);
    put32(28, c);
    put32(32, putChar + kPutCharReturn);
    put32(36, top - 4);
    put32(40, x.edi);
    put32(44, x.esi);
    put32(48, c);
    store16(host + base, uint16_t(top - 36));  // PUSH BP
    const uint16_t flagsAtInt = flagsAfterLogic<uint32_t>(x.flags, 7);
    ProcessorRegisters r{.ax = uint16_t(0x0E00u | c),
                         .bx = 7,
                         .cx = uint16_t(x.ecx),
                         .dx = 0,
                         .si = uint16_t(x.esi),
                         .di = uint16_t(x.edi),
                         .bp = uint16_t(top - 36),
                         .ds = ds,
                         .es = x.es,
                         .carry = false,
                         .zero = false};
    try {
        x.flags = serveAtOnce(0x10, r, flagsAtInt);
    } catch (...) {
        // The run ends inside the service: the registers as it found them.
        executed += executedAtCall + kPutCharToInt;
        LoopRegisters atInt = x;
        atInt.eax = 0x0E00u | c;
        atInt.ebx = 7;
        atInt.edx = 0;
        atInt.flags = flagsAtInt;
        syncRegisters(atInt, atInt.es);
        setReg(UC_X86_REG_ES, atInt.es);
        setReg32(UC_X86_REG_EBP, top - 36);
        setReg32(UC_X86_REG_ESP, top - kPutCharStack);
        throw;
    }
    x.eax = r.ax;
    x.ecx = withLowWord(x.ecx, r.cx);
    x.edx = r.dx;
    x.es = r.es;
}

EmulatedProcessor::Engine::LoopRegisters EmulatedProcessor::Engine::loopRegisters() {
    return LoopRegisters{reg32(UC_X86_REG_EAX), reg32(UC_X86_REG_EBX), reg32(UC_X86_REG_ECX),
                         reg32(UC_X86_REG_EDX), reg32(UC_X86_REG_ESI), reg32(UC_X86_REG_EDI),
                         reg32(UC_X86_REG_EBP), reg(UC_X86_REG_ES),    reg(UC_X86_REG_EFLAGS)};
}

bool EmulatedProcessor::Engine::endNativeRun(uint64_t spent, uint32_t resumeAt, const LoopRegisters& x,
                                             uint16_t esBefore) {
    if (spent == 0)
        return false;
    executed += spent;
    syncRegisters(x, esBefore);
    sliceGoesOn = true;
    resumeFrom(resumeAt);
    return true;
}

void EmulatedProcessor::Engine::syncRegisters(const LoopRegisters& x, uint16_t esBefore) {
    setReg32(UC_X86_REG_EAX, x.eax);
    setReg32(UC_X86_REG_EBX, x.ebx);
    setReg32(UC_X86_REG_ECX, x.ecx);
    setReg32(UC_X86_REG_EDX, x.edx);
    setReg32(UC_X86_REG_ESI, x.esi);
    setReg32(UC_X86_REG_EDI, x.edi);
    if (x.es != esBefore)
        setReg(UC_X86_REG_ES, x.es);
    setReg(UC_X86_REG_EFLAGS, x.flags);
}

// Each character of putString's string that is not a newline: its read,
// putString's CALL and the character's putChar. A newline (two teletype
// calls), a character or stack anywhere but in plain memory, a vector that
// leads through a resident: the emulator's.
bool EmulatedProcessor::Engine::runTextLoop(uint32_t head) {
    const uint16_t cs = reg(UC_X86_REG_CS), ss = reg(UC_X86_REG_SS), ds = reg(UC_X86_REG_DS);
    const uint32_t headOffset = head - uint32_t(cs) * 16;
    const uint32_t putChar = callTarget(pc.memory().hostBytes() + uint32_t(cs) * 16, headOffset + kTextCall);
    const uint32_t s = reg32(UC_X86_REG_ESP);  // the frames hang below it, one character at a time
    LoopRegisters x = loopRegisters();
    if (headOffset > 0xFFFF - sizeof kTextLoop || s > 0xFFFF || s < 20 + kPutCharStack ||
        (x.flags & kFlagTrap) || !plainData(linearOf(ss, uint16_t(s - 20)), 20) ||
        !putCharFits(cs, ss, putChar, s - 20))
        return false;
    uint8_t* host = pc.memory().hostBytes();
    const uint16_t esBefore = x.es;
    const uint64_t budget = limit - executed;
    uint64_t spent = 0;
    uint32_t resumeAt = head;
    while (spent + kTextInstructions <= budget) {
        if (x.ebx > 0xFFFF || !plainRead(linearOf(ds, uint16_t(x.ebx))))
            break;
        const uint8_t c = host[linearOf(ds, uint16_t(x.ebx))];
        if (c == 0) {
            x.eax = 0;
            x.flags = flagsAfterLogic<uint8_t>(x.flags, 0);
            spent += kTextToDone;
            resumeAt = head + kTextDone;
            break;
        }
        if (c == '\n' || !servedAtOnce(0x10))
            break;
        // INC EBX; SUB ESP,0Ch; PUSH EAX; CALL putChar.
        x.eax = c;
        x.ebx += 1;
        store32(host + linearOf(ss, uint16_t(s - 16)), c);
        store32(host + linearOf(ss, uint16_t(s - 20)), headOffset + kTextReturn);
        putCharNatively(ss, ds, putChar, s - 20, c, x, spent + 7);
        x.flags = flagsAfterAdd(x.flags, s - 16, 16);  // ADD ESP,10h, the last to set flags
        spent += kTextInstructions;
    }
    return endNativeRun(spent, resumeAt, x, esBefore);
}

// Each plain character of screenVprintf's format (not a newline, not a
// conversion): its read, the CALL of emit, emit's frame and count, its
// putChar, and the step to the next. The rest is the emulator's.
bool EmulatedProcessor::Engine::runFormatLoop(uint32_t head) {
    const uint16_t cs = reg(UC_X86_REG_CS), ss = reg(UC_X86_REG_SS), ds = reg(UC_X86_REG_DS);
    const uint32_t headOffset = head - uint32_t(cs) * 16;
    const uint8_t* image = pc.memory().hostBytes() + uint32_t(cs) * 16;
    const uint32_t emit = callTarget(image, headOffset + kFormatCall);
    const uint32_t putChar = callTarget(image, emit + kEmitCall);
    const uint32_t s = reg32(UC_X86_REG_ESP);
    LoopRegisters x = loopRegisters();
    // The format pointer at [EBP+8], emit's frame below SP, its count.
    const uint32_t pointer = linearOf(ss, uint16_t(x.ebp + 8));
    const uint32_t counter = linearOf(ds, kEmitted);
    if (headOffset > 0xFFFF - kFormatDone || s > 0xFFFF || s < 36 + kPutCharStack || x.ebp > 0xFFFF - 12 ||
        (x.flags & kFlagTrap) || !plainData(pointer, 4) || !plainData(linearOf(ss, uint16_t(s - 36)), 36) ||
        !plainData(counter, 2) || watchedWithin(linearOf(cs, uint16_t(emit)), sizeof kEmit) ||
        !putCharFits(cs, ss, putChar, s - 36))
        return false;
    uint8_t* host = pc.memory().hostBytes();
    const uint16_t esBefore = x.es;
    const uint64_t budget = limit - executed;
    uint64_t spent = 0;
    uint32_t resumeAt = head;
    while (spent + kFormatInstructions <= budget) {
        const uint32_t p = load32(host + pointer);
        if (p > 0xFFFF || !plainRead(linearOf(ds, uint16_t(p))))
            break;
        const uint8_t c = host[linearOf(ds, uint16_t(p))];
        if (c == 0 || c == '%') {
            x.eax = c;
            x.flags =
                c == 0 ? flagsAfterLogic<uint8_t>(x.flags, 0) : flagsAfterCompare<uint8_t>(x.flags, c, '%');
            spent += c == 0 ? kFormatToDone : kFormatToSpec;
            resumeAt = head + (c == 0 ? kFormatDone : kFormatSpec);
            break;
        }
        if (c == '\n' || !servedAtOnce(0x10))
            break;
        // CALL emit; emit: PUSH EBP; MOV EBP,ESP; SUB ESP,14h; INC [emitted];
        // MOVZX EAX,AL; PUSH EAX; CALL putChar.
        store32(host + linearOf(ss, uint16_t(s - 4)), headOffset + kFormatReturn);
        store32(host + linearOf(ss, uint16_t(s - 8)), x.ebp);
        store16(host + counter, uint16_t(load16(host + counter) + 1));
        store32(host + linearOf(ss, uint16_t(s - 32)), c);
        store32(host + linearOf(ss, uint16_t(s - 36)), emit + kEmitReturn);
        LoopRegisters atPutChar = x;
        atPutChar.ebp = s - 8;
        atPutChar.eax = c;
        putCharNatively(ss, ds, putChar, s - 36, c, atPutChar, spent + 14);
        x.eax = atPutChar.eax;
        x.ecx = atPutChar.ecx;
        x.edx = atPutChar.edx;
        x.es = atPutChar.es;
        // ADD ESP,10h (the last to set flags); LEAVE; RETD; MOV EDI,[EBP+8];
        // LEA EAX,[EDI+1]; MOV [EBP+8],EAX.
        x.flags = flagsAfterAdd(atPutChar.flags, s - 32, 16);
        x.edi = p;
        x.eax = p + 1;
        store32(host + pointer, p + 1);
        spent += kFormatInstructions;
    }
    return endNativeRun(spent, resumeAt, x, esBefore);
}

// REP STOSB over plain memory: every store, DI and CX as it leaves them,
// and one count per store plus the one that finds CX at zero.
bool EmulatedProcessor::Engine::runClearLoop(uint32_t head) {
    const uint16_t flags = reg(UC_X86_REG_EFLAGS);
    const uint32_t ecx = reg32(UC_X86_REG_ECX), edi = reg32(UC_X86_REG_EDI);
    const uint16_t count = uint16_t(ecx), di = uint16_t(edi);
    const uint32_t target = linearOf(reg(UC_X86_REG_ES), di);
    if ((flags & (kFlagDirection | kFlagTrap)) || count == 0 || uint32_t(di) + count > 0x10000 ||
        count + 1u > limit - executed || !plainData(target, count))
        return false;
    std::fill_n(pc.memory().hostBytes() + target, count, uint8_t(reg(UC_X86_REG_EAX)));
    executed += count + 1u;
    setReg32(UC_X86_REG_ECX, ecx & 0xFFFF0000u);
    setReg32(UC_X86_REG_EDI, (edi & 0xFFFF0000u) | uint16_t(di + count));
    sliceGoesOn = true;
    resumeFrom(head + 2);
    return true;
}

#endif

}  // namespace vpc
