// What the start-up survey found: facts of the machine, read-only after it.
#pragma once

#include <stdint.h>

// Slots of MachineProfile::vectorSegments.
enum VectorSlot : uint8_t {
    slotInt08 = 0,
    slotInt09 = 1,
    slotInt10 = 2,
    slotInt14 = 3,
    slotInt16 = 4,
    slotInt17 = 5,
};

struct MachineProfile {
    uint16_t baseMemoryK = 0;
    uint16_t extendedMemoryK = 0;
    uint16_t topBlockSegment = 0;
    uint16_t busWidth = 0;  // 8 or 16
    uint16_t atClass = 0;   // flag: AT firmware with its own INT 15h
    // flag: the board has the AT's system ports (by the model byte, or an AT
    // firmware's INT 15h). Chooses the latch and NMI ports, whoever hooked INT 15h.
    uint16_t atHardware = 0;
    uint16_t vectorSegments[6] = {};  // INT 08h, 09h, 10h, 14h, 16h, 17h at start-up
    double rpi = 0;
};
