#include "shell/test_cycle.h"

#include "engines/board_probe.h"
#include "engines/engines.h"
#include "engines/test_pattern.h"
#include "machine/characters.h"
#include "machine/machine.h"
#include "machine/system_ports.h"
#include "report/report.h"
#include "screen/console.h"
#include "state/bank_geometry.h"
#include "state/board_layouts.h"
#include "state/failure_record.h"
#include "state/machine_profile.h"
#include "state/settings.h"

#define flagOn 0xFFFFu

/* How a section left off. */
typedef enum SectionEnd {
    sectionEndOver,   /* on to the next memory kind */
    sectionEndFinish, /* the run ends with the final prompt (unless the section continued) */
    sectionEndAbandon /* Esc at the continue prompt: the run ends at once */
} SectionEnd;

static bool repeatsDone(ProgramState* state) {
    return state->settings.repeatCount != 0 && state->run.cycleNumber >= state->settings.repeatCount;
}

static void noteSectionEvent(ProgramState* state, SectionEvent event, MemoryKind kind) {
    SectionNote note;
    note.event = event;
    note.memory = kind;
    note.cycle = state->run.cycleNumber;
    note.repeatCount = state->settings.repeatCount;
    note.mask = (uint8_t)(state->run.testMask);
    note.march = (uint8_t)(state->settings.marchTest != 0 ? 1 : 0);
    noteSection(&note);
}

static void noteCycleComplete(ProgramState* state) {
    noteSectionEvent(state, sectionCycleComplete, memoryBase);
}

static void noteSectionOf(ProgramState* state, SectionEvent event, SectionMemory memory) {
    noteSectionEvent(state, event,
                     memory == sectionMemoryBase       ? memoryBase
                     : memory == sectionMemoryExpanded ? memoryExpanded
                                                       : memoryExtended);
}

static uint32_t bcdValue(uint8_t bcd) {
    return (uint32_t)((bcd >> 4) * 10 + (bcd & 0x0F));
}

/* The extended engine keeps interrupts off for seconds, and the timer ticks
 * meanwhile are lost: DOS would run slow afterwards. An AT's real-time clock
 * kept time; the tick count is set from it again (ticks = seconds x
 * 1193180 / 65536, split so that 32 bits hold it). */
static void setTimeOfDayFromClock(ProgramState* state) {
    ClockTime t;
    uint32_t seconds;
    if (state->machine.atHardware == 0)
        return;
    t = biosReadRealTimeClock();
    if (!t.present)
        return;
    seconds = bcdValue(t.hours) * 3600 + bcdValue(t.minutes) * 60 + bcdValue(t.seconds);
    if (seconds >= 86400UL)
        return;
    biosSetTickCount(seconds * 18 + ((seconds * 13532) >> 16));
}

/* The report of the failure the record holds. A parity sample that fired
 * leaves the latch set: it is reset once the report is out, so the next
 * sample sees only a new error and lifting the NMI mask later cannot halt
 * the machine on this one. */
static void reportAndClearLatch(ProgramState* state) {
    reportFailure(state);
    if (state->failure.kind == kindBaseParity || state->failure.kind == kindExpandedParity)
        clearCheckLatches(state->machine.atHardware != 0);
}

/* The bank that holds a base linear or extended physical address: the
 * chosen board's, else by chip size. */
static BankSpan bankSpanAt(const ProgramState* state, uint32_t address, bool extended) {
    BankSpan span;
    if (boardBankOf(chosenBoard(state->settings.boardChoice), address, &span))
        return span;
    if (extended)
        return extendedBankByChips(state->settings.chipSizeK, address);
    return baseBankByChips(state->settings.chipSizeK, state->machine.busWidth == 16, (uint16_t)(address >> 4),
                           (uint16_t)(address & 15));
}

