/* The check of the program's data and stack, which the start-up runs right
 * after the image check, from checked bytes. */
#define IMAGECHECK_NUMBERS_ONLY
#include "machine/image_check.h"
#include "machine/machine.h"

extern ImageCheckBlock imageCheckResult; /* precheck86.c */

/* precheck86.c and start.s, in the bytes that run before the image check */
bool blockHolds(uint16_t here, uint16_t target, uint16_t damaged, uint16_t repaired);
uint16_t topBlock(uint16_t cs);
bool wordHoldsBoth(uint16_t offset, uint16_t* found, uint16_t* expected);
void continueInRepairedCopy(uint16_t target, uint16_t damaged, uint16_t repaired);

/* The data and stack the program relies on, after the image check: its
 * uninitialised data and the top 6 KB, where its stack lies (the bytes
 * between are left to the base test). Each word written with 0000h and
 * FFFFh and read back, then put back, with the interrupts held. On the
 * first word that fails, the program goes on in a sound copy in the top
 * block, as for a damaged image word, and refuses to run from there with
 * the word's address. */
static bool dataWordHolds(uint16_t offset) {
    uint16_t found, expected;
    ImageCheckBlock* result = &imageCheckResult;
    if (wordHoldsBoth(offset, &found, &expected))
        return true;
    result->dataFails = 0xFFFF;
    result->dataOffset = offset;
    result->dataFound = found;
    result->dataExpected = expected;
    return false;
}

extern uint16_t check_start[], check_end[], check_table[];
extern char _end[];

/* Where the loaded bytes end: after the check words (the link ends the
 * file there). */
static uint16_t loadedEnd(void) {
    const uint16_t words = (uint16_t)(check_end - check_start);
    const uint16_t blocks = (uint16_t)((words + (kImageBlockWords - 1)) / kImageBlockWords);
    return (uint16_t)((uint16_t)check_table + blocks * kImageCheckWords * 2);
}

void dataCheck(void) {
    ImageCheckBlock* result = &imageCheckResult;
    uint16_t offset, target, keep;
    bool holds = true;
    const uint16_t cs = currentCodeSegment();
    if (result->differs != 0)
        return; /* the image's own report comes first */
    for (offset = loadedEnd(); holds && offset < (uint16_t)_end; offset += 2)
        holds = dataWordHolds(offset);
    for (offset = kStackAreaStart; holds; offset += 2) {
        holds = dataWordHolds(offset);
        if (offset == 0xFFFE)
            break;
    }
    if (holds || result->repairedCopy != 0)
        return;
    target = topBlock(cs);
    keep = peekWord(cs, 0); /* a word the copy takes as it is */
    if (target == 0 || !blockHolds(cs, target, 0, keep))
        return;
    result->repairedCopy = target;
    continueInRepairedCopy(target, 0, keep);
}
