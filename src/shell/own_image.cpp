#include "shell/own_image.h"

#include "machine/image_check.h"
#include "machine/system_ports.h"
#include "report/report.h"
#include "screen/console.h"
#include "shell/startup_survey.h"
#include "state/failure_record.h"

bool imageFailure(const machine::ImageCheckBlock& check, FailureRecord& failure) {
    if (check.checked == 0)
        return false;
    if (check.differs == 0) {
        if (check.dataFails == 0)
            return false;
        failure = baseMismatchAt(uint32_t(check.segment) * 16 + check.dataOffset, check.dataFound,
                                 check.dataExpected);
        return true;
    }
    const imagecheck::Damage damage = imagecheck::locate(check.difference, check.words);
    uint16_t offset = check.firstWord;
    switch (damage.where) {
        case imagecheck::Damage::none:
            return false;
        case imagecheck::Damage::dataWord:
            offset = uint16_t(check.firstWord + 2 * damage.index);
            break;
        case imagecheck::Damage::checkWord:
            offset = uint16_t(check.checkOffset + 2 * damage.index);
            break;
        case imagecheck::Damage::several:
            // More than one word of the block: named by its first word, with
            // the bits in which the block's words differ from the file's.
            break;
    }
    // Read once: a fault that comes and goes must not give two values.
    const uint16_t found = machine::peekWord(check.segment, offset);
    failure =
        baseMismatchAt(uint32_t(check.segment) * 16 + offset, found, uint16_t(found ^ damage.difference));
    return true;
}

namespace {

// The report, on a screen of its own, then the refusal's words (first: a
// format of the address) and the way back to DOS.
[[noreturn]] void refuseToRun(ProgramState& state, const char* first) {
    // The report names the bank, which takes the bus width.
    setupScreen();
    state.machine.busWidth = detectBusWidth();
    printAt(12, 0, "");
    reportFailure(state);
    if (state.settings.echoPort == 0)
        askContinue();
    restoreScreen();
    const uint32_t linear = uint32_t(state.failure.addressHigh) * 16u + state.failure.addressLow;
    printAt(0, 0, "");
    screenPrintf(first, static_cast<unsigned long>(linear));
    screenPrintf("Load it at another address (with more or fewer programs resident before it)\n");
    screenPrintf("or start it from a PC whose low memory is sound, and test this one again.\n");
    machine::dosExit(1);
}

}  // namespace

void checkOwnImage(ProgramState& state) {
    const machine::ImageCheckBlock check = machine::loadedImageCheck();
    if (!imageFailure(check, state.failure))
        return;
    refuseToRun(state, "MEMSIFT cannot run from faulty memory: its own bytes at %05lX read back wrong.\n");
}

void checkOwnImageParity(ProgramState& state, uint8_t latchesAtEntry) {
    const bool atClass = machine::atClassByModelByte();
    if ((latchesAtEntry & machine::kParityCheckLatch) != 0 ||
        (machine::readCheckLatches(atClass) & machine::kParityCheckLatch) == 0)
        return;
    // Read again word by word, the latch reset before each: the first that
    // latches it is the one.
    const uint16_t segment = machine::currentCodeSegment();
    uint16_t found = 0;
    for (uint16_t offset = 0; offset < 0xFFFE; offset += 2) {
        machine::clearCheckLatches(atClass);
        machine::peekWord(segment, offset);
        if ((machine::readCheckLatches(atClass) & machine::kParityCheckLatch) != 0) {
            found = offset;
            break;
        }
    }
    machine::clearCheckLatches(atClass);
    state.failure = baseParityAt(uint32_t(segment) * 16u + found, machine::kParityCheckLatch);
    refuseToRun(state, "MEMSIFT cannot run from faulty memory: a parity error in its own bytes at %05lX.\n");
}
