/* The system board's check latches and NMI mask, by machine class. The two
 * classes put them at different ports (IBM PC, XT and AT technical
 * references); everything that touches them goes through here. */
#ifndef MEMSIFT_MACHINE_SYSTEM_PORTS_H
#define MEMSIFT_MACHINE_SYSTEM_PORTS_H

#include "machine/portable.h"

#include "machine/machine.h"

/* Which machines have the AT's system ports: every model byte but those of
 * the PC (FFh), the XT (FEh, FBh), the PCjr (FDh) and the Convertible (F9h). */
bool modelByteIsAtClass(uint8_t model);

/* F000:FFFEh in the firmware. */
uint8_t readModelByte(void);

/* Bits 7 (memory parity check) and 6 (I/O channel check): port 61h on the
 * AT, port 62h (8255 port C) on the PC and XT. */
enum { kParityCheckLatch = 0x80, kChannelCheckLatch = 0x40 };
uint8_t readCheckLatches(bool atClass);

/* Resets latches: their enable bits of port 61h written 1 clear and hold
 * them, written 0 again arm them (AT: bit 2 parity, bit 3 channel check; PC
 * and XT: bits 4 and 5). The other bits, the speaker gate among them, are
 * written back as read. */
void pulseLatchEnables(bool atClass, bool parity, bool channel);
void clearCheckLatches(bool atClass);

/* AT: bit 7 of the CMOS index port 70h masks the NMI; the data port 71h is
 * read after each index write, so that the clock is not left mid-access.
 * PC and XT: the NMI mask register at A0h, bit 7 set lets the NMI through. */
void maskNmi(bool atClass);
void unmaskNmi(bool atClass);

/* The machine class by the model byte alone, before the survey knows more. */
bool atClassByModelByte(void);

/* The latches as they stand, by the model byte's machine class. */
uint8_t checkLatchesNow(void);

/* The program's own reads of memory it is not testing (its image, the probe
 * of the memory's end, its copies and placement checks) may meet a parity
 * error; with the NMI masked that only sets the parity latch. One they set
 * is reset after them, so that the test that reads those bytes finds the
 * error where it lies and lifting the mask cannot halt on it. A parity latch
 * that stood before them, and the channel check (an adapter's, never a
 * read's), are left to be reported: only the parity latch is pulsed. */
void clearLatchesSetSince(uint8_t before);

#endif
