/* The test pattern's word chain. The engines write and compare it, and the
 * platform's bulk memory passes (machine.h) generate it the same way, so
 * the definition lives here, below both. */
#ifndef MEMSIFT_MACHINE_PATTERN_CHAIN_H
#define MEMSIFT_MACHINE_PATTERN_CHAIN_H

#include "machine/portable.h"

/* Each word is the previous one times 0E5Dh, rotated left by one bit. */
uint16_t nextPatternWord(uint16_t word);

#endif
