// The test pattern's word chain. The engines write and compare it, and the
// platform's bulk memory passes (machine.h) generate it the same way, so
// the definition lives here, below both.
#pragma once

#include <stdint.h>

// Each word is the previous one times 0E5Dh, rotated left by one bit.
inline uint16_t nextPatternWord(uint16_t word) {
    uint16_t product = uint16_t(uint32_t(word) * 0x0E5Du);
    return uint16_t((product << 1) | (product >> 15));
}
