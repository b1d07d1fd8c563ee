// The test pattern's fill and compare, natively: nearly all the
// instructions of a test cycle.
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

// The loops hold everything in registers: the chain word in
// AX, the complement in SI, the span at ES:DI, the words left in CX. An
// iteration ends with MUL's high half in DX, 0E5Dh in BX and ADD's flags.
namespace {

// Working copies kept at 32 bits, because the loop changes only the low halves and the high halves
// must go back as they came. Nothing reaches the emulator until a run ends, so a run that gives up
// before its first word leaves the registers untouched.
struct PatternRegisters {
    uint32_t eax, ebx, ecx, edx, edi;
    uint16_t flags;
};

PatternRegisters patternRegisters(LoopRun& run) {
    return PatternRegisters{run.reg32(UC_X86_REG_EAX), run.reg32(UC_X86_REG_EBX), run.reg32(UC_X86_REG_ECX),
                            run.reg32(UC_X86_REG_EDX), run.reg32(UC_X86_REG_EDI), run.reg(UC_X86_REG_EFLAGS)};
}

// The step to the next word: MOV BX,0E5Dh; MUL BX; ROL AX,1; ADD DI,2; LOOP.
// True while the LOOP goes back.
bool nextWord(PatternRegisters& x) {
    // With AX 8000h the product is 072E8000h: DX gets 072Eh, and the low word 8000h rotates to
    // 0001h in AX.
    const uint32_t product = uint32_t(uint16_t(x.eax)) * 0x0E5Du;
    x.ebx = withLowWord(x.ebx, 0x0E5D);
    x.edx = withLowWord(x.edx, uint16_t(product >> 16));
    const uint16_t low = uint16_t(product);
    x.eax = withLowWord(x.eax, uint16_t((low << 1) | (low >> 15)));
    const uint16_t di = uint16_t(x.edi);
    // ADD replaces the arithmetic flags of MUL and ROL, and LOOP changes none, so only this result
    // is worked out. It needs DI from before the step.
    x.flags = flagsAfterAdd<uint16_t>(x.flags, di, 2);
    x.edi = withLowWord(x.edi, uint16_t(di + 2));
    // CX counts down before it is tested, as in LOOP: a CX of 0 wraps to FFFFh and means 65536
    // words.
    x.ecx = withLowWord(x.ecx, uint16_t(uint16_t(x.ecx) - 1));
    return uint16_t(x.ecx) != 0;
}

void givePatternRegisters(LoopRun& run, const PatternRegisters& x) {
    run.setReg32(UC_X86_REG_EAX, x.eax);
    run.setReg32(UC_X86_REG_EBX, x.ebx);
    run.setReg32(UC_X86_REG_ECX, x.ecx);
    run.setReg32(UC_X86_REG_EDX, x.edx);
    run.setReg32(UC_X86_REG_EDI, x.edi);
    run.setReg(UC_X86_REG_EFLAGS, x.flags);
}

}  // namespace

bool runFillLoop(LoopRun& run) {
    const uint16_t es = run.reg(UC_X86_REG_ES), complement = run.reg(UC_X86_REG_SI);
    PatternRegisters x = patternRegisters(run);
    const uint64_t budget = run.budget();
    uint64_t iterations = 0;
    uint32_t resumeAt = run.head;
    // Only whole iterations run, so the slice never overshoots its limit; the emulator takes the
    // rest from the head.
    while ((iterations + 1) * kFillInstructions <= budget) {
        // DI is cut to 16 bits before it joins ES, so the span wraps within its segment.
        const uint32_t target = linearOf(es, uint16_t(x.edi));
        // The empty range 0, 0 switches off the test for the loop's own data, since this loop
        // keeps none in memory.
        const WordAccess access = run.wordAccess(target, true, 0, 0);
        // Leaving before anything of this iteration changes lets the emulator do the word in full
        // from the head.
        if (access == WordAccess::emulated)
            break;
        const uint16_t word = uint16_t(uint16_t(x.eax) ^ complement);
        x.ebx = withLowWord(x.ebx, word);
        run.writeWord(target, access, word);
        ++iterations;
        if (!nextWord(x)) {
            resumeAt = run.head + kFillDone;
            break;
        }
    }
    // No word was stored and no register set, so the caller can restore its count and let the
    // emulator run the head.
    if (iterations == 0)
        return false;
    run.count(iterations * kFillInstructions);
    givePatternRegisters(run, x);
    return run.goOnAt(resumeAt);
}

