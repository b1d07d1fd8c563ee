// The start-up's timing natively: its speed benchmark and its wait for
// the timer's next tick.
#include <algorithm>
#include <array>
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
using WordAccess = LoopRun::WordAccess;
using LoopRegisters = LoopRun::LoopRegisters;

bool runBenchmarkLoop(LoopRun& run) {
    const uint32_t head = run.head;
    const uint16_t ds = run.reg(UC_X86_REG_DS);
    const std::array<uint16_t, 4>& data = run.operands;
    const uint32_t counter = linearOf(ds, data[kBenchmarkCounter]);
    const uint32_t operandAt = linearOf(ds, data[kBenchmarkOperand]);
    if (!run.plainData(counter, 2) || !run.plainData(operandAt, 2))
        return false;
    uint8_t* host = run.host();
    const int16_t operand = int16_t(load16(host + operandAt));
    // The division traps on 0, and its quotient overflows unless the square
    // divides back within 16 bits: both the emulator's to show.
    if (operand == 0 || operand == -0x8000)
        return false;
    uint16_t count = load16(host + counter);
    if (count == 0)
        return false;
    uint32_t eax = run.reg32(UC_X86_REG_EAX), ecx = run.reg32(UC_X86_REG_ECX),
             edx = run.reg32(UC_X86_REG_EDX);
    const uint64_t budget = run.budget();
    uint64_t passes = 0;
    uint16_t flags = run.reg(UC_X86_REG_EFLAGS), before = 0;
    uint32_t resumeAt = head;
    while ((passes + 1) * kBenchmarkInstructions <= budget) {
        // The square divided by the operand is the operand, remainder 0;
        // ROL by 15 is ROR by 1, its carry the result's bit 0.
        const uint16_t quotient = uint16_t(operand);
        const uint16_t rotated = uint16_t((quotient >> 1) | (quotient << 15));
        eax = withLowWord(eax, rotated);
        edx = withLowWord(edx, 0);
        ecx = (ecx & 0xFFFFFF00u) | 15;
        before = count;
        count = uint16_t(count - 1);
        flags = uint16_t((flags & ~kFlagCarry) | (rotated & 1 ? kFlagCarry : 0));
        ++passes;
        if (count == 0) {
            resumeAt = head + kBenchmarkDone;
            break;
        }
    }
    if (passes == 0)
        return false;
    run.count(passes * kBenchmarkInstructions);
    store16(host + counter, count);
    run.setReg32(UC_X86_REG_EAX, eax);
    run.setReg32(UC_X86_REG_ECX, ecx);
    run.setReg32(UC_X86_REG_EDX, edx);
    run.setReg(UC_X86_REG_EFLAGS, flagsAfterDecrement(flags, before));
    return run.goOnAt(resumeAt);
}

