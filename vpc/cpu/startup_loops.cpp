// The start-up's timing natively: its speed benchmark.
#include <array>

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

#endif

}  // namespace vpc
