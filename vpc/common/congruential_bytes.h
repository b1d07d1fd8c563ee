// Filler bytes from a linear congruential generator (the stand-in code of
// the firmware, DOS and the program image): byte i is bits shift and up of
// the state after step i + 1. Thirty-two interleaved states, each 32 steps
// at a time, give the same bytes without each multiply waiting on the last;
// where the processor has AVX2, as four vectors of eight.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "vpc/common/host_processor.h"

namespace vpc {

namespace congruential {

inline constexpr size_t kLanes = 32;

struct Start {
    uint32_t lanes[kLanes];
    uint32_t jumpMultiplier, jumpIncrement;
};

inline Start start(uint32_t seed, uint32_t multiplier, uint32_t increment) {
    Start s{};
    uint32_t state = seed;
    s.jumpMultiplier = 1;
    for (size_t j = 0; j < kLanes; ++j) {
        state = state * multiplier + increment;
        s.lanes[j] = state;
        s.jumpMultiplier *= multiplier;
        s.jumpIncrement = s.jumpIncrement * multiplier + increment;
    }
    return s;
}

// The bytes from i on, one step at a time from lane 0's state.
inline void finish(uint8_t* out, size_t i, size_t count, uint32_t state, uint32_t multiplier,
                   uint32_t increment, int shift) {
    for (; i < count; ++i) {
        out[i] = uint8_t(state >> shift);
        state = state * multiplier + increment;
    }
}

inline void fillPortable(uint8_t* out, size_t count, uint32_t seed, uint32_t multiplier, uint32_t increment,
                         int shift) {
    Start s = start(seed, multiplier, increment);
    size_t i = 0;
    for (; i + kLanes <= count; i += kLanes) {
        for (size_t j = 0; j < kLanes; ++j) {
            out[i + j] = uint8_t(s.lanes[j] >> shift);
            s.lanes[j] = s.lanes[j] * s.jumpMultiplier + s.jumpIncrement;
        }
    }
    finish(out, i, count, s.lanes[0], multiplier, increment, shift);
}

#ifdef MEMSIFT_HOST_AVX2
__attribute__((target("avx2"))) inline void fillAvx2(uint8_t* out, size_t count, uint32_t seed,
                                                     uint32_t multiplier, uint32_t increment, int shift) {
    using Lanes = uint32_t __attribute__((vector_size(32)));
    constexpr int kVectors = int(kLanes / 8);
    Start s = start(seed, multiplier, increment);
    Lanes v[kVectors];
    std::memcpy(v, s.lanes, sizeof v);
    const Lanes m = Lanes{} + s.jumpMultiplier, a = Lanes{} + s.jumpIncrement;
    size_t i = 0;
    for (; i + kLanes <= count; i += kLanes) {
        for (int k = 0; k < kVectors; ++k) {
            const Lanes shifted = v[k] >> shift;
            for (int j = 0; j < 8; ++j)
                out[i + size_t(8 * k + j)] = uint8_t(shifted[j]);
            v[k] = v[k] * m + a;
        }
    }
    std::memcpy(s.lanes, v, sizeof v);
    finish(out, i, count, s.lanes[0], multiplier, increment, shift);
}
#endif

}  // namespace congruential

inline void fillCongruential(uint8_t* out, size_t count, uint32_t seed, uint32_t multiplier,
                             uint32_t increment, int shift) {
#ifdef MEMSIFT_HOST_AVX2
    if (hostHasAvx2()) {
        congruential::fillAvx2(out, count, seed, multiplier, increment, shift);
        return;
    }
#endif
    congruential::fillPortable(out, count, seed, multiplier, increment, shift);
}

}  // namespace vpc
