// The test pattern's fill and compare, natively: nearly all the
// instructions of a test cycle.
#include <algorithm>
#include <iterator>

#include "src/machine/pattern_chain.h"
#include "vpc/cpu/loop_patterns.h"
#include "vpc/cpu/loop_run.h"
#include "vpc/cpu/processor_engine.h"
#include "vpc/cpu/x86_flags.h"

namespace vpc {

#if MEMSIFT_HAVE_UNICORN

using namespace processor_engine;
using namespace loop_patterns;
using namespace x86;
using WordAccess = LoopRun::WordAccess;
using LoopRegisters = LoopRun::LoopRegisters;

bool runFillLoop(LoopRun& run) {
    const uint32_t head = run.head;
    const uint32_t ebp = run.reg32(UC_X86_REG_EBP), edx = run.reg32(UC_X86_REG_EDX);
    if (ebp < 0x0E || ebp > 0xFFFF || edx > 0xFFFF - 10)
        return false;
    const uint32_t slot = linearOf(run.reg(UC_X86_REG_SS), uint16_t(ebp - 0x0E));
    const uint32_t span = linearOf(run.reg(UC_X86_REG_DS), uint16_t(edx));
    if (!run.plainData(slot, 2) || !run.plainData(span, 10))
        return false;
    const uint8_t* host = run.host();
    const uint16_t offset = load16(host + slot), segment = load16(host + span),
                   words = load16(host + span + 4), complement = load16(host + span + 8);
    const uint32_t dataLow = std::min(slot, span), dataHigh = std::max(slot + 2, span + 10);

    uint32_t eax = run.reg32(UC_X86_REG_EAX), ebx = run.reg32(UC_X86_REG_EBX),
             ecx = run.reg32(UC_X86_REG_ECX);
    uint32_t esi = run.reg32(UC_X86_REG_ESI), edi = run.reg32(UC_X86_REG_EDI);
    const uint64_t budget = run.budget();
    uint64_t iterations = 0;
    while ((iterations + 1) * kFillInstructions <= budget && uint16_t(ecx) < words) {
        const uint32_t pointer = withLowWord(ebx, offset) + 2 * ecx;
        const uint32_t target = linearOf(segment, uint16_t(pointer));
        const WordAccess access = run.wordAccess(target, true, dataLow, dataHigh);
        if (access == WordAccess::emulated)
            break;
        ebx = pointer;
        esi = withLowWord(esi, complement) ^ eax;
        edi = withLowWord(edi, segment);
        run.writeWord(target, access, uint16_t(esi));
        eax = withLowWord(eax, nextPatternWord(uint16_t(eax)));
        ++ecx;
        ++iterations;
    }
    if (iterations == 0)
        return false;
    run.count(iterations * kFillInstructions);
    run.setReg32(UC_X86_REG_EAX, eax);
    run.setReg32(UC_X86_REG_EBX, ebx);
    run.setReg32(UC_X86_REG_ECX, ecx);
    run.setReg32(UC_X86_REG_ESI, esi);
    run.setReg32(UC_X86_REG_EDI, edi);
    run.setReg(UC_X86_REG_FS, segment);
    run.setReg(UC_X86_REG_EFLAGS, flagsAfterIteration(run.reg(UC_X86_REG_EFLAGS), ecx, uint16_t(eax)));
    return run.goOnAt(head);
}

bool runCompareLoop(LoopRun& run) {
    const uint32_t head = run.head;
    const uint32_t ebp = run.reg32(UC_X86_REG_EBP), esi = run.reg32(UC_X86_REG_ESI);
    if (ebp < 0x12 || ebp > 0xFFFF || esi > 0xFFFF - 10)
        return false;
    // Its stack slots: the offset at [EBP-12h], the pointer at [EBP-0Eh],
    // the expected word at [EBP-10h].
    const uint32_t slots = linearOf(run.reg(UC_X86_REG_SS), uint16_t(ebp - 0x12));
    const uint32_t span = linearOf(run.reg(UC_X86_REG_DS), uint16_t(esi));
    if (!run.plainData(slots, 6) || !run.plainData(span, 10))
        return false;
    uint8_t* host = run.host();
    const uint16_t offset = load16(host + slots), segment = load16(host + span),
                   words = load16(host + span + 4), complement = load16(host + span + 8);
    const uint32_t dataLow = std::min(slots, span), dataHigh = std::max(slots + 6, span + 10);

    uint32_t eax = run.reg32(UC_X86_REG_EAX), ebx = run.reg32(UC_X86_REG_EBX),
             edx = run.reg32(UC_X86_REG_EDX);
    uint32_t edi = run.reg32(UC_X86_REG_EDI);
    uint16_t pointerSlot = 0, expectedSlot = 0;
    const uint16_t flags = run.reg(UC_X86_REG_EFLAGS);
    uint16_t flagsOut = flags;
    const uint64_t budget = run.budget();
    uint64_t iterations = 0;
    bool differs = false;
    while ((iterations + 1) * kCompareInstructions <= budget && uint16_t(edi) < words) {
        const uint32_t pointer = withLowWord(ebx, offset) + 2 * edi;
        const uint16_t expected = uint16_t(withLowWord(pointer, complement) ^ eax);
        const uint32_t target = linearOf(segment, uint16_t(pointer));
        const WordAccess access = run.wordAccess(target, false, dataLow, dataHigh);
        if (access == WordAccess::emulated)
            break;
        const uint16_t found = run.readWord(target, access);
        pointerSlot = uint16_t(pointer);
        expectedSlot = expected;
        edx = withLowWord((withLowWord(pointer, complement) ^ eax) & 0xFFFF0000u, found);
        ebx = edx;
        if (found != expected) {
            differs = true;
            flagsOut = flagsAfterCompare<uint16_t>(flags, expected, found);
            break;
        }
        eax = withLowWord(eax, nextPatternWord(uint16_t(eax)));
        ++edi;
        ++iterations;
        flagsOut = flagsAfterIteration(flags, edi, uint16_t(eax));
    }
    if (iterations == 0 && !differs)
        return false;
    run.count(iterations * kCompareInstructions + (differs ? kCompareToDiffers : 0));
    store16(host + slots + 4, pointerSlot);
    store16(host + slots + 2, expectedSlot);
    run.setReg32(UC_X86_REG_EAX, eax);
    run.setReg32(UC_X86_REG_EBX, ebx);
    run.setReg32(UC_X86_REG_EDX, edx);
    run.setReg32(UC_X86_REG_EDI, edi);
    run.setReg(UC_X86_REG_FS, segment);
    run.setReg(UC_X86_REG_EFLAGS, flagsOut);
    return run.goOnAt(differs ? head + kCompareDiffers : head);
}

// The 8086 build's loops hold everything in registers: the chain word in
// AX, the complement in SI, the span at ES:DI, the words left in CX. An
// iteration ends with MUL's high half in DX, 0E5Dh in BX and ADD's flags.
namespace {

struct Pattern8086 {
    uint32_t eax, ebx, ecx, edx, edi;
    uint16_t flags;
};

Pattern8086 pattern8086Registers(LoopRun& run) {
    return Pattern8086{run.reg32(UC_X86_REG_EAX), run.reg32(UC_X86_REG_EBX), run.reg32(UC_X86_REG_ECX),
                       run.reg32(UC_X86_REG_EDX), run.reg32(UC_X86_REG_EDI), run.reg(UC_X86_REG_EFLAGS)};
}

// The step to the next word: MOV BX,0E5Dh; MUL BX; ROL AX,1; ADD DI,2; LOOP.
// True while the LOOP goes back.
bool step8086(Pattern8086& x) {
    const uint32_t product = uint32_t(uint16_t(x.eax)) * 0x0E5Du;
    x.ebx = withLowWord(x.ebx, 0x0E5D);
    x.edx = withLowWord(x.edx, uint16_t(product >> 16));
    const uint16_t low = uint16_t(product);
    x.eax = withLowWord(x.eax, uint16_t((low << 1) | (low >> 15)));
    const uint16_t di = uint16_t(x.edi);
    x.flags = flagsAfterAdd<uint16_t>(x.flags, di, 2);
    x.edi = withLowWord(x.edi, uint16_t(di + 2));
    x.ecx = withLowWord(x.ecx, uint16_t(uint16_t(x.ecx) - 1));
    return uint16_t(x.ecx) != 0;
}

void give8086Registers(LoopRun& run, const Pattern8086& x) {
    run.setReg32(UC_X86_REG_EAX, x.eax);
    run.setReg32(UC_X86_REG_EBX, x.ebx);
    run.setReg32(UC_X86_REG_ECX, x.ecx);
    run.setReg32(UC_X86_REG_EDX, x.edx);
    run.setReg32(UC_X86_REG_EDI, x.edi);
    run.setReg(UC_X86_REG_EFLAGS, x.flags);
}

}  // namespace

bool runFill8086Loop(LoopRun& run) {
    const uint16_t es = run.reg(UC_X86_REG_ES), complement = run.reg(UC_X86_REG_SI);
    Pattern8086 x = pattern8086Registers(run);
    const uint64_t budget = run.budget();
    uint64_t iterations = 0;
    uint32_t resumeAt = run.head;
    while ((iterations + 1) * kFill8086Instructions <= budget) {
        const uint32_t target = linearOf(es, uint16_t(x.edi));
        const WordAccess access = run.wordAccess(target, true, 0, 0);
        if (access == WordAccess::emulated)
            break;
        const uint16_t word = uint16_t(uint16_t(x.eax) ^ complement);
        x.ebx = withLowWord(x.ebx, word);
        run.writeWord(target, access, word);
        ++iterations;
        if (!step8086(x)) {
            resumeAt = run.head + kFill8086Done;
            break;
        }
    }
    if (iterations == 0)
        return false;
    run.count(iterations * kFill8086Instructions);
    give8086Registers(run, x);
    return run.goOnAt(resumeAt);
}

bool runCompare8086Loop(LoopRun& run) {
    const uint16_t es = run.reg(UC_X86_REG_ES), complement = run.reg(UC_X86_REG_SI);
    Pattern8086 x = pattern8086Registers(run);
    const uint64_t budget = run.budget();
    uint64_t instructions = 0;
    uint32_t resumeAt = run.head;
    while (instructions + kCompare8086Instructions <= budget) {
        const uint32_t target = linearOf(es, uint16_t(x.edi));
        const WordAccess access = run.wordAccess(target, false, 0, 0);
        if (access == WordAccess::emulated)
            break;
        const uint16_t expected = uint16_t(uint16_t(x.eax) ^ complement);
        const uint16_t found = run.readWord(target, access);
        x.ebx = withLowWord(x.ebx, expected);
        x.edx = withLowWord(x.edx, found);
        if (found != expected) {
            x.flags = flagsAfterCompare<uint16_t>(x.flags, found, expected);
            instructions += kCompare8086ToDiffers;
            resumeAt = run.head + kCompare8086Differs;
            break;
        }
        instructions += kCompare8086Instructions;
        if (!step8086(x)) {
            resumeAt = run.head + kCompare8086Done;
            break;
        }
    }
    if (instructions == 0)
        return false;
    run.count(instructions);
    give8086Registers(run, x);
    return run.goOnAt(resumeAt);
}

#endif

}  // namespace vpc
