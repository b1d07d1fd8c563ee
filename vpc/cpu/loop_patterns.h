// The program's loops that the emulated processor runs natively, as
// MEMSIFT.COM's platform assembles them (dos/i8086): each one's bytes from
// its head, the offsets of its exits, its instruction counts. Where the
// program's link decides a byte (a data address), the pattern holds a
// placeholder and the search reads the value from the matched bytes, so
// that data moved by a change elsewhere in the program moves the loops
// along.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace vpc {
namespace loop_patterns {

// The loops, in the order of kNativeLoopNames.
enum LoopId : uint8_t {
    fillLoop,
    compareLoop,
    placeLoop,
    benchmarkLoop,
    marchUpLoop,
    marchDownLoop,
    marchReadUpLoop,
    kLoops
};

// The data addresses a loop's code holds, by slot: at most four a loop.
inline constexpr int kOperandSlots = 4;
struct LoopOperands {
    uint16_t value[kOperandSlots] = {};
    bool found[kOperandSlots] = {};
};
enum : uint8_t { kBenchmarkCounter = 0, kBenchmarkOperand = 1 };

// The two bytes of a 16-bit address in an instruction, low first.
#define MEMSIFT_LE16(v) uint8_t((v)&0xFF), uint8_t(((v) >> 8) & 0xFF)
// A data address the link decides: slot and addend (several fields of one
// record share a slot) in the low byte, D6h (an opcode no compiler emits)
// in the high one.
inline constexpr uint8_t kOperandMark = 0xD6;
#define MEMSIFT_OPERAND(slot, addend) uint8_t((slot)*16 + (addend)), kOperandMark

// ::fillPattern's loop (helpers86.s), its head to its LOOP:
//   MOV BX,AX; XOR BX,SI; MOV ES:[DI],BX; MOV BX,0E5Dh; MUL BX; ROL AX,1;
//   ADD DI,2; LOOP head
inline constexpr uint8_t kFillLoop[] = {0x89, 0xC3, 0x31, 0xF3, 0x26, 0x89, 0x1D, 0xBB, 0x5D, 0x0E,
                                        0xF7, 0xE3, 0xD1, 0xC0, 0x83, 0xC7, 0x02, 0xE2, 0xED};
inline constexpr uint64_t kFillInstructions = 8;
inline constexpr uint32_t kFillDone = sizeof kFillLoop;

// Its compare: MOV BX,AX; XOR BX,SI; MOV DX,ES:[DI]; CMP DX,BX; JNE differs;
//   MOV BX,0E5Dh; MUL BX; ROL AX,1; ADD DI,2; LOOP head
inline constexpr uint8_t kCompareLoop[] = {0x89, 0xC3, 0x31, 0xF3, 0x26, 0x8B, 0x15, 0x39,
                                           0xDA, 0x75, 0x27, 0xBB, 0x5D, 0x0E, 0xF7, 0xE3,
                                           0xD1, 0xC0, 0x83, 0xC7, 0x02, 0xE2, 0xE9};
inline constexpr uint64_t kCompareInstructions = 10;
inline constexpr uint64_t kCompareToDiffers = 5;  // up to and including the JNE taken
inline constexpr uint32_t kCompareDiffers = 0x32, kCompareDone = sizeof kCompareLoop;

// The placement check's loop (imageWordsHold): each word of the image at DS:SI written at ES:SI as its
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

// The march test's elements (marchStep): the read and write of each word,
// upward or downward, and the read alone upward (March C- reads alone only
// that way):
//   MOV AX,ES:[DI]; CMP AX,BX; JNE differs; MOV ES:[DI],DX; ADD DI,2 (SUB DI,2); LOOP head
//   MOV AX,ES:[DI]; CMP AX,BX; JNE differs; ADD DI,2 (SUB DI,2); LOOP head
// Each JNE's target is the same way out, at its own distance.
inline constexpr uint8_t kMarchUpLoop[] = {0x26, 0x8B, 0x05, 0x39, 0xD8, 0x75, 0x28, 0x26,
                                           0x89, 0x15, 0x83, 0xC7, 0x02, 0xE2, 0xF1};
inline constexpr uint8_t kMarchDownLoop[] = {0x26, 0x8B, 0x05, 0x39, 0xD8, 0x75, 0x54, 0x26,
                                             0x89, 0x15, 0x83, 0xEF, 0x02, 0xE2, 0xF1};
inline constexpr uint8_t kMarchReadUpLoop[] = {0x26, 0x8B, 0x05, 0x39, 0xD8, 0x75,
                                               0x17, 0x83, 0xC7, 0x02, 0xE2, 0xF4};
inline constexpr uint64_t kMarchInstructions = 6, kMarchReadInstructions = 5;
inline constexpr uint64_t kMarchToDiffers = 3;  // up to and including the JNE taken
inline constexpr uint32_t kMarchJump = 5;       // the JNE, whose displacement counts from head + 7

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

// Translations may cover code up to a page around the loop's own bytes;
// a test word there is left to the emulator.
inline constexpr uint32_t kLoopMargin = 0x100;

// The first two bytes first: the search tries every offset of the image.
inline bool matchesAt(const uint8_t* image, uint32_t at, const uint8_t* pattern, uint32_t length) {
    return at + length <= 0x10000 && image[at] == pattern[0] && image[at + 1] == pattern[1] &&
           std::equal(pattern, pattern + length, image + at);
}

// Whether pattern[0, length) stands at image[at], the bytes the link
// decides read into operands (each slot the same value wherever it
// stands).
inline bool matchesWithOperands(const uint8_t* image, uint32_t at, const uint8_t* pattern, uint32_t length,
                                LoopOperands& operands) {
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
        if (image[at + i] != pattern[i])
            return false;
    }
    operands = read;
    return true;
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
              operandCount(kPlaceLoop) == 0 && operandCount(kBenchmarkLoop) == 4);
static_assert(operandCount(kMarchUpLoop) == 0 && operandCount(kMarchDownLoop) == 0 &&
              operandCount(kMarchReadUpLoop) == 0);

// Each loop's search at a candidate start of its pattern, with the
// operands it reads.
inline bool findFillAt(const uint8_t* image, uint32_t i, LoopOperands&) {
    return matchesAt(image, i, kFillLoop, sizeof kFillLoop);
}
inline bool findCompareAt(const uint8_t* image, uint32_t i, LoopOperands&) {
    return matchesAt(image, i, kCompareLoop, sizeof kCompareLoop);
}
inline bool findPlaceAt(const uint8_t* image, uint32_t i, LoopOperands&) {
    return matchesAt(image, i, kPlaceLoop, sizeof kPlaceLoop);
}
inline bool findMarchUpAt(const uint8_t* image, uint32_t i, LoopOperands&) {
    return matchesAt(image, i, kMarchUpLoop, sizeof kMarchUpLoop);
}
inline bool findMarchDownAt(const uint8_t* image, uint32_t i, LoopOperands&) {
    return matchesAt(image, i, kMarchDownLoop, sizeof kMarchDownLoop);
}
inline bool findMarchReadUpAt(const uint8_t* image, uint32_t i, LoopOperands&) {
    return matchesAt(image, i, kMarchReadUpLoop, sizeof kMarchReadUpLoop);
}
inline bool findBenchmarkAt(const uint8_t* image, uint32_t i, LoopOperands& operands) {
    return matchesWithOperands(image, i, kBenchmarkLoop, sizeof kBenchmarkLoop, operands);
}

}  // namespace loop_patterns
}  // namespace vpc