bool runCompareLoop(LoopRun& run) {
    const uint16_t es = run.reg(UC_X86_REG_ES), complement = run.reg(UC_X86_REG_SI);
    PatternRegisters x = patternRegisters(run);
    const uint64_t budget = run.budget();
    uint64_t instructions = 0;
    uint32_t resumeAt = run.head;
    while (instructions + kCompareInstructions <= budget) {
        const uint32_t target = linearOf(es, uint16_t(x.edi));
        const WordAccess access = run.wordAccess(target, false, 0, 0);
        if (access == WordAccess::emulated)
            break;
        const uint16_t expected = uint16_t(uint16_t(x.eax) ^ complement);
        const uint16_t found = run.readWord(target, access);
        // These two matter at a mismatch, where the program finds the expected word in BX and the
        // found one in DX; after a match nextWord replaces both.
        x.ebx = withLowWord(x.ebx, expected);
        x.edx = withLowWord(x.edx, found);
        if (found != expected) {
            // The way out sees the compare's flags, with AX, CX and DI still at the differing
            // word, so nextWord must not run first.
            x.flags = flagsAfterCompare<uint16_t>(x.flags, found, expected);
            instructions += kCompareToDiffers;
            resumeAt = run.head + kCompareDiffers;
            break;
        }
        instructions += kCompareInstructions;
        if (!nextWord(x)) {
            resumeAt = run.head + kCompareDone;
            break;
        }
    }
    // A mismatch on the very first word has counted instructions too, so it ends the run here
    // rather than being left to the emulator.
    if (instructions == 0)
        return false;
    run.count(instructions);
    givePatternRegisters(run, x);
    return run.goOnAt(resumeAt);
}

// The march's elements: the expected word in BX, the one written in DX,
// the word at ES:DI, the words left in CX. An iteration leaves the word it
// read in AX and ADD's (SUB's) flags.
namespace {

bool runMarchLoop(LoopRun& run, bool down, bool writes, uint32_t loopBytes) {
    const uint16_t es = run.reg(UC_X86_REG_ES), expected = run.reg(UC_X86_REG_BX),
                   value = run.reg(UC_X86_REG_DX);
    uint32_t eax = run.reg32(UC_X86_REG_EAX), ecx = run.reg32(UC_X86_REG_ECX),
             edi = run.reg32(UC_X86_REG_EDI);
    uint16_t flags = run.reg(UC_X86_REG_EFLAGS);
    const uint64_t perWord = writes ? kMarchInstructions : kMarchReadInstructions;
    // The way out is read from the jump's own displacement byte, which is signed: F0h means 16
    // bytes back from the end of the two-byte jump.
    const int8_t jump = int8_t(run.host()[run.head + kMarchJump + 1]);
    const uint64_t budget = run.budget();
    uint64_t instructions = 0;
    uint32_t resumeAt = run.head;
    while (instructions + perWord <= budget) {
        const uint16_t di = uint16_t(edi);
        const uint32_t target = linearOf(es, di);
        const WordAccess read = run.wordAccess(target, false, 0, 0);
        // Both paths are settled before the read, so a store that must be emulated leaves its read
        // to the emulator as well. A march that only reads gets plain, which passes the test below
        // and is never used.
        const WordAccess write = writes ? run.wordAccess(target, true, 0, 0) : WordAccess::plain;
        if (read == WordAccess::emulated || write == WordAccess::emulated)
            break;
        const uint16_t found = run.readWord(target, read);
        eax = withLowWord(eax, found);
        // These flags survive only at a mismatch; after a match the step of DI replaces them.
        flags = flagsAfterCompare<uint16_t>(flags, found, expected);
        if (found != expected) {
            instructions += kMarchToDiffers;
            resumeAt = uint32_t(run.head + kMarchJump + 2 + jump);
            break;
        }
        if (writes)
            run.writeWord(target, write, value);
        // SUB sets the same flags as a compare of the same operands, so the downward step shares
        // that helper. Going down from DI 0000h leads to FFFEh with carry set.
        flags = down ? flagsAfterCompare<uint16_t>(flags, di, 2) : flagsAfterAdd<uint16_t>(flags, di, 2);
        edi = withLowWord(edi, uint16_t(down ? di - 2 : di + 2));
        ecx = withLowWord(ecx, uint16_t(uint16_t(ecx) - 1));
        instructions += perWord;
        if (uint16_t(ecx) == 0) {
            // The words are done, so the program goes on at the first byte behind the loop.
            resumeAt = run.head + loopBytes;
            break;
        }
    }
    if (instructions == 0)
        return false;
    run.count(instructions);
    // BX and DX are only read by the loop and need no writing back.
    run.setReg32(UC_X86_REG_EAX, eax);
    run.setReg32(UC_X86_REG_ECX, ecx);
    run.setReg32(UC_X86_REG_EDI, edi);
    run.setReg(UC_X86_REG_EFLAGS, flags);
    return run.goOnAt(resumeAt);
}

}  // namespace

bool runMarchUpLoop(LoopRun& run) {
    return runMarchLoop(run, false, true, sizeof kMarchUpLoop);
}
bool runMarchDownLoop(LoopRun& run) {
    return runMarchLoop(run, true, true, sizeof kMarchDownLoop);
}
// Without the store an iteration has its own instruction count, which the writes argument selects.
bool runMarchReadUpLoop(LoopRun& run) {
    return runMarchLoop(run, false, false, sizeof kMarchReadUpLoop);
}

#endif

}  // namespace vpc
