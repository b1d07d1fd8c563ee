// Filler bytes from a linear congruential generator (the stand-in code of
// the firmware, DOS and the program image): byte i is bits shift and up of
// the state after step i + 1. Eight interleaved states, each eight steps
// at a time, give the same bytes without each multiply waiting on the last.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vpc {

inline void fillCongruential(uint8_t* out, size_t count, uint32_t seed, uint32_t multiplier,
                             uint32_t increment, int shift) {
    constexpr size_t kLanes = 8;
    uint32_t lanes[kLanes];
    uint32_t state = seed, jumpMultiplier = 1, jumpIncrement = 0;
    for (size_t j = 0; j < kLanes; ++j) {
        state = state * multiplier + increment;
        lanes[j] = state;
        jumpMultiplier *= multiplier;
        jumpIncrement = jumpIncrement * multiplier + increment;
    }
    size_t i = 0;
    for (; i + kLanes <= count; i += kLanes) {
        for (size_t j = 0; j < kLanes; ++j) {
            out[i + j] = uint8_t(lanes[j] >> shift);
            lanes[j] = lanes[j] * jumpMultiplier + jumpIncrement;
        }
    }
    for (state = lanes[0]; i < count; ++i) {
        out[i] = uint8_t(state >> shift);
        state = state * multiplier + increment;
    }
}

}  // namespace vpc
