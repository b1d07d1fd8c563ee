// The x86 flags the native loops leave, as the processor's arithmetic and
// logic set them, and little-endian loads and stores of host bytes.
#pragma once

#include <cstdint>

#include "vpc/cpu/processor_engine.h"

namespace vpc {
namespace x86 {

using processor_engine::kFlagCarry;
using processor_engine::kFlagInterrupt;
using processor_engine::kFlagTrap;
using processor_engine::kFlagZero;

inline constexpr uint16_t kFlagParity = 0x0004, kFlagAdjust = 0x0010, kFlagSign = 0x0080,
                          kFlagOverflow = 0x0800;
inline constexpr uint16_t kFlagDirection = 0x0400;
inline constexpr uint16_t kArithmeticFlags =
    kFlagCarry | kFlagParity | kFlagAdjust | kFlagZero | kFlagSign | kFlagOverflow;

inline uint16_t parityFlag(uint32_t result) {
    return (__builtin_popcount(result & 0xFF) & 1) == 0 ? kFlagParity : 0;
}

// The flags an iteration ends with: INC's on the counter, ROL's carry.
inline uint16_t flagsAfterIteration(uint16_t flags, uint32_t counter, uint16_t rotated) {
    uint16_t f = uint16_t(flags & ~kArithmeticFlags);
    f |= (rotated & 1) ? kFlagCarry : 0;
    f |= parityFlag(counter);
    f |= (counter & 0xF) == 0 ? kFlagAdjust : 0;
    f |= counter == 0 ? kFlagZero : 0;
    f |= (counter & 0x80000000u) ? kFlagSign : 0;
    f |= counter == 0x80000000u ? kFlagOverflow : 0;
    return f;
}

// DEC on a word that held before: the carry kept, the others DEC's.
inline uint16_t flagsAfterDecrement(uint16_t flags, uint16_t before) {
    const uint16_t r = uint16_t(before - 1);
    uint16_t f = uint16_t(flags & (~kArithmeticFlags | kFlagCarry));
    f |= parityFlag(r);
    f |= (before & 0xF) == 0 ? kFlagAdjust : 0;
    f |= r == 0 ? kFlagZero : 0;
    f |= (r & 0x8000) ? kFlagSign : 0;
    f |= before == 0x8000 ? kFlagOverflow : 0;
    return f;
}

// CMP a,b on words, or on doublewords.
template <typename Value>
inline uint16_t flagsAfterCompare(uint16_t flags, Value a, Value b) {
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

// ADD a,b on doublewords, or on words.
template <typename Value = uint32_t>
inline uint16_t flagsAfterAdd(uint16_t flags, Value a, Value b) {
    constexpr Value kSign = Value(Value(1) << (8 * sizeof(Value) - 1));
    const Value r = Value(a + b);
    uint16_t f = uint16_t(flags & ~kArithmeticFlags);
    f |= r < a ? kFlagCarry : 0;
    f |= parityFlag(r);
    f |= ((a ^ b ^ r) & 0x10) ? kFlagAdjust : 0;
    f |= r == 0 ? kFlagZero : 0;
    f |= (r & kSign) ? kFlagSign : 0;
    f |= (~(a ^ b) & (a ^ r) & kSign) ? kFlagOverflow : 0;
    return f;
}

// The flags of AND, OR, XOR and TEST: the carry, overflow and adjust clear.
template <typename Value>
inline uint16_t flagsAfterLogic(uint16_t flags, Value r) {
    constexpr Value kSign = Value(Value(1) << (8 * sizeof(Value) - 1));
    return uint16_t((flags & ~kArithmeticFlags) | parityFlag(r) | (r == 0 ? kFlagZero : 0) |
                    ((r & kSign) ? kFlagSign : 0));
}

inline uint32_t withLowWord(uint32_t register32, uint16_t low) {
    return (register32 & 0xFFFF0000u) | low;
}

// Little-endian words and doublewords in host bytes.
inline uint16_t load16(const uint8_t* p) {
    return uint16_t(p[0] | (p[1] << 8));
}
inline uint32_t load32(const uint8_t* p) {
    return uint32_t(load16(p)) | (uint32_t(load16(p + 2)) << 16);
}
inline void store16(uint8_t* p, uint16_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
inline void store32(uint8_t* p, uint32_t v) {
    store16(p, uint16_t(v));
    store16(p + 2, uint16_t(v >> 16));
}

}  // namespace x86
}  // namespace vpc
