#include "shell/startup_survey.h"

#include "engines/engines.h"
#include "machine/machine.h"
#include "machine/system_ports.h"
#include "screen/console.h"
#include "state/machine_profile.h"

namespace {

constexpr uint16_t int15SegmentOffset = 0x0056;  // 0000:0056, segment half of vector 15h
constexpr uint16_t romBiosSegment = 0xF000;
constexpr uint16_t blockParagraphs = 0x1000;
constexpr uint16_t flagOn = 0xFFFF;

constexpr uint8_t snapshotVectors[6] = {0x08, 0x09, 0x10, 0x14, 0x16, 0x17};

// The manager's device driver header carries its name at offset 0Ah.
constexpr uint16_t emmNameOffset = 0x000A;
constexpr char emmName[8] = {'E', 'M', 'M', 'X', 'X', 'X', 'X', '0'};
constexpr uint16_t emmPageK = 16;

// The benchmark: a fixed instruction mix a fixed number of times, so the
// tick count depends on nothing but the machine.
volatile uint16_t benchmarkOperand = 0x434C;
volatile uint16_t benchmarkCounter;
volatile uint16_t benchmarkSink;
constexpr uint16_t benchmarkChunk = 1024;  // passes charged at a time, so the timer ticks in between
constexpr double referenceTicks = 138.0;   // the 4.77 MHz 8088 PC: RPI 1.0

void benchmarkPass() {
    const int16_t operand = int16_t(benchmarkOperand);
    const int32_t product = int32_t(operand) * int16_t(benchmarkOperand);
    const uint16_t quotient = uint16_t(int16_t(product / int16_t(benchmarkOperand)));
    benchmarkSink = uint16_t(quotient << 15 | quotient >> 1);  // ROL 15
}

void printSummary(ProgramState& state) {
    if (state.machine.rpi > 0) {
        screenPrintf("\rBase memory:     %5uk bytes        RPI = %3.1f\n", unsigned(state.run.testableBaseK),
                     state.machine.rpi);
    } else {
        // No sensible index: the timer did not tick, or it passed midnight during the loop.
        screenPrintf("\rBase memory:     %5uk bytes        RPI = ?\n", unsigned(state.run.testableBaseK));
    }
}

}  // namespace

uint16_t readVectorSegment(uint8_t vector) {
    return machine::dosGetVector(vector).segment;
}

uint16_t detectAtHardware(uint16_t atClass) {
    return atClass != 0 || machine::modelByteIsAtClass(machine::readModelByte()) ? flagOn : 0;
}

uint32_t measureBenchmarkTicks(ProgramState& state) {
    machine::enableInterrupts();
    state.run.homeSegment = machine::currentCodeSegment();
    state.run.loadSegment = machine::currentCodeSegment();

    const uint16_t before = uint16_t(machine::biosTickCount());
    uint32_t start = 0;
    bool edge = false;
    for (uint32_t tries = 0; tries < 65536 && !edge; ++tries) {
        start = machine::biosTickCount();
        edge = uint16_t(start) != before;
    }
    if (!edge)
        return 0;

    benchmarkCounter = 0xFFFF;
    uint16_t uncharged = 0;
    while (benchmarkCounter != 0) {
        benchmarkPass();
        benchmarkCounter = uint16_t(benchmarkCounter - 1);
        if (++uncharged == benchmarkChunk) {
            machine::spendInstructions(machine::InstructionMix::benchmarkPass, uncharged);
            uncharged = 0;
        }
    }
    if (uncharged != 0)
        machine::spendInstructions(machine::InstructionMix::benchmarkPass, uncharged);

    return machine::biosTickCount() - start;
}

uint16_t detectBusWidth() {
    machine::disableInterrupts();
    const uint16_t counter = machine::runPrefetchProbe();
    machine::enableInterrupts();
    return counter != 0 ? 16 : 8;
}

uint16_t detectExpandedMemory() {
    const uint16_t segment = machine::dosGetVector(0x67).segment;
    machine::disableInterrupts();
    bool named = true;
    for (uint16_t i = 0; i < 8 && named; ++i) {
        named = machine::peekByte(segment, uint16_t(emmNameOffset + i)) == uint8_t(emmName[i]);
    }
    machine::enableInterrupts();
    if (!named)
        return kNoExpandedMemory;
    const machine::EmmPageCounts counts = machine::emmGetPageCounts();
    // 2,048 pages (EMS 4.0's most) are 32,768 KB, which has the top bit set.
    if (counts.status != 0 || counts.totalPages >= kNoExpandedMemory / emmPageK)
        return kNoExpandedMemory;
    return uint16_t(counts.totalPages * emmPageK);
}

void runStartupSurvey(ProgramState& state) {
    setupScreen();

    for (uint16_t slot = 0; slot < 6; ++slot) {
        state.machine.vectorSegments[slot] = readVectorSegment(snapshotVectors[slot]);
    }

    screenPrintf("Computing Relative Performance Index ");

    const uint16_t top = probeBaseMemoryTop();
    state.machine.baseMemoryK = uint16_t(top >> 6);
    state.run.testableBaseK = state.machine.baseMemoryK;
    state.machine.topBlockSegment = uint16_t(top - blockParagraphs);
    state.run.relocationSegment = state.machine.topBlockSegment;

    const int16_t ticks = int16_t(uint16_t(measureBenchmarkTicks(state)));

    // The firmware's status tells whether the service exists: 32 MB and more
    // have the top bit of the size set.
    const machine::ExtendedSize extended = machine::biosExtendedMemorySize();
    state.machine.extendedMemoryK = 0;
    if (extended.supported && machine::peekWord(0, int15SegmentOffset) == romBiosSegment) {
        state.machine.extendedMemoryK = extended.sizeK;
        state.machine.atClass = flagOn;
    }
    state.machine.atHardware = detectAtHardware(state.machine.atClass);

    state.machine.busWidth = detectBusWidth();

    // Not meaningful for 0 or a negative count; 0.0 marks the index unknown.
    state.machine.rpi = ticks > 0 ? referenceTicks / double(ticks) : 0.0;
    printSummary(state);

    const uint16_t expandedK = detectExpandedMemory();
    if (expandedK == kNoExpandedMemory) {
        state.run.expandedMemoryK = 0;
    } else {
        state.run.expandedMemoryK = uint16_t(expandedK);
        screenPrintf("Expanded memory: %5uk bytes\n", unsigned(expandedK));
    }

    if (state.machine.extendedMemoryK != 0) {
        screenPrintf("Extended memory: %5uk bytes\n", unsigned(state.machine.extendedMemoryK));
    }
}
