// The program's hottest loops, run natively: the fill and compare of the
// test pattern, nearly all the instructions of a test cycle, the placement
// check of its image before it moves, and the start-up's speed benchmark.
// The emulator pays dearly for each store, so where the image holds them
// as the platform assembles them (loop_patterns.h), whole iterations run
// here: every access in its order and through the same path the emulator
// would take (faults, parity, checked pages), the registers and flags they
// leave, and their instruction count, so time, slices and interrupts fall
// exactly as when emulated. Anything unusual (the loop's end and a
// mismatch's way out excepted; a word on the loop's own data or code, a
// page the map must see, a slice too short for an iteration) is left to
// the emulator.
//
// This file holds the table and what every loop's run shares; the runs
// are by family: the test pattern (pattern_loops.cpp), the image's
// placement (image_loops.cpp) and the start-up's timing (startup_loops.cpp).
#include <algorithm>
#include <array>
#include <functional>
#include <iterator>

#include "vpc/cpu/loop_patterns.h"
#include "vpc/cpu/loop_run.h"
#include "vpc/cpu/processor_engine.h"
#include "vpc/cpu/x86_flags.h"

namespace vpc {

#if MEMSIFT_HAVE_UNICORN

using namespace processor_engine;
using namespace loop_patterns;
using namespace x86;

namespace {

using Engine = EmulatedProcessor::Engine;

// One loop: the pattern its search starts with, where its head stands in
// it, how many of its bytes from the head the processor fetches at least,
// its search, its native run.
struct LoopKind {
    const uint8_t* pattern;
    uint32_t headInPattern;
    uint32_t headBytes;
    bool (*findAt)(const uint8_t* image, uint32_t at, LoopOperands& operands);
    bool (*run)(LoopRun& run);
};

// In the order of kNativeLoopNames.
constexpr LoopKind kLoopTable[] = {
    {kFillLoop, 0, sizeof kFillLoop, findFillAt, runFillLoop},
    {kCompareLoop, 0, sizeof kCompareLoop, findCompareAt, runCompareLoop},
    {kPlaceLoop, 0, sizeof kPlaceLoop, findPlaceAt, runPlaceLoop},
    {kBenchmarkLoop, 0, sizeof kBenchmarkLoop, findBenchmarkAt, runBenchmarkLoop},
    {kMarchUpLoop, 0, sizeof kMarchUpLoop, findMarchUpAt, runMarchUpLoop},
    {kMarchDownLoop, 0, sizeof kMarchDownLoop, findMarchDownAt, runMarchDownLoop},
    {kMarchReadUpLoop, 0, sizeof kMarchReadUpLoop, findMarchReadUpAt, runMarchReadUpLoop},
};
static_assert(std::size(kLoopTable) == kLoops && kLoops == kNativeLoopCount);

}  // namespace

NativeLoops findNativeLoops(const uint8_t* image) {
    NativeLoops found;
    // Most offsets of an image start no pattern: the first two bytes first.
    std::array<bool, 256> firstBytes{};
    for (const LoopKind& kind : kLoopTable)
        firstBytes[kind.pattern[0]] = true;
    for (uint32_t i = 0x100; i + 1 < 0x10000; ++i) {  // each search checks its own length
        if (!firstBytes[image[i]])
            continue;
        for (int loop = 0; loop < kLoops; ++loop) {
            const LoopKind& kind = kLoopTable[loop];
            const bool secondIsOperand = kind.pattern[2] == kOperandMark;
            if (found.head[loop] != 0 || (image[i + 1] != kind.pattern[1] && !secondIsOperand))
                continue;
            LoopOperands operands;
            if (!kind.findAt(image, i, operands))
                continue;
            found.head[loop] = uint16_t(i + kind.headInPattern);
            std::copy(std::begin(operands.value), std::end(operands.value), found.operands[loop]);
        }
    }
    return found;
}

void EmulatedProcessor::Engine::markNativeLoops(uint16_t segment) {
    for (uint32_t& head : loopHeads) {
        if (head)
            mark(head, false);
        head = 0;
    }
    if (pc.everyInstructionEmulated())
        return;
    const uint32_t base = linearOf(segment, 0);
    if (base + 0x10000 > kAddressSpace)
        return;
    const NativeLoops found = findNativeLoops(pc.memory().hostBytes() + base);
    for (int loop = 0; loop < kLoops; ++loop) {
        loopHeads[loop] = found.head[loop] ? base + found.head[loop] : 0;
        std::copy(std::begin(found.operands[loop]), std::end(found.operands[loop]),
                  loopOperands[loop].begin());
        if (loopHeads[loop])
            mark(loopHeads[loop], true);
    }
}

bool EmulatedProcessor::Engine::runNativeLoop(uint32_t head) {
    if (nativeOff || head == 0)
        return false;
    for (int loop = 0; loop < kLoops; ++loop) {
        if (loopHeads[loop] != head)
            continue;
        const LoopKind& kind = kLoopTable[loop];
        // The loop's own bytes as the processor fetches them: the emulator's
        // check of faulty code stays in charge where a fault sits there.
        if (watchedWithin(head, kind.headBytes))
            return false;
        // The head counted already; an iteration that runs here counts all
        // its instructions, and the emulator counts the head again when it
        // goes on.
        --executed;
        const bool check = loopCheck && loopCheck->loops[loop].checked < loopCheck->runsPerLoop;
        MachineState before;
        std::function<void()> backToMoment;
        if (check) {
            before = machineState();
            backToMoment = pc.keepMoment();
        }
        LoopRun run(*this, head, loopOperands[loop]);
        const bool ran = kind.run(run);
        if (!ran)
            ++executed;
        else if (check)
            pendingCheck = PendingCheck{loop,
                                        head,
                                        uint32_t(resumeAt),
                                        executed - before.executed,
                                        std::move(before),
                                        std::move(backToMoment)};
        return ran;
    }
    return false;
}

// The loop's data (its stack slots, the span it reads) as ordinary RAM the
// emulator reads and writes without a hook.
bool EmulatedProcessor::Engine::plainData(uint32_t linear, uint32_t bytes) const {
    if (linear + bytes > kAddressSpace || watchedWithin(linear, bytes))
        return false;
    for (uint32_t page = linear >> 12; page <= (linear + bytes - 1) >> 12; ++page) {
        const PageBytes& p = pageBytes[page];
        if (p.bytes != pc.memory().hostBytes() + page * kPage || !p.writable || ranCode[page])
            return false;
    }
    return true;
}

EmulatedProcessor::Engine::WordAccess EmulatedProcessor::Engine::wordAccess(uint32_t linear, bool write,
                                                                            uint32_t head, uint32_t dataLow,
                                                                            uint32_t dataHigh) const {
    if (linear + 2 > kAddressSpace || (linear & (kPage - 1)) == kPage - 1)
        return WordAccess::emulated;  // split or wrapping
    if (linear + 2 > dataLow && linear < dataHigh)
        return WordAccess::emulated;  // the loop's own data
    if (linear + kLoopMargin >= head && linear < head + kLoopMargin)
        return WordAccess::emulated;  // the loop's own code
    const PageBytes& p = pageBytes[linear >> 12];
    const bool watched = watchedWithin(linear, 2);
    if (!p.bytes)
        return watched ? WordAccess::emulated : WordAccess::checked;
    if (write && !p.writable)
        return WordAccess::emulated;  // the emulator refuses it
    if (write && (pc.memory().modelledPage(linear) || pc.memory().modelledPage(linear + 1)))
        return WordAccess::emulated;  // the cell model must see the store
    if (watched && !write)
        return p.bytes == pc.memory().hostBytes() + (linear & ~(kPage - 1)) ? WordAccess::watched
                                                                            : WordAccess::emulated;
    return WordAccess::plain;
}

void EmulatedProcessor::Engine::dropTranslationsLater(uint32_t linear) {
    if (!ranCode[linear >> 12])
        return;
    staleLow = std::min<uint64_t>(staleLow > staleHigh ? linear : staleLow, linear);
    staleHigh = std::max<uint64_t>(staleHigh, linear + 1);
}

// A word's read and write through the path the emulator's own would take.
uint16_t EmulatedProcessor::Engine::readWord(uint32_t linear, WordAccess access) {
    if (access == WordAccess::checked)
        return uint16_t(pc.memory().checkedRead(linear, 2));
    if (access == WordAccess::watched) {
        uint8_t values[2];
        pc.memory().processorRead(linear, values, 2);
        return load16(values);
    }
    return load16(pageBytes[linear >> 12].bytes + (linear & (kPage - 1)));
}

void EmulatedProcessor::Engine::writeWord(uint32_t linear, WordAccess access, uint16_t value) {
    if (access == WordAccess::checked) {
        pc.memory().checkedWrite(linear, 2, value);
        return;
    }
    store16(pageBytes[linear >> 12].bytes + (linear & (kPage - 1)), value);
    dropTranslationsLater(linear);
}

// The hooks' rule: a call whose vector leads to a service entry with no
// resident on the way is served at once.
bool EmulatedProcessor::Engine::reachesServiceAtOnce(uint8_t vector) const {
    const ::FarPointer handler = pc.residents().vector(vector);
    const Entry* first = pc.residents().find(handler.segment, handler.offset);
    return first && first->kind != EntryKind::resident;
}

// The hooks' stack rule: the program's stack
// lies in its image segment above its loaded bytes; the boot sector and the
// loader keep their own in segment 0.
bool EmulatedProcessor::Engine::stackPasses(uint16_t cs, uint16_t ss, uint16_t sp) const {
    return (pc.bootedFromFloppy() && (booting || cs == 0)) ||
           (ss == imageSegment && sp >= 0x100 + programBytes);
}

#else  // no processor emulator in this build

NativeLoops findNativeLoops(const uint8_t*) {
    return {};
}

#endif

}  // namespace vpc