/* How many base banks besides the one from `failing` hold the data line at that level. */
static uint16_t otherBanksHoldingLine(const ProgramState* state, uint32_t failing, uint16_t line,
                                      int16_t level) {
    const uint32_t end = (uint32_t)state->machine.baseMemoryK * 1024u;
    uint32_t at = 0;
    uint16_t failed = 0;
    while (at < end) {
        const BankSpan span = bankSpanAt(state, at, false);
        if (span.start + span.bytes <= at)
            break;
        if (span.start != failing &&
            bankDataLineLevel(span.start, span.bytes, line, state->machine.baseMemoryK) == level)
            ++failed;
        at = span.start + span.bytes;
    }
    return failed;
}

/* A read error on one data line, stuck at the same level across its own
 * bank and another: by probes spread over the base banks, or (extended
 * memory, which only the block move reaches) as the first error on that
 * line at that level found it in another bank. Then the banks share the
 * line, and it fails rather than a chip of each; two chips stuck at other
 * levels, or a cell alone, are not the line. An extended read error is
 * first probed for an address line, through the block move, while the
 * engine's buffer is still its own. */
static void diagnoseFailingLine(ProgramState* state, bool extended) {
    const FailureRecord* f = &state->failure;
    const BoardChoice* board = chosenBoard(state->settings.boardChoice);
    const uint32_t address = extended ? (uint32_t)f->addressHigh << 16 | f->addressLow
                                      : (uint32_t)f->addressHigh * 16u + f->addressLow;
    const uint16_t busBytes = (uint16_t)(board != NULL && kBoardLayouts[board->layout].kind != boardChips
                                             ? 4
                                             : state->machine.busWidth / 8);
    BankSpan span;
    BoardDiagnosis d;
    int16_t line, level;
    if (f->kind != (extended ? kindExtendedMismatch : kindBaseMismatch))
        return;
    span = bankSpanAt(state, address, extended);
    if (extended && (state->run.diagnosis == diagnosisNone || state->run.diagnosis == diagnosisRefresh)) {
        d = probeExtendedFailure(f, span.start, span.bytes, busBytes);
        if (d.what != diagnosisNone || state->run.diagnosis == diagnosisNone) {
            state->run.diagnosis = d.what;
            state->run.diagnosisDetail = d.detail;
        } else if (extendedWord(address & ~1UL, f->dataExpected, true) != f->dataExpected ||
                   extendedWord(address & ~1UL, 0, false) != f->dataExpected) {
            state->run.diagnosis = diagnosisNone; /* it cannot hold a word at all: a cell, not a fade */
        }
    }
    line = failingDataLine(f, address, busBytes);
    if (line < 0)
        return;
    {
        /* A line stuck at a level reads that level in every failing bit. */
        const uint16_t wrong = (uint16_t)(f->dataFound ^ f->dataExpected);
        const uint16_t high = (uint16_t)(f->dataFound & wrong);
        if (high != 0 && high != wrong)
            return;
        level = (int16_t)(high != 0 ? 1 : 0);
    }
    if (state->run.diagnosis == diagnosisNone) {
        bool shared = false;
        if (!extended) {
            shared = bankDataLineLevel(span.start, span.bytes, (uint16_t)line, state->machine.baseMemoryK) ==
                         level &&
                     (otherBanksHoldingLine(state, span.start, (uint16_t)line, level) != 0 ||
                      (state->run.lineFailedAt == (uint16_t)(line + 1) && state->run.lineLevel == level &&
                       state->run.lineBankStart != span.start));
        } else {
            shared = state->run.lineFailedAt == (uint16_t)(line + 1) && state->run.lineLevel == level &&
                     state->run.lineBankStart != span.start;
        }
        if (shared) {
            state->run.diagnosis = diagnosisDataLine;
            state->run.diagnosisDetail = (uint16_t)line;
        }
    }
    if (state->run.lineFailedAt != (uint16_t)(line + 1) || state->run.lineLevel != level) {
        state->run.lineFailedAt = (uint16_t)(line + 1);
        state->run.lineLevel = level;
        state->run.lineBankStart = span.start;
    }
}

