// What the start-up survey found.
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
    uint16_t baseMemoryK;
    uint16_t testableBaseK;    // working: 0 once base memory is untestable
    uint16_t expandedMemoryK;  // working: 0 once base memory was tested
    uint16_t extendedMemoryK;
    uint16_t topBlockSegment;
    uint16_t relocationSegment;  // working
    uint16_t busWidth;           // 8 or 16
    uint16_t atClass;            // flag: AT firmware with its own INT 15h
    // flag: the board has the AT's system ports (by the model byte, or an AT
    // firmware's INT 15h). Chooses the latch and NMI ports, whoever hooked INT 15h.
    uint16_t atHardware;
    uint16_t vectorSegments[6];  // INT 08h, 09h, 10h, 14h, 16h, 17h at start-up
    uint16_t homeSegment;
    double rpi;
};

extern MachineProfile machineProfile;

void resetMachineProfile();
