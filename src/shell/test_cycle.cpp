#include "shell/test_cycle.h"

#include "engines/engines.h"
#include "engines/test_pattern.h"
#include "machine/characters.h"
#include "machine/machine.h"
#include "machine/system_ports.h"
#include "report/report.h"
#include "screen/console.h"
#include "state/failure_record.h"
#include "state/machine_profile.h"
#include "state/settings.h"

namespace {

constexpr uint16_t flagOn = 0xFFFF;

// How a section left off.
enum class SectionEnd : uint8_t {
    over,     // on to the next memory kind
    finish,   // the run ends with the final prompt (unless the section continued)
    abandon,  // Esc at the continue prompt: the run ends at once
};

bool repeatsDone(ProgramState& state) {
    return state.settings.repeatCount != 0 && state.run.cycleNumber >= state.settings.repeatCount;
}

// The extended and expanded sections: the engine resumes itself from
// resumeUnit when called with -1.
void noteCycleComplete(ProgramState& state) {
    machine::noteSection(machine::SectionNote{machine::SectionEvent::cycleComplete, machine::MemoryKind::base,
                                              state.run.cycleNumber, state.settings.repeatCount,
                                              uint8_t(state.run.testMask)});
}

void noteSection(ProgramState& state, machine::SectionEvent event, SectionMemory memory) {
    const machine::MemoryKind kind = memory == SectionMemory::base       ? machine::MemoryKind::base
                                     : memory == SectionMemory::expanded ? machine::MemoryKind::expanded
                                                                         : machine::MemoryKind::extended;
    machine::noteSection(machine::SectionNote{event, kind, state.run.cycleNumber, state.settings.repeatCount,
                                              uint8_t(state.run.testMask)});
}

// The extended engine keeps interrupts off for seconds, and the timer ticks
// meanwhile are lost: DOS would run slow afterwards. An AT's real-time clock
// kept time; the tick count is set from it again (ticks = seconds x
// 1193180 / 65536, split so that 32 bits hold it).
void setTimeOfDayFromClock(ProgramState& state) {
    if (state.machine.atHardware == 0)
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

// The report of the failure the record holds. A parity sample that fired
// leaves the latch set: it is reset once the report is out, so the next
// sample sees only a new error and lifting the NMI mask later cannot halt
// the machine on this one.
void reportAndClearLatch(ProgramState& state) {
    reportFailure(state);
    if (state.failure.kind == kindBaseParity || state.failure.kind == kindExpandedParity)
        machine::clearCheckLatches(state.machine.atHardware != 0);
}

using Engine = EngineResult (*)(EngineContext&, const FailureRecord&, int16_t);

// One engine call: the state it may change, and the record it gives back.
int16_t callEngine(ProgramState& state, Engine engine, int16_t resume) {
    EngineContext context{state.settings, state.machine, state.run};
    const EngineResult result = engine(context, state.failure, resume);
    state.failure = result.failure;
    return result.status;
}

SectionEnd runPagedSection(ProgramState& state, Engine engine, SectionMemory memory, bool& continued) {
    continued = false;
    int16_t resume = 0;
    for (;;) {
        drawCycleHeader(state);
        noteSection(state, machine::SectionEvent::started, memory);
        const int16_t result = callEngine(state, engine, resume);
        if (memory == SectionMemory::extended)
            setTimeOfDayFromClock(state);
        noteSection(state, result == 0 ? machine::SectionEvent::passed : machine::SectionEvent::failed,
                    memory);
        if (result == 0)
            return SectionEnd::over;
        reportAndClearLatch(state);
        if (stopRequested() != 0)
            return SectionEnd::finish;
        if (state.settings.quitOnError != 0)
            return state.settings.echoPort == 0 ? SectionEnd::finish : SectionEnd::over;
        resume = -1;
        continued = true;
        if (state.settings.echoPort == 0 && askContinue() != 0)
            return SectionEnd::abandon;
        const uint16_t step =
            uint16_t(continueStep(memory, state.settings.chipSizeK, state.machine.busWidth));
        state.failure.resumeUnit = int16_t(state.failure.resumeUnit - step);
        if (state.failure.resumeUnit <= 0)
            return SectionEnd::over;
    }
}

SectionEnd runBaseSection(ProgramState& state, TestMask mask, bool& continued) {
    state.run.relocationSegment = state.machine.topBlockSegment;
    continued = false;
    int16_t resume = 0;
    for (;;) {
        // Keep the other kinds' results on the screen until a key is pressed.
        if (state.run.testableBaseK == 0 && (mask & ~maskBase) != 0) {
            waitForKey();
        } else {
            drawCycleHeader(state);
        }
        noteSection(state, machine::SectionEvent::started, SectionMemory::base);
        const int16_t result = callEngine(state, testBaseMemory, resume);
        resume = result;
        const machine::SectionEvent ended = result != 0                    ? machine::SectionEvent::failed
                                            : state.run.testableBaseK == 0 ? machine::SectionEvent::untestable
                                                                           : machine::SectionEvent::passed;
        noteSection(state, ended, SectionMemory::base);
        if (result == 0)
            return SectionEnd::over;
        reportAndClearLatch(state);
        if (stopRequested() != 0)
            return SectionEnd::finish;
        if (result == -3)
            return SectionEnd::over;
        if (state.settings.quitOnError != 0)
            return state.settings.echoPort == 0 ? SectionEnd::finish : SectionEnd::over;
        continued = true;
        if (state.settings.echoPort == 0 && askContinue() != 0)
            return SectionEnd::abandon;
        // resumeUnit is a segment here: compare unsigned, and wider than 16 bits.
        const uint32_t step =
            continueStep(SectionMemory::base, state.settings.chipSizeK, state.machine.busWidth);
        const uint32_t segment = uint16_t(state.failure.resumeUnit);
        if (segment < step)
            return SectionEnd::over;
        state.failure.resumeUnit = int16_t(uint16_t(segment - step));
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

void runTestCycle(ProgramState& state, TestMask mask) {
    bool continued = false;
    state.run.cycleNumber = 1;
    state.run.testMask = mask;
    for (;;) {
        SectionEnd end = SectionEnd::over;
        if ((mask & maskExtended) != 0)
            end = runPagedSection(state, testExtendedMemory, SectionMemory::extended, continued);
        if (end == SectionEnd::abandon)
            return;
        if (end == SectionEnd::finish || stopRequested() != 0)
            break;

        if ((mask & maskExpanded) != 0 && state.run.baseMemoryTested == 0) {
            end = runPagedSection(state, testExpandedMemory, SectionMemory::expanded, continued);
        }
        if (end == SectionEnd::abandon)
            return;
        if (end == SectionEnd::finish || stopRequested() != 0)
            break;

        if ((mask & maskBase) != 0) {
            end = runBaseSection(state, mask, continued);
            if (end == SectionEnd::abandon)
                return;
            if (end == SectionEnd::finish)
                break;
            if (state.run.testableBaseK == 0) {
                mask = TestMask(mask & ~maskBase);
                if (mask == 0 || repeatsDone(state)) {
                    noteCycleComplete(state);
                    return;
                }
            }
        }

        noteCycleComplete(state);
        if (repeatsDone(state) || stopRequested() != 0)
            break;
        state.run.cycleNumber = uint16_t(state.run.cycleNumber + 1);
    }
    if (!continued)
        askContinue();
}

uint16_t stopRequested() {
    if (!machine::biosKeyStatus().waiting)
        return 0;
    return machine::biosReadKey().character == machine::kCharEsc ? flagOn : 0;
}

void drawCycleHeader(ProgramState& state) {
    clearLowerScreen(screenAttribute());
    if (state.settings.repeatCount == 0)
        screenPrintf("Continuous testing:  ");
    screenPrintf("Test %u", unsigned(state.run.cycleNumber));
    if (state.settings.repeatCount != 0)
        screenPrintf(" of %u", unsigned(state.settings.repeatCount));
    screenPrintf("\n\n");
    state.run.menuNeedsRedraw = flagOn;
}
