/*
 * Steps the pattern word; 0001h gives 1CBAh, and 0 stays 0.
 */
#include "machine/pattern_chain.h"

uint16_t nextPatternWord(uint16_t word) {
    uint16_t product = (uint16_t)((uint32_t)(word)*0x0E5Du);
    return (uint16_t)((product << 1) | (product >> 15));
}