// Each poll: the CALL's return address on the stack, XOR EAX,EAX, the
// INT 1Ah served as onInterrupt serves it, the count assembled, the RETD,
// then the compare with the count it started from. The emulator takes
// over where the vector leads through a resident, the stack would not
// pass the service's check, or memory there is anything but plain.
bool runTickWaitLoop(LoopRun& run) {
    const uint32_t head = run.head;
    const uint16_t cs = run.reg(UC_X86_REG_CS), ss = run.reg(UC_X86_REG_SS);
    const uint32_t headOffset = head - uint32_t(cs) * 16;
    const uint32_t ebp = run.reg32(UC_X86_REG_EBP), esp = run.reg32(UC_X86_REG_ESP);
    const uint32_t called =
        linearOf(cs, uint16_t(callTarget(run.host() + uint32_t(cs) * 16, headOffset + kTickWaitCall)));
    if (headOffset > 0xFFFF - sizeof kTickWaitLoop || esp > 0xFFFF || esp < 4 || ebp < kTickWaitBefore ||
        ebp - kTickWaitBefore > 0xFFFE || run.watchedWithin(called, sizeof kTickCount))
        return false;
    const uint16_t sp = uint16_t(esp - 4);
    const uint32_t returnSlot = linearOf(ss, sp), beforeSlot = linearOf(ss, uint16_t(ebp - kTickWaitBefore));
    if (!run.plainData(returnSlot, 4) || !run.plainData(beforeSlot, 2))
        return false;
    uint16_t flags = run.reg(UC_X86_REG_EFLAGS);
    if (!run.stackPasses(cs, ss, sp) || (flags & kFlagTrap))  // at the INT, the return address pushed
        return false;
    uint8_t* host = run.host();
    uint32_t eax = run.reg32(UC_X86_REG_EAX), ebx = run.reg32(UC_X86_REG_EBX),
             ecx = run.reg32(UC_X86_REG_ECX);
    uint32_t edx = run.reg32(UC_X86_REG_EDX), esi = run.reg32(UC_X86_REG_ESI);
    const uint32_t edi = run.reg32(UC_X86_REG_EDI);
    const uint16_t ds = run.reg(UC_X86_REG_DS);
    uint16_t es = run.reg(UC_X86_REG_ES);
    const uint16_t esBefore = es;
    const uint32_t returnOffset = headOffset + 6;
    const uint64_t budget = run.budget();
    uint64_t spent = 0;
    uint32_t resumeAt = head;
    const auto registers = [&] { return LoopRegisters{eax, ebx, ecx, edx, esi, edi, ebp, es, flags}; };
    while (spent + kTickWaitInstructions <= budget) {
        if (!run.servedAtOnce(0x1A))
            break;
        store32(host + returnSlot, returnOffset);
        eax = 0;
        flags = uint16_t((flags & ~kArithmeticFlags) | kFlagZero | kFlagParity);
        ProcessorRegisters r{.ax = 0,
                             .bx = uint16_t(ebx),
                             .cx = uint16_t(ecx),
                             .dx = uint16_t(edx),
                             .si = uint16_t(esi),
                             .di = uint16_t(edi),
                             .bp = uint16_t(ebp),
                             .ds = ds,
                             .es = es,
                             .carry = false,
                             .zero = true};
        try {
            flags = run.serveAtOnce(0x1A, r, flags);
        } catch (...) {
            // The run ends inside the service: the registers as it found them.
            run.count(spent + 3);
            run.syncRegisters(registers(), esBefore);
            throw;
        }
        eax = withLowWord(eax, r.ax);
        ebx = withLowWord(ebx, r.bx);
        ecx = withLowWord(ecx, r.cx);
        edx = withLowWord(edx, r.dx);
        es = r.es;
        ecx <<= 16;
        edx &= 0xFFFF;
        eax = ecx | edx;
        flags = uint16_t((flags & ~kArithmeticFlags) | parityFlag(eax) | (eax == 0 ? kFlagZero : 0) |
                         ((eax & 0x80000000u) ? kFlagSign : 0));
        const uint32_t returned = load32(host + returnSlot);
        if (returned != returnOffset) {
            spent += 8;  // through the RETD, to wherever the stack now says
            resumeAt = linearOf(cs, uint16_t(returned));
            break;
        }
        esi = eax;
        const uint32_t old = ebx--;
        // DEC: the carry stays (OR cleared it).
        flags = uint16_t((flags & ~kArithmeticFlags) | parityFlag(ebx) | (ebx == 0 ? kFlagZero : 0) |
                         ((ebx & 0x80000000u) ? kFlagSign : 0) | ((ebx & 0xF) == 0xF ? kFlagAdjust : 0) |
                         (old == 0x80000000u ? kFlagOverflow : 0));
        if (ebx == 0) {
            spent += kTickWaitToTriesOut;
            resumeAt = head + kTickWaitTriesOut;
            break;
        }
        const uint16_t before = load16(host + beforeSlot);
        flags = flagsAfterCompare<uint16_t>(flags, uint16_t(eax), before);
        spent += kTickWaitInstructions;
        if (uint16_t(eax) != before) {
            resumeAt = head + kTickWaitEdge;
            break;
        }
    }
    return run.end(spent, resumeAt, registers(), esBefore);
}

#endif

}  // namespace vpc