/* A base read error may come from the board rather than a chip: the probes
 * run while the failing bank is still as the test left it. The refresh that
 * the march's wait suggests stands only where they find no fault of the
 * bank's addressing or selection, and the failing word, written again,
 * reads back right at once: one that cannot hold its value is a cell's. */
static void diagnoseBaseFailure(ProgramState* state) {
    const FailureRecord* f = &state->failure;
    const bool refresh = state->run.diagnosis == diagnosisRefresh;
    BankSpan span;
    BoardDiagnosis d;
    if ((state->run.diagnosis != diagnosisNone && !refresh) || f->kind != kindBaseMismatch)
        return;
    span = bankSpanAt(state, (uint32_t)f->addressHigh * 16u + f->addressLow, false);
    d = probeBaseFailure(f, span.start, span.bytes, (uint16_t)(state->machine.busWidth / 8),
                         state->machine.baseMemoryK);
    if (refresh && d.what == diagnosisNone) {
        pokeWord(f->addressHigh, f->addressLow, f->dataExpected);
        if (peekWord(f->addressHigh, f->addressLow) != f->dataExpected)
            state->run.diagnosis = diagnosisNone;
        pokeWord(f->addressHigh, f->addressLow, f->dataFound);
        return;
    }
    state->run.diagnosis = d.what;
    state->run.diagnosisDetail = d.detail;
    diagnoseFailingLine(state, false);
}

typedef EngineResult (*Engine)(EngineContext*, const FailureRecord*, int16_t);

/* One engine call: the state it may change, and the record it gives back. */
static int16_t callEngine(ProgramState* state, Engine engine, int16_t resume) {
    EngineContext context;
    EngineResult result;
    context.settings = &state->settings;
    context.machine = &state->machine;
    context.run = &state->run;
    state->run.diagnosis = diagnosisNone;
    result = engine(&context, &state->failure, resume);
    state->failure = result.failure;
    return result.status;
}

/* The extended and expanded sections: the engine resumes itself from
 * resumeUnit when called with -1. */
static SectionEnd runPagedSection(ProgramState* state, Engine engine, SectionMemory memory, bool* continued) {
    int16_t resume = 0;
    *continued = false;
    for (;;) {
        int16_t result;
        uint16_t step;
        drawCycleHeader(state);
        noteSectionOf(state, sectionStarted, memory);
        result = callEngine(state, engine, resume);
        if (memory == sectionMemoryExtended)
            setTimeOfDayFromClock(state);
        noteSectionOf(state, result == 0 ? sectionPassed : sectionFailed, memory);
        if (result == 0)
            return sectionEndOver;
        if (memory == sectionMemoryExtended)
            diagnoseFailingLine(state, true);
        reportAndClearLatch(state);
        if (stopRequested() != 0)
            return sectionEndFinish;
        if (state->settings.quitOnError != 0)
            return state->settings.echoPort == 0 ? sectionEndFinish : sectionEndOver;
        resume = -1;
        *continued = true;
        if (state->settings.echoPort == 0 && askContinue() != 0)
            return sectionEndAbandon;
        step = (uint16_t)(continueStep(memory, state->settings.chipSizeK, state->machine.busWidth));
        state->failure.resumeUnit = (int16_t)(state->failure.resumeUnit - step);
        if (state->failure.resumeUnit <= 0)
            return sectionEndOver;
    }
}

