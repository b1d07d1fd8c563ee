/* The test pattern's word chain. The engines write and compare it, and the
 * platform's bulk memory passes (machine.h) generate it the same way, so
 * the definition lives here, below both. */
#ifndef MEMSIFT_MACHINE_PATTERN_CHAIN_H
#define MEMSIFT_MACHINE_PATTERN_CHAIN_H

#include "machine/portable.h"

/* Each word is the previous one times 0E5Dh, rotated left by one bit. */
MEMSIFT_HEADER_FUNCTION uint16_t nextPatternWord(uint16_t word) {
    uint16_t product = (uint16_t)((uint32_t)(word)*0x0E5Du);
    return (uint16_t)((product << 1) | (product >> 15));
}

#endif
