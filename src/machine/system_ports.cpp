/* Program code over the platform operations: the latches and the NMI mask
 * by machine class. */

#include "machine/system_ports.h"

bool modelByteIsAtClass(uint8_t model) {
    // A model byte outside these five, FCh for one, counts as AT class, so an unknown machine gets
    // the AT's ports.
    return model != 0xFF && model != 0xFE && model != 0xFD && model != 0xFB && model != 0xF9;
}

uint8_t readModelByte(void) {
    return peekByte(0xF000, 0xFFFE);
}

uint8_t readCheckLatches(bool atClass) {
    return (uint8_t)(inPort(atClass ? 0x61 : 0x62) & (kParityCheckLatch | kChannelCheckLatch));
}

void pulseLatchEnables(bool atClass, bool parity, bool channel) {
    const uint8_t enables =
        (uint8_t)((parity ? (atClass ? 0x04 : 0x10) : 0) | (channel ? (atClass ? 0x08 : 0x20) : 0));
    uint8_t value = inPort(0x61);
    if (atClass)
        value = (uint8_t)(value & 0x0F); /* bits 7-4 read status, they are not written */
    outPort(0x61, (uint8_t)(value | enables));
    ioDelay();
    // Built from the byte read before the pulse, so the chosen enables end at 0 even if they read
    // as 1.
    outPort(0x61, (uint8_t)(value & ~enables));
}

void clearCheckLatches(bool atClass) {
    pulseLatchEnables(atClass, true, true);
}

void maskNmi(bool atClass) {
    if (atClass) {
        outPort(0x70, 0x80);
        inPort(0x71);
    } else {
        outPort(0xA0, 0x00);
    }
}

void unmaskNmi(bool atClass) {
    if (atClass) {
        outPort(0x70, 0x00);
        inPort(0x71);
    } else {
        outPort(0xA0, 0x80);
    }
}

bool atClassByModelByte(void) {
    return modelByteIsAtClass(readModelByte());
}

uint8_t checkLatchesNow(void) {
    return readCheckLatches(atClassByModelByte());
}

void clearLatchesSetSince(uint8_t before) {
    const bool atClass = atClassByModelByte();
    // Expects a reading of checkLatchesNow taken ahead of the reads. With before = 40h and C0h
    // now, both tests pass and the parity latch alone is pulsed; with before = 80h the old error
    // stays latched.
    if ((before & kParityCheckLatch) != 0 || (readCheckLatches(atClass) & kParityCheckLatch) == 0)
        return;
    pulseLatchEnables(atClass, true, false);
}