static SectionEnd runBaseSection(ProgramState* state, TestMask mask, bool* continued) {
    int16_t resume = 0;
    state->run.relocationSegment = state->machine.topBlockSegment;
    *continued = false;
    for (;;) {
        int16_t result;
        SectionEvent ended;
        uint32_t step, segment;
        /* Keep the other kinds' results on the screen until a key is pressed. */
        if (state->run.testableBaseK == 0 && (mask & ~maskBase) != 0) {
            waitForKey();
        } else {
            drawCycleHeader(state);
        }
        noteSectionOf(state, sectionStarted, sectionMemoryBase);
        result = callEngine(state, testBaseMemory, resume);
        resume = result;
        ended = result != 0                     ? sectionFailed
                : state->run.testableBaseK == 0 ? sectionUntestable
                                                : sectionPassed;
        noteSectionOf(state, ended, sectionMemoryBase);
        if (result == 0)
            return sectionEndOver;
        if (result != -3)
            diagnoseBaseFailure(state);
        reportAndClearLatch(state);
        if (stopRequested() != 0)
            return sectionEndFinish;
        if (result == -3)
            return sectionEndOver;
        if (state->settings.quitOnError != 0)
            return state->settings.echoPort == 0 ? sectionEndFinish : sectionEndOver;
        *continued = true;
        if (state->settings.echoPort == 0 && askContinue() != 0)
            return sectionEndAbandon;
        /* resumeUnit is a segment here: compare unsigned, and wider than 16 bits. */
        step = continueStep(sectionMemoryBase, state->settings.chipSizeK, state->machine.busWidth);
        segment = (uint16_t)(state->failure.resumeUnit);
        if (segment < step)
            return sectionEndOver;
        state->failure.resumeUnit = (int16_t)((uint16_t)(segment - step));
    }
}

uint32_t continueStep(SectionMemory memory, uint16_t chipSizeK, uint16_t busWidth) {
    /* Halves and doubles as shifts: a chip size is at most 1024 (K). */
    const uint16_t wide = (uint16_t)(busWidth == 16 ? 1 : 0);
    uint16_t chipK = chipSizeK;
    if (chipK == 0)
        chipK = (uint16_t)(memory == sectionMemoryExtended ? 256 : 64);
    switch (memory) {
        case sectionMemoryExtended:
            return (uint16_t)(chipK >> (2 - wide));
        case sectionMemoryExpanded:
            return (uint16_t)(chipK >> (4 - wide));
        case sectionMemoryBase:
            break;
    }
    return (uint32_t)chipK << (6 + wide);
}

void runTestCycle(ProgramState* state, TestMask mask) {
    bool continued = false;
    state->run.cycleNumber = 1;
    state->run.testMask = mask;
    for (;;) {
        SectionEnd end = sectionEndOver;
        if ((mask & maskExtended) != 0)
            end = runPagedSection(state, testExtendedMemory, sectionMemoryExtended, &continued);
        if (end == sectionEndAbandon)
            return;
        if (end == sectionEndFinish || stopRequested() != 0)
            break;

        if ((mask & maskExpanded) != 0 && state->run.baseMemoryTested == 0) {
            end = runPagedSection(state, testExpandedMemory, sectionMemoryExpanded, &continued);
        }
        if (end == sectionEndAbandon)
            return;
        if (end == sectionEndFinish || stopRequested() != 0)
            break;

        if ((mask & maskBase) != 0) {
            end = runBaseSection(state, mask, &continued);
            if (end == sectionEndAbandon)
                return;
            if (end == sectionEndFinish)
                break;
            if (state->run.testableBaseK == 0) {
                mask = (TestMask)(mask & ~maskBase);
                if (mask == 0 || repeatsDone(state)) {
                    noteCycleComplete(state);
                    return;
                }
            }
        }

        noteCycleComplete(state);
        if (repeatsDone(state) || stopRequested() != 0)
            break;
        state->run.cycleNumber = (uint16_t)(state->run.cycleNumber + 1);
    }
    if (!continued)
        askContinue();
}

uint16_t stopRequested(void) {
    if (!biosKeyStatus().waiting)
        return 0;
    return biosReadKey().character == kCharEsc ? flagOn : 0;
}

void drawCycleHeader(ProgramState* state) {
    clearLowerScreen(screenAttribute());
    if (state->settings.repeatCount == 0)
        screenPrintf("Continuous testing:  ");
    screenPrintf("Test %u", (unsigned)(state->run.cycleNumber));
    if (state->settings.repeatCount != 0)
        screenPrintf(" of %u", (unsigned)(state->settings.repeatCount));
    screenPrintf("\n\n");
    state->run.menuNeedsRedraw = flagOn;
}
