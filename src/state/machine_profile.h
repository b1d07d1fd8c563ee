/* What the start-up survey found: facts of the machine, read-only after it. */
#ifndef MEMSIFT_STATE_MACHINE_PROFILE_H
#define MEMSIFT_STATE_MACHINE_PROFILE_H

#include "machine/portable.h"

/* Slots of MachineProfile::vectorSegments. */
typedef enum VectorSlot {
    slotInt08 = 0,
    slotInt09 = 1,
    slotInt10 = 2,
    slotInt14 = 3,
    slotInt16 = 4,
    slotInt17 = 5
} VectorSlot;

typedef struct MachineProfile {
    uint16_t baseMemoryK;
    uint16_t extendedMemoryK;
    uint16_t topBlockSegment;
    uint16_t busWidth; /* 8 or 16 */
    uint16_t atClass;  /* flag: AT firmware with its own INT 15h */
    /* flag: the board has the AT's system ports (by the model byte, or an AT
     * firmware's INT 15h). Chooses the latch and NMI ports, whoever hooked INT 15h. */
    uint16_t atHardware;
    uint16_t vectorSegments[6]; /* INT 08h, 09h, 10h, 14h, 16h, 17h at start-up */
    /* The relative performance index in tenths, rounded as a one-decimal
     * print of 138/ticks rounds it; rpiKnown clear when the benchmark gave no sensible count. */
    uint16_t rpiTenths;
    uint16_t rpiKnown;
} MachineProfile;

#endif
