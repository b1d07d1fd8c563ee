// Turns the failure record into the diagnosis the user reads, closes the
// report on the echo port and sounds the tune.
#include "engines/failure_record.h"
#include "machine/machine.h"
#include "report/report.h"
#include "report/report_internal.h"
#include "shell/settings.h"
#include "shell/test_cycle.h"

ReportTrail reportTrail;

namespace {

constexpr uint16_t kMoveParity = 0x0100;
constexpr uint16_t kMoveException = 0x0200;
constexpr uint16_t kMoveGateA20 = 0x0300;
constexpr uint16_t kManagerHardware = 0x8100;

void printManagerSoftwareError() {
    printAndEcho("\rExpanded Memory Manager software error.\n");
    printAndEcho("\nThis error may indicate a bad RAM chip in Base memory\n");
}

}  // namespace

namespace {
// The parity kinds keep the latch bits that fired in dataFound.
bool channelCheckOnly() {
    return (failureRecord.dataFound & 0xC0) == 0x40;
}
}  // namespace

void printParityChipVerdict() {
    printAndEcho("\nThis error is directly related to the Parity chip in the above bank.\n");
}

void printOtherHardwareVerdict() {
    printAndEcho("\nThis error is indicative of a hardware failure other than a RAM chip.\n");
}

void reportFailure() {
    // Banks of 256K and 1024K chips are 256 KB a byte; smaller ones 64 KB.
    uint16_t bankShift = settings.chipSizeK >= 256 ? 4 : 2;
    uint16_t bankSizeK = settings.chipSizeK >= 256 ? 256 : 64;

    reportTrail.address[0] = '\0';
    reportTrail.bank = -1;
    reportTrail.bits[0] = '\0';
    reportTrail.hasBits = 0;

    uint16_t kind = failureRecord.kind;
    machine::MemoryKind memory = machine::MemoryKind::expanded;
    machine::Verdict verdict = machine::Verdict::none;
    switch (kind) {
        case kindExtendedMismatch:
            memory = machine::MemoryKind::extended;
            printAndEcho("\rExtended memory read error at address ");
            printExtendedBank();
            printBitDiagnosis();
            break;
        case kindExpandedMismatch:
            printAndEcho("\rExpanded memory read error in the ");
            printExpandedBank(bankShift, bankSizeK);
            printBitDiagnosis();
            break;
        case kindBaseMismatch: {
            memory = machine::MemoryKind::base;
            uint32_t physical =
                static_cast<uint32_t>(failureRecord.addressHigh) * 16u + failureRecord.addressLow;
            formatText(reportTrail.address, sizeof reportTrail.address, "%05lX",
                       static_cast<unsigned long>(physical));
            printAndEcho("\rBase memory read error at address ");
            printFormatted("%05lX\nThis address is in the ", static_cast<unsigned long>(physical));
            printBaseBank(bankShift, bankSizeK);
            printBitDiagnosis();
            break;
        }
        case kindExpandedParity:
            printAndEcho("\rExpanded memory parity error in the ");
            printExpandedBank(bankShift, bankSizeK);
            if (channelCheckOnly()) {
                verdict = machine::Verdict::otherHardware;
                printOtherHardwareVerdict();
                break;
            }
            verdict = machine::Verdict::parity;
            printParityChipVerdict();
            printAndEcho("This error may also indicate a bad RAM chip in Base memory\n");
            break;
        case kindBaseParity:
            memory = machine::MemoryKind::base;
            printAndEcho("\rBase memory parity error in the ");
            printBaseBank(bankShift, bankSizeK);
            // An I/O channel check alone comes from an adapter (a memory board
            // on the bus among them), not from a parity chip of this bank.
            if (channelCheckOnly()) {
                verdict = machine::Verdict::otherHardware;
                printOtherHardwareVerdict();
            } else {
                verdict = machine::Verdict::parity;
                printParityChipVerdict();
            }
            break;
        case kindNoRoomToRelocate:
            memory = machine::MemoryKind::base;
            printAndEcho("\rInsufficient Base memory to perform test.");
            break;
        case kMoveParity:
            memory = machine::MemoryKind::extended;
            verdict = machine::Verdict::parity;
            printAndEcho("\rExtended memory parity error at address ");
            printExtendedBank();
            printParityChipVerdict();
            break;
        case kMoveException:
            memory = machine::MemoryKind::extended;
            verdict = machine::Verdict::otherHardware;
            printAndEcho("\rExtended memory error exception at address ");
            printExtendedBank();
            printOtherHardwareVerdict();
            break;
        case kMoveGateA20:
            memory = machine::MemoryKind::extended;
            verdict = machine::Verdict::otherHardware;
            printAndEcho("\rExtended memory Gate address 20 error at address ");
            printExtendedBank();
            printOtherHardwareVerdict();
            break;
        case kManagerHardware:
            verdict = machine::Verdict::otherHardware;
            printAndEcho("\rExpanded Memory hardware error.\n");
            printOtherHardwareVerdict();
            break;
        default:
            // The printed words are the manager's whoever failed; for the log, a
            // status below 80h in the high byte can only have come from the block move.
            if ((kind & 0xFF) == 0 && kind >= 0x0100 && kind < 0x8000) {
                memory = machine::MemoryKind::extended;
                verdict = machine::Verdict::blockMove;
            } else {
                verdict = machine::Verdict::manager;
            }
            printManagerSoftwareError();
            break;
    }

    machine::FailureNote note{};
    note.kind = kind;
    note.memory = memory;
    note.address = reportTrail.address[0] != '\0' ? reportTrail.address : nullptr;
    note.bank = reportTrail.bank;
    note.bits = reportTrail.hasBits != 0 ? reportTrail.bits : nullptr;
    note.hasData = kind == kindExtendedMismatch || kind == kindExpandedMismatch || kind == kindBaseMismatch;
    note.found = failureRecord.dataFound;
    note.expected = failureRecord.dataExpected;
    note.verdict = verdict;
    note.cycle = cycleNumber;
    machine::noteFailureReport(note);

    if (settings.echoPort != 0)
        echoText("\n\n");
    if (settings.soundOnError != 0)
        playAlarmTune();
}
