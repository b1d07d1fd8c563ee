/* Turns the failure record into the diagnosis the user reads, closes the
 * report on the echo port and sounds the tune. */
#include "machine/machine.h"
#include "report/report.h"
#include "report/report_internal.h"
#include "state/failure_record.h"
#include "state/settings.h"

enum { kMoveParity = 0x0100 };
enum { kMoveException = 0x0200 };
enum { kMoveGateA20 = 0x0300 };
#define kManagerHardware 0x8100u

static void printManagerSoftwareError(const ProgramState* state) {
    printAndEcho(state, "\rExpanded Memory Manager software error.\n");
    printAndEcho(state, "\nThis error may indicate a bad RAM chip in Base memory\n");
}

/* The parity kinds keep the latch bits that fired in dataFound. */
static bool channelCheckOnly(const FailureRecord* failure) {
    return (failure->dataFound & 0xC0) == 0x40;
}

/* A fault of the board that the probes found, in place of the chips to
 * check; false when they found none. */
static bool printBoardDiagnosis(const ProgramState* state) {
    switch (state->run.diagnosis) {
        case diagnosisAddressLine:
            printFormatted(state,
                           "Chip address line A%u is stuck: check the address multiplexer, not the chips.\n",
                           (unsigned)(state->run.diagnosisDetail));
            return true;
        case diagnosisDeadBank:
            printAndEcho(state,
                         "The whole bank does not respond: check its /RAS and /CAS lines, not the chips.\n");
            return true;
        case diagnosisDataLine:
            printFormatted(state,
                           "Data line D%u fails in more than one bank: check its buffer and the D%u chips.\n",
                           (unsigned)(state->run.diagnosisDetail), (unsigned)(state->run.diagnosisDetail));
            return true;
        case diagnosisRefresh:
            printAndEcho(state,
                         "Words faded when left alone: the refresh has stopped (PC/XT: timer 1, DMA 0).\n");
            return true;
        default:
            return false;
    }
}

static uint32_t baseAddress(const FailureRecord* failure) {
    return (uint32_t)(failure->addressHigh) * 16u + failure->addressLow;
}
static uint32_t extendedAddress(const FailureRecord* failure) {
    return (uint32_t)(failure->addressHigh) << 16 | failure->addressLow;
}

void printParityChipVerdict(const ProgramState* state) {
    printAndEcho(state, "\nThis error is directly related to the Parity chip in the above bank.\n");
}

void printOtherHardwareVerdict(const ProgramState* state) {
    printAndEcho(state, "\nThis error is indicative of a hardware failure other than a RAM chip.\n");
}

