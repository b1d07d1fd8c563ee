// The program's image natively: the placement check before it moves.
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

// The words come from DS:SI and go to ES:SI; the loop keeps nothing in
// memory of its own. A word of its own code (the source is the running
// image) or of a watched page is the emulator's.
bool runPlaceLoop(LoopRun& run) {
    const uint16_t ds = run.reg(UC_X86_REG_DS), es = run.reg(UC_X86_REG_ES);
    uint32_t eax = run.reg32(UC_X86_REG_EAX), edx = run.reg32(UC_X86_REG_EDX),
             esi = run.reg32(UC_X86_REG_ESI);
    uint16_t flags = run.reg(UC_X86_REG_EFLAGS);
    const uint64_t budget = run.budget();
    uint64_t instructions = 0;
    uint32_t resumeAt = run.head;
    while (instructions + kPlaceInstructions <= budget) {
        const uint16_t offset = uint16_t(esi);
        const uint32_t source = linearOf(ds, offset), target = linearOf(es, offset);
        const WordAccess from = run.wordAccess(source, false, 0, 0);
        const WordAccess to = run.wordAccess(target, true, 0, 0);
        const WordAccess back = run.wordAccess(target, false, 0, 0);  // a watched word reads otherwise
        if (from == WordAccess::emulated || to == WordAccess::emulated || back == WordAccess::emulated)
            break;
        const uint16_t word = run.readWord(source, from);
        bool fails = false;
        for (int pass = 0; pass < 2 && !fails; ++pass) {
            const uint16_t written = uint16_t(pass == 0 ? ~word : word);
            run.writeWord(target, to, written);
            const uint16_t found = run.readWord(target, back);
            eax = withLowWord(eax, written);
            edx = withLowWord(edx, found);
            flags = flagsAfterCompare<uint16_t>(flags, found, written);
            if (found != written) {
                fails = true;
                instructions += pass == 0 ? kPlaceToFirstFails : kPlaceToSecondFails;
            }
        }
        if (fails) {
            resumeAt = run.head + kPlaceOut;
            break;
        }
        instructions += kPlaceInstructions;
        esi = withLowWord(esi, uint16_t(offset + 2));
        flags = flagsAfterCompare<uint16_t>(flags, uint16_t(offset + 2), 0xFFFE);
        if (uint16_t(offset + 2) == 0xFFFE) {
            resumeAt = run.head + kPlaceOut;
            break;
        }
    }
    if (instructions == 0)
        return false;
    run.count(instructions);
    run.setReg32(UC_X86_REG_EAX, eax);
    run.setReg32(UC_X86_REG_EDX, edx);
    run.setReg32(UC_X86_REG_ESI, esi);
    run.setReg(UC_X86_REG_EFLAGS, flags);
    return run.goOnAt(resumeAt);
}

#endif

}  // namespace vpc
