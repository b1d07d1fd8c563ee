#include "shell/test_cycle.h"

#include "engines/engines.h"
#include "engines/failure_record.h"
#include "engines/test_pattern.h"
#include "machine/characters.h"
#include "machine/machine.h"
#include "machine/system_ports.h"
#include "report/report.h"
#include "screen/console.h"
#include "shell/machine_profile.h"
#include "shell/settings.h"

uint16_t cycleNumber = 0;

namespace {

constexpr uint16_t flagOn = 0xFFFF;

// How a section left off.
enum class SectionEnd : uint8_t {
    over,     // on to the next memory kind
    finish,   // the run ends with the final prompt (unless the section continued)
    abandon,  // Esc at the continue prompt: the run ends at once
};

bool repeatsDone() {
    return settings.repeatCount != 0 && cycleNumber >= settings.repeatCount;
}

// The extended and expanded sections: the engine resumes itself from
// resumeUnit when called with -1.
uint8_t runMask = 0;  // for the section notes of this call

void noteCycleComplete() {
    machine::noteSection(machine::SectionNote{machine::SectionEvent::cycleComplete, machine::MemoryKind::base,
                                              cycleNumber, settings.repeatCount, runMask});
}

void noteSection(machine::SectionEvent event, SectionMemory memory) {
    const machine::MemoryKind kind = memory == SectionMemory::base       ? machine::MemoryKind::base
                                     : memory == SectionMemory::expanded ? machine::MemoryKind::expanded
                                                                         : machine::MemoryKind::extended;
    machine::noteSection(machine::SectionNote{event, kind, cycleNumber, settings.repeatCount, runMask});
}

// The extended engine keeps interrupts off for seconds, and the timer ticks
// meanwhile are lost: DOS would run slow afterwards. An AT's real-time clock
// kept time; the tick count is set from it again (ticks = seconds x
// 1193180 / 65536, split so that 32 bits hold it).
void setTimeOfDayFromClock() {
    if (machineProfile.atHardware == 0)
        return;
    const machine::ClockTime t = machine::biosReadRealTimeClock();
    if (!t.present)
        return;
    auto binary = [](uint8_t bcd) { return uint32_t((bcd >> 4) * 10 + (bcd & 0x0F)); };
    const uint32_t seconds = binary(t.hours) * 3600 + binary(t.minutes) * 60 + binary(t.seconds);
    if (seconds >= 86400)
        return;
    machine::biosSetTickCount(seconds * 18 + ((seconds * 13532) >> 16));
}

// A parity sample that fired leaves the latch set: reset it once the
// report is out, so the next sample sees only a new error and lifting the
// NMI mask later cannot halt the machine on this one.
void clearReportedLatch() {
    if (failureRecord.kind == kindBaseParity || failureRecord.kind == kindExpandedParity)
        machine::clearCheckLatches(machineProfile.atHardware != 0);
}

SectionEnd runPagedSection(int16_t (*engine)(int16_t), SectionMemory memory, bool& continued) {
    continued = false;
    int16_t resume = 0;
    for (;;) {
        drawCycleHeader();
        noteSection(machine::SectionEvent::started, memory);
        const int16_t result = engine(resume);
        if (memory == SectionMemory::extended)
            setTimeOfDayFromClock();
        noteSection(result == 0 ? machine::SectionEvent::passed : machine::SectionEvent::failed, memory);
        if (result == 0)
            return SectionEnd::over;
        reportFailure();
        clearReportedLatch();
        if (stopRequested() != 0)
            return SectionEnd::finish;
        if (settings.quitOnError != 0)
            return settings.echoPort == 0 ? SectionEnd::finish : SectionEnd::over;
        resume = -1;
        continued = true;
        if (settings.echoPort == 0 && askContinue() != 0)
            return SectionEnd::abandon;
        const uint16_t step = uint16_t(continueStep(memory, settings.chipSizeK, machineProfile.busWidth));
        failureRecord.resumeUnit = int16_t(failureRecord.resumeUnit - step);
        if (failureRecord.resumeUnit <= 0)
            return SectionEnd::over;
    }
}

SectionEnd runBaseSection(TestMask mask, bool& continued) {
    machineProfile.relocationSegment = machineProfile.topBlockSegment;
    continued = false;
    int16_t resume = 0;
    for (;;) {
        // Keep the other kinds' results on the screen until a key is pressed.
        if (machineProfile.testableBaseK == 0 && (mask & ~maskBase) != 0) {
            waitForKey();
        } else {
            drawCycleHeader();
        }
        noteSection(machine::SectionEvent::started, SectionMemory::base);
        const int16_t result = testBaseMemory(resume);
        resume = result;
        noteSection(result != 0 ? machine::SectionEvent::failed
                                : machine::SectionEvent(machineProfile.testableBaseK == 0
                                                            ? machine::SectionEvent::untestable
                                                            : machine::SectionEvent::passed),
                    SectionMemory::base);
        if (result == 0)
            return SectionEnd::over;
        reportFailure();
        clearReportedLatch();
        if (stopRequested() != 0)
            return SectionEnd::finish;
        if (result == -3)
            return SectionEnd::over;
        if (settings.quitOnError != 0)
            return settings.echoPort == 0 ? SectionEnd::finish : SectionEnd::over;
        continued = true;
        if (settings.echoPort == 0 && askContinue() != 0)
            return SectionEnd::abandon;
        // resumeUnit is a segment here: compare unsigned, and wider than 16 bits.
        const uint32_t step = continueStep(SectionMemory::base, settings.chipSizeK, machineProfile.busWidth);
        const uint32_t segment = uint16_t(failureRecord.resumeUnit);
        if (segment < step)
            return SectionEnd::over;
        failureRecord.resumeUnit = int16_t(uint16_t(segment - step));
    }
}

}  // namespace

