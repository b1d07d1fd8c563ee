// The system board's check latches and NMI mask, by machine class. The two
// classes put them at different ports (IBM PC, XT and AT technical
// references); everything that touches them goes through here.
#pragma once

#include <stdint.h>

#include "machine/machine.h"

namespace machine {

// Which machines have the AT's system ports: every model byte but those of
// the PC (FFh), the XT (FEh, FBh), the PCjr (FDh) and the Convertible (F9h).
inline bool modelByteIsAtClass(uint8_t model) {
    return model != 0xFF && model != 0xFE && model != 0xFD && model != 0xFB && model != 0xF9;
}

// F000:FFFEh in the firmware.
inline uint8_t readModelByte() {
    return peekByte(0xF000, 0xFFFE);
}

// Bits 7 (memory parity check) and 6 (I/O channel check): port 61h on the
// AT, port 62h (8255 port C) on the PC and XT.
inline constexpr uint8_t kParityCheckLatch = 0x80;
inline constexpr uint8_t kChannelCheckLatch = 0x40;
inline uint8_t readCheckLatches(bool atClass) {
    return uint8_t(inPort(atClass ? 0x61 : 0x62) & (kParityCheckLatch | kChannelCheckLatch));
}

// Resets latches: their enable bits of port 61h written 1 clear and hold
// them, written 0 again arm them (AT: bit 2 parity, bit 3 channel check; PC
// and XT: bits 4 and 5). The other bits, the speaker gate among them, are
// written back as read.
inline void pulseLatchEnables(bool atClass, bool parity, bool channel) {
    uint8_t value = inPort(0x61);
    if (atClass)
        value = uint8_t(value & 0x0F);  // bits 7-4 read status, they are not written
    const uint8_t enables =
        uint8_t((parity ? (atClass ? 0x04 : 0x10) : 0) | (channel ? (atClass ? 0x08 : 0x20) : 0));
    outPort(0x61, uint8_t(value | enables));
    ioDelay();
    outPort(0x61, uint8_t(value & ~enables));
}
inline void clearCheckLatches(bool atClass) {
    pulseLatchEnables(atClass, true, true);
}

// AT: bit 7 of the CMOS index port 70h masks the NMI; the data port 71h is
// read after each index write, so that the clock is not left mid-access.
// PC and XT: the NMI mask register at A0h, bit 7 set lets the NMI through.
inline void maskNmi(bool atClass) {
    if (atClass) {
        outPort(0x70, 0x80);
        inPort(0x71);
    } else {
        outPort(0xA0, 0x00);
    }
}
inline void unmaskNmi(bool atClass) {
    if (atClass) {
        outPort(0x70, 0x00);
        inPort(0x71);
    } else {
        outPort(0xA0, 0x80);
    }
}

// The machine class by the model byte alone, before the survey knows more.
inline bool atClassByModelByte() {
    return modelByteIsAtClass(readModelByte());
}

// The latches as they stand, by the model byte's machine class.
inline uint8_t checkLatchesNow() {
    return readCheckLatches(atClassByModelByte());
}

// The program's own reads of memory it is not testing (its image, the probe
// of the memory's end, its copies and placement checks) may meet a parity
// error; with the NMI masked that only sets the parity latch. One they set
// is reset after them, so that the test that reads those bytes finds the
// error where it lies and lifting the mask cannot halt on it. A parity latch
// that stood before them, and the channel check (an adapter's, never a
// read's), are left to be reported: only the parity latch is pulsed.
inline void clearLatchesSetSince(uint8_t before) {
    const bool atClass = atClassByModelByte();
    if ((before & kParityCheckLatch) != 0 || (readCheckLatches(atClass) & kParityCheckLatch) == 0)
        return;
    pulseLatchEnables(atClass, true, false);
}

}  // namespace machine