void reportFailure(const ProgramState* state) {
    ReportTrail* trail = reportTrail();
    const uint16_t kind = state->failure.kind;
    MemoryKind memory = memoryExpanded;
    Verdict verdict = verdictNone;
    FailureNote note;
    trail->address[0] = '\0';
    trail->bank = -1;
    trail->bits[0] = '\0';
    trail->hasBits = 0;
    trail->hasSpan = 0;

    switch (kind) {
        case kindExtendedMismatch:
            memory = memoryExtended;
            printAndEcho(state, "\rExtended memory read error at address ");
            printExtendedBank(state);
            printBitDiagnosis(state);
            if (!printBoardDiagnosis(state))
                printBoardChips(state, extendedAddress(&state->failure));
            break;
        case kindExpandedMismatch:
            printAndEcho(state, "\rExpanded memory read error in the ");
            printExpandedBank(state);
            printBitDiagnosis(state);
            break;
        case kindBaseMismatch: {
            const uint32_t physical = baseAddress(&state->failure);
            memory = memoryBase;
            formatText(reportTrail()->address, sizeof reportTrail()->address, "%05lX",
                       (unsigned long)(physical));
            printAndEcho(state, "\rBase memory read error at address ");
            printFormatted(state, "%05lX\nThis address is in ", (unsigned long)(physical));
            printBaseBank(state);
            printBitDiagnosis(state);
            if (!printBoardDiagnosis(state))
                printBoardChips(state, physical);
            break;
        }
        case kindExpandedParity:
            printAndEcho(state, "\rExpanded memory parity error in the ");
            printExpandedBank(state);
            if (channelCheckOnly(&state->failure)) {
                verdict = verdictOtherHardware;
                printOtherHardwareVerdict(state);
                break;
            }
            verdict = verdictParity;
            printParityChipVerdict(state);
            printAndEcho(state, "This error may also indicate a bad RAM chip in Base memory\n");
            break;
        case kindBaseParity:
            memory = memoryBase;
            printAndEcho(state, "\rBase memory parity error in ");
            printBaseBank(state);
            /* An I/O channel check alone comes from an adapter (a memory board
             * on the bus among them), not from a parity chip of this bank. */
            if (channelCheckOnly(&state->failure)) {
                verdict = verdictOtherHardware;
                printOtherHardwareVerdict(state);
            } else {
                verdict = verdictParity;
                printParityChipVerdict(state);
                printBoardParityChip(state, baseAddress(&state->failure));
            }
            break;
        case kindNoRoomToRelocate:
            memory = memoryBase;
            printAndEcho(state, "\rInsufficient Base memory to perform test.");
            break;
        case kMoveParity:
            memory = memoryExtended;
            verdict = verdictParity;
            printAndEcho(state, "\rExtended memory parity error at address ");
            printExtendedBank(state);
            printParityChipVerdict(state);
            printBoardParityChip(state, extendedAddress(&state->failure));
            break;
        case kMoveException:
            memory = memoryExtended;
            verdict = verdictOtherHardware;
            printAndEcho(state, "\rExtended memory error exception at address ");
            printExtendedBank(state);
            printOtherHardwareVerdict(state);
            break;
        case kMoveGateA20:
            memory = memoryExtended;
            verdict = verdictOtherHardware;
            printAndEcho(state, "\rExtended memory Gate address 20 error at address ");
            printExtendedBank(state);
            printOtherHardwareVerdict(state);
            break;
        case kManagerHardware:
            verdict = verdictOtherHardware;
            printAndEcho(state, "\rExpanded Memory hardware error.\n");
            printOtherHardwareVerdict(state);
            break;
        default:
            /* The printed words are the manager's whoever failed; for the log, a
             * status below 80h in the high byte can only have come from the block move. */
            if ((kind & 0xFF) == 0 && kind >= 0x0100 && kind < 0x8000) {
                memory = memoryExtended;
                verdict = verdictBlockMove;
            } else {
                verdict = verdictManager;
            }
            printManagerSoftwareError(state);
            break;
    }

    note.kind = kind;
    note.memory = memory;
    note.address = reportTrail()->address[0] != '\0' ? reportTrail()->address : NULL;
    note.bank = reportTrail()->bank;
    note.bits = reportTrail()->hasBits != 0 ? reportTrail()->bits : NULL;
    note.hasData = kind == kindExtendedMismatch || kind == kindExpandedMismatch || kind == kindBaseMismatch;
    note.found = state->failure.dataFound;
    note.expected = state->failure.dataExpected;
    note.verdict = verdict;
    note.cycle = state->run.cycleNumber;
    note.page = -1;
    note.offset = 0;
    if (kind == kindExpandedMismatch) {
        note.page = (int16_t)(state->failure.addressHigh);
        note.offset = (uint16_t)(state->failure.addressLow & 0x3FFF);
    }
    note.hasLinear = reportTrail()->hasSpan != 0 && memory != memoryExpanded;
    note.linear = !note.hasLinear        ? 0
                  : memory == memoryBase ? baseAddress(&state->failure)
                                         : extendedAddress(&state->failure);
    note.hasBank = reportTrail()->hasSpan != 0;
    note.bankStart = reportTrail()->span.start;
    note.bankBytes = reportTrail()->span.bytes;
    note.bankOnOption = reportTrail()->span.onOption != 0;
    note.tableBits = reportTrail()->hasBits != 0 ? reportTrail()->tableBits : 0;
    note.chipSizeK = state->settings.chipSizeK;
    note.boardChoice = state->settings.boardChoice;
    note.diagnosis =
        (uint8_t)(kind == kindBaseMismatch || kind == kindExtendedMismatch ? state->run.diagnosis : 0);
    note.diagnosisDetail = (uint8_t)(state->run.diagnosisDetail);
    noteFailureReport(&note);

    if (state->settings.echoPort != 0)
        echoText(state, "\n\n");
    if (state->settings.soundOnError != 0)
        playAlarmTune();
}