uint32_t continueStep(SectionMemory memory, uint16_t chipSizeK, uint16_t busWidth) {
    const bool wide = busWidth == 16;
    uint32_t chipK = chipSizeK;
    if (chipK == 0)
        chipK = memory == SectionMemory::extended ? 256 : 64;
    switch (memory) {
        case SectionMemory::extended:
            return wide ? chipK / 2 : chipK / 4;
        case SectionMemory::expanded:
            return wide ? chipK / 8 : chipK / 16;
        case SectionMemory::base:
            break;
    }
    return wide ? chipK * 128 : chipK * 64;
}

void runTestCycle(TestMask mask) {
    bool continued = false;
    cycleNumber = 1;
    runMask = uint8_t(mask);
    for (;;) {
        setPatternCycle(cycleNumber);
        SectionEnd end = SectionEnd::over;
        if ((mask & maskExtended) != 0)
            end = runPagedSection(testExtendedMemory, SectionMemory::extended, continued);
        if (end == SectionEnd::abandon)
            return;
        if (end == SectionEnd::finish || stopRequested() != 0)
            break;

        if ((mask & maskExpanded) != 0 && baseMemoryTested == 0) {
            end = runPagedSection(testExpandedMemory, SectionMemory::expanded, continued);
        }
        if (end == SectionEnd::abandon)
            return;
        if (end == SectionEnd::finish || stopRequested() != 0)
            break;

        if ((mask & maskBase) != 0) {
            end = runBaseSection(mask, continued);
            if (end == SectionEnd::abandon)
                return;
            if (end == SectionEnd::finish)
                break;
            if (machineProfile.testableBaseK == 0) {
                mask = TestMask(mask & ~maskBase);
                if (mask == 0 || repeatsDone()) {
                    noteCycleComplete();
                    return;
                }
            }
        }

        noteCycleComplete();
        if (repeatsDone() || stopRequested() != 0)
            break;
        cycleNumber = uint16_t(cycleNumber + 1);
    }
    if (!continued)
        askContinue();
}

uint16_t stopRequested() {
    if (!machine::biosKeyStatus().waiting)
        return 0;
    return machine::biosReadKey().character == machine::kCharEsc ? flagOn : 0;
}

void drawCycleHeader() {
    clearLowerScreen(screenAttribute);
    if (settings.repeatCount == 0)
        screenPrintf("Continuous testing:  ");
    screenPrintf("Test %u", unsigned(cycleNumber));
    if (settings.repeatCount != 0)
        screenPrintf(" of %u", unsigned(settings.repeatCount));
    screenPrintf("\n\n");
    menuNeedsRedraw = flagOn;
}
