#include "shell/own_image.h"

#include "machine/image_check.h"
#include "machine/system_ports.h"
#include "report/report.h"
#include "screen/console.h"
#include "shell/startup_survey.h"
#include "state/failure_record.h"

bool imageFailure(const ImageCheckBlock* check, FailureRecord* failure) {
    ImageDamage damage;
    uint16_t offset, found;
    if (check->checked == 0)
        return false;
    if (check->differs == 0) {
        if (check->dataFails == 0)
            return false;
        *failure = baseMismatchAt((uint32_t)(check->segment) * 16 + check->dataOffset, check->dataFound,
                                  check->dataExpected);
        return true;
    }
    damage = imageCheckLocate(check->difference, check->words);
    offset = check->firstWord;
    switch (damage.where) {
        case damageNone:
            return false;
        case damageDataWord:
            offset = (uint16_t)(check->firstWord + 2 * damage.index);
            break;
        case damageCheckWord:
            offset = (uint16_t)(check->checkOffset + 2 * damage.index);
            break;
        case damageSeveral:
            /* More than one word of the block: named by its first word, with
             * the bits in which the block's words differ from the file's. */
            break;
    }
    /* Read once: a fault that comes and goes must not give two values. */
    found = peekWord(check->segment, offset);
    *failure = baseMismatchAt((uint32_t)(check->segment) * 16 + offset, found,
                              (uint16_t)(found ^ damage.difference));
    return true;
}

/* The report, on a screen of its own, then the refusal's words (first: a
 * format of the address) and the way back to DOS. */
MEMSIFT_NORETURN void refuseToRun(ProgramState* state, const char* first) {
    uint32_t linear;
    /* The report names the bank, which takes the bus width. */
    setupScreen();
    state->machine.busWidth = detectBusWidth();
    printAt(12, 0, "");
    /* The menu has not run to set the port's unit: COM2 and LPT2 are unit 1. */
    if (state->settings.echoPort != 0)
        state->settings.echoUnit = (uint16_t)((state->settings.echoPort - 1) & 1);
    reportFailure(state);
    if (state->settings.echoPort == 0)
        askContinue();
    restoreScreen();
    linear = (uint32_t)(state->failure.addressHigh) * 16u + state->failure.addressLow;
    printAt(0, 0, "");
    screenPrintf(first, (unsigned long)(linear));
    screenPrintf("Load it at another address (with more or fewer programs resident before it)\n");
    screenPrintf("or start it from a PC whose low memory is sound, and test this one again.\n");
    dosExit(1);
}

void checkOwnImage(ProgramState* state) {
    const ImageCheckBlock check = loadedImageCheck();
    if (!imageFailure(&check, &state->failure))
        return;
    refuseToRun(state, "MEMSIFT cannot run from faulty memory: its own bytes at %05lX read back wrong.\n");
}

void checkOwnImageParity(ProgramState* state, uint8_t latchesAtEntry) {
    const bool atClass = atClassByModelByte();
    uint16_t segment, offset;
    uint16_t found = 0;
    if ((latchesAtEntry & kParityCheckLatch) != 0 || (readCheckLatches(atClass) & kParityCheckLatch) == 0)
        return;
    /* Read again word by word, the latch reset before each: the first that
     * latches it is the one. */
    segment = currentCodeSegment();
    for (offset = 0; offset < 0xFFFE; offset += 2) {
        clearCheckLatches(atClass);
        peekWord(segment, offset);
        if ((readCheckLatches(atClass) & kParityCheckLatch) != 0) {
            found = offset;
            break;
        }
    }
    clearCheckLatches(atClass);
    state->failure = baseParityAt((uint32_t)(segment)*16u + found, kParityCheckLatch);
    refuseToRun(state, "MEMSIFT cannot run from faulty memory: a parity error in its own bytes at %05lX.\n");
}
