#include "shell/startup_survey.h"

#include "engines/engines.h"
#include "machine/machine.h"
#include "machine/system_ports.h"
#include "screen/console.h"
#include "state/machine_profile.h"

enum { int15SegmentOffset = 0x0056 }; /* 0000:0056, segment half of vector 15h */
#define romBiosSegment 0xF000u
enum { blockParagraphs = 0x1000 };
#define flagOn 0xFFFFu

static const uint8_t snapshotVectors[6] = {0x08, 0x09, 0x10, 0x14, 0x16, 0x17};

/* The manager's device driver header carries its name at offset 0Ah. */
enum { emmNameOffset = 0x000A };
static const char emmName[8] = {'E', 'M', 'M', 'X', 'X', 'X', 'X', '0'};
enum { emmPageK = 16 };

/* The benchmark: a fixed instruction mix a fixed number of times
 * (spendInstructions), so the tick count depends on nothing but the machine. */
#define benchmarkPasses 0xFFFFu
enum { benchmarkChunk = 1024 }; /* passes charged at a time, so the timer ticks in between */
enum { referenceTicks = 138 };  /* the 4.77 MHz 8088 PC: RPI 1.0 */

/* 1380/ticks lies exactly halfway between two tenths only for ticks = 8d
 * with d dividing 345. There the double of 138/ticks decides the printed
 * digit: exact quarters round to the even tenth, the others lie above or
 * below the halfway point as the nearest double does. */
typedef struct RpiTie {
    uint16_t ticks;
    uint16_t up;
} RpiTie;
static const RpiTie rpiTies[8] = {
    {8, 0},    /* 17.25 exactly */
    {24, 1},   /* 5.75 exactly */
    {40, 1},   /* 3.4500000000000001776 */
    {120, 0},  /* 1.1499999999999999112 */
    {184, 1},  /* 0.75 exactly */
    {552, 0},  /* 0.25 exactly */
    {920, 0},  /* 0.1499999999999999944 */
    {2760, 1}, /* 0.0500000000000000028 */
};

uint16_t rpiTenths(int16_t ticks) {
    const uint16_t n = (uint16_t)ticks;
    const uint16_t tenths = (uint16_t)(referenceTicks * 10u / n);
    const uint16_t rest = (uint16_t)(referenceTicks * 10u % n);
    uint16_t i;
    if ((uint32_t)rest * 2 != n)
        return (uint32_t)rest * 2 > n ? (uint16_t)(tenths + 1) : tenths;
    for (i = 0; i < 8; ++i) {
        if (rpiTies[i].ticks == n)
            return (uint16_t)(tenths + rpiTies[i].up);
    }
    return tenths;
}

static void printSummary(ProgramState* state) {
    if (state->machine.rpiKnown != 0) {
        screenPrintf("\rBase memory:     %5uk bytes        RPI = %u.%u\n",
                     (unsigned)(state->run.testableBaseK), (unsigned)(state->machine.rpiTenths / 10),
                     (unsigned)(state->machine.rpiTenths % 10));
    } else {
        /* No sensible index: the timer did not tick, or it passed midnight during the loop. */
        screenPrintf("\rBase memory:     %5uk bytes        RPI = ?\n", (unsigned)(state->run.testableBaseK));
    }
}

uint16_t readVectorSegment(uint8_t vector) {
    return dosGetVector(vector).segment;
}

uint16_t detectAtHardware(uint16_t atClass) {
    return atClass != 0 || modelByteIsAtClass(readModelByte()) ? flagOn : 0;
}

uint32_t measureBenchmarkTicks(ProgramState* state) {
    uint16_t before;
    uint32_t start = 0;
    uint32_t tries;
    bool edge = false;
    uint16_t left = benchmarkPasses;
    enableInterrupts();
    state->run.homeSegment = currentCodeSegment();
    state->run.loadSegment = currentCodeSegment();

    before = (uint16_t)(biosTickCount());
    for (tries = 0; tries < 65536UL && !edge; ++tries) {
        start = biosTickCount();
        edge = (uint16_t)(start) != before;
    }
    if (!edge)
        return 0;

    while (left != 0) {
        const uint16_t passes = left < benchmarkChunk ? left : (uint16_t)benchmarkChunk;
        spendInstructions(mixBenchmarkPass, passes);
        left = (uint16_t)(left - passes);
    }

    return biosTickCount() - start;
}

uint16_t detectBusWidth(void) {
    uint16_t counter;
    disableInterrupts();
    counter = runPrefetchProbe();
    enableInterrupts();
    return counter != 0 ? 16 : 8;
}

uint16_t detectExpandedMemory(void) {
    const uint16_t segment = dosGetVector(0x67).segment;
    bool named = true;
    uint16_t i;
    EmmPageCounts counts;
    disableInterrupts();
    for (i = 0; i < 8 && named; ++i) {
        named = peekByte(segment, (uint16_t)(emmNameOffset + i)) == (uint8_t)(emmName[i]);
    }
    enableInterrupts();
    if (!named)
        return kNoExpandedMemory;
    counts = emmGetPageCounts();
    /* 2,048 pages (EMS 4.0's most) are 32,768 KB, which has the top bit set. */
    if (counts.status != 0 || counts.totalPages >= kNoExpandedMemory / emmPageK)
        return kNoExpandedMemory;
    return (uint16_t)(counts.totalPages * emmPageK);
}

void runStartupSurvey(ProgramState* state) {
    uint16_t slot, top, expandedK;
    int16_t ticks;
    ExtendedSize extended;
    setupScreen();

    for (slot = 0; slot < 6; ++slot) {
        state->machine.vectorSegments[slot] = readVectorSegment(snapshotVectors[slot]);
    }

    screenPrintf("Computing Relative Performance Index ");

    top = probeBaseMemoryTop();
    state->machine.baseMemoryK = (uint16_t)(top >> 6);
    state->run.testableBaseK = state->machine.baseMemoryK;
    state->machine.topBlockSegment = (uint16_t)(top - blockParagraphs);
    state->run.relocationSegment = state->machine.topBlockSegment;

    ticks = (int16_t)((uint16_t)(measureBenchmarkTicks(state)));

    /* The firmware's status tells whether the service exists: 32 MB and more
     * have the top bit of the size set. */
    extended = biosExtendedMemorySize();
    state->machine.extendedMemoryK = 0;
    if (extended.supported && peekWord(0, int15SegmentOffset) == romBiosSegment) {
        state->machine.extendedMemoryK = extended.sizeK;
        state->machine.atClass = flagOn;
    }
    state->machine.atHardware = detectAtHardware(state->machine.atClass);

    state->machine.busWidth = detectBusWidth();

    /* Not meaningful for 0 or a negative count. */
    state->machine.rpiKnown = ticks > 0 ? 1 : 0;
    state->machine.rpiTenths = ticks > 0 ? rpiTenths(ticks) : 0;
    printSummary(state);

    expandedK = detectExpandedMemory();
    if (expandedK == kNoExpandedMemory) {
        state->run.expandedMemoryK = 0;
    } else {
        state->run.expandedMemoryK = (uint16_t)(expandedK);
        screenPrintf("Expanded memory: %5uk bytes\n", (unsigned)(expandedK));
    }

    if (state->machine.extendedMemoryK != 0) {
        screenPrintf("Extended memory: %5uk bytes\n", (unsigned)(state->machine.extendedMemoryK));
    }
}
