// The screen's text natively: putString's and screenVprintf's plain
// characters, each through putChar and the firmware's teletype.
#include <algorithm>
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

namespace {

// Whether putChar can run natively with its return address at ss:top: its
// and biosTeletype's code as fetched, the frames below top in plain memory
// that passes the service's stack check.
bool putCharFits(LoopRun& run, uint16_t cs, uint16_t ss, uint32_t putChar, uint32_t top) {
    const uint8_t* image = run.host() + uint32_t(cs) * 16;
    const uint32_t teletype = callTarget(image, putChar + kPutCharCalls[1]);
    return top <= 0xFFFF && top >= kPutCharStack &&
           !run.watchedWithin(linearOf(cs, uint16_t(putChar)), sizeof kPutChar) &&
           !run.watchedWithin(linearOf(cs, uint16_t(teletype)), sizeof kTeletype) &&
           run.plainData(linearOf(ss, uint16_t(top - kPutCharStack)), kPutCharStack) &&
           run.stackPasses(cs, ss, uint16_t(top - kPutCharStack));
}

// putChar(c), c not a newline, from its entry with the return address at
// top: every value its frame and biosTeletype's push, the INT 10h served
// as onInterrupt serves it, the frames taken down again (the pops read
// what was pushed: the service has no business in the program's stack).
void putCharNatively(LoopRun& run, uint16_t ss, uint16_t ds, uint32_t putChar, uint32_t top, uint8_t c,
                     LoopRegisters& x, uint64_t executedAtCall) {
    uint8_t* host = run.host();
    const uint32_t base = linearOf(ss, uint16_t(top - kPutCharStack));
    const auto put32 = [&](uint32_t below, uint32_t value) {
        store32(host + base + kPutCharStack - below, value);
    };
    put32(4, x.ebp);
    put32(8, x.ebx);
    put32(12, x.ecx);
    put32(16, c);  // EAX, as the caller left it
    put32(20, 7);
    put32(24, 0);
    put32(28, c);
    put32(32, putChar + kPutCharReturn);
    put32(36, top - 4);
    put32(40, x.edi);
    put32(44, x.esi);
    put32(48, c);
    store16(host + base, uint16_t(top - 36));  // PUSH BP
    const uint16_t flagsAtInt = flagsAfterLogic<uint32_t>(x.flags, 7);
    ProcessorRegisters r{.ax = uint16_t(0x0E00u | c),
                         .bx = 7,
                         .cx = uint16_t(x.ecx),
                         .dx = 0,
                         .si = uint16_t(x.esi),
                         .di = uint16_t(x.edi),
                         .bp = uint16_t(top - 36),
                         .ds = ds,
                         .es = x.es,
                         .carry = false,
                         .zero = false};
    try {
        x.flags = run.serveAtOnce(0x10, r, flagsAtInt);
    } catch (...) {
        // The run ends inside the service: the registers as it found them.
        run.count(executedAtCall + kPutCharToInt);
        LoopRegisters atInt = x;
        atInt.eax = 0x0E00u | c;
        atInt.ebx = 7;
        atInt.edx = 0;
        atInt.flags = flagsAtInt;
        run.syncRegisters(atInt, atInt.es);
        run.setReg(UC_X86_REG_ES, atInt.es);
        run.setReg32(UC_X86_REG_EBP, top - 36);
        run.setReg32(UC_X86_REG_ESP, top - kPutCharStack);
        throw;
    }
    x.eax = r.ax;
    x.ecx = withLowWord(x.ecx, r.cx);
    x.edx = r.dx;
    x.es = r.es;
}

}  // namespace

// Each character of putString's string that is not a newline: its read,
// putString's CALL and the character's putChar. A newline (two teletype
// calls), a character or stack anywhere but in plain memory, a vector that
// leads through a resident: the emulator's.
bool runTextLoop(LoopRun& run) {
    const uint32_t head = run.head;
    const uint16_t cs = run.reg(UC_X86_REG_CS), ss = run.reg(UC_X86_REG_SS), ds = run.reg(UC_X86_REG_DS);
    const uint32_t headOffset = head - uint32_t(cs) * 16;
    const uint32_t putChar = callTarget(run.host() + uint32_t(cs) * 16, headOffset + kTextCall);
    const uint32_t s = run.reg32(UC_X86_REG_ESP);  // the frames hang below it, one character at a time
    LoopRegisters x = run.loopRegisters();
    if (headOffset > 0xFFFF - sizeof kTextLoop || s > 0xFFFF || s < 20 + kPutCharStack ||
        (x.flags & kFlagTrap) || !run.plainData(linearOf(ss, uint16_t(s - 20)), 20) ||
        !putCharFits(run, cs, ss, putChar, s - 20))
        return false;
    uint8_t* host = run.host();
    const uint16_t esBefore = x.es;
    const uint64_t budget = run.budget();
    uint64_t spent = 0;
    uint32_t resumeAt = head;
    while (spent + kTextInstructions <= budget) {
        if (x.ebx > 0xFFFF || !run.plainRead(linearOf(ds, uint16_t(x.ebx))))
            break;
        const uint8_t c = host[linearOf(ds, uint16_t(x.ebx))];
        if (c == 0) {
            x.eax = 0;
            x.flags = flagsAfterLogic<uint8_t>(x.flags, 0);
            spent += kTextToDone;
            resumeAt = head + kTextDone;
            break;
        }
        if (c == '\n' || !run.servedAtOnce(0x10))
            break;
        // INC EBX; SUB ESP,0Ch; PUSH EAX; CALL putChar.
        x.eax = c;
        x.ebx += 1;
        store32(host + linearOf(ss, uint16_t(s - 16)), c);
        store32(host + linearOf(ss, uint16_t(s - 20)), headOffset + kTextReturn);
        putCharNatively(run, ss, ds, putChar, s - 20, c, x, spent + 7);
        x.flags = flagsAfterAdd(x.flags, s - 16, 16u);  // ADD ESP,10h, the last to set flags
        spent += kTextInstructions;
    }
    return run.end(spent, resumeAt, x, esBefore);
}

// Each plain character of screenVprintf's format (not a newline, not a
// conversion): its read, the CALL of emit, emit's frame and count, its
// putChar, and the step to the next. The rest is the emulator's.
bool runFormatLoop(LoopRun& run) {
    const uint32_t head = run.head;
    const uint16_t cs = run.reg(UC_X86_REG_CS), ss = run.reg(UC_X86_REG_SS), ds = run.reg(UC_X86_REG_DS);
    const uint32_t headOffset = head - uint32_t(cs) * 16;
    const uint8_t* image = run.host() + uint32_t(cs) * 16;
    const uint32_t emit = callTarget(image, headOffset + kFormatCall);
    const uint32_t putChar = callTarget(image, emit + kEmitCall);
    const uint32_t s = run.reg32(UC_X86_REG_ESP);
    LoopRegisters x = run.loopRegisters();
    // The format pointer in EDI, emit's frame below SP, its count.
    const uint32_t counter = linearOf(ds, run.operands[kEmitted]);
    if (headOffset > 0xFFFF - kFormatDone || s > 0xFFFF || s < 36 + kPutCharStack || (x.flags & kFlagTrap) ||
        !run.plainData(linearOf(ss, uint16_t(s - 36)), 36) || !run.plainData(counter, 2) ||
        run.watchedWithin(linearOf(cs, uint16_t(emit)), sizeof kEmit) ||
        !putCharFits(run, cs, ss, putChar, s - 36))
        return false;
    uint8_t* host = run.host();
    const uint16_t esBefore = x.es;
    const uint64_t budget = run.budget();
    uint64_t spent = 0;
    uint32_t resumeAt = head;
    while (spent + kFormatInstructions <= budget) {
        const uint32_t p = x.edi;
        if (p > 0xFFFF || !run.plainRead(linearOf(ds, uint16_t(p))))
            break;
        const uint8_t c = host[linearOf(ds, uint16_t(p))];
        if (c == 0 || c == '%') {
            x.eax = c;
            x.flags =
                c == 0 ? flagsAfterLogic<uint8_t>(x.flags, 0) : flagsAfterCompare<uint8_t>(x.flags, c, '%');
            spent += c == 0 ? kFormatToDone : kFormatToSpec;
            resumeAt = head + (c == 0 ? kFormatDone : kFormatSpec);
            break;
        }
        if (c == '\n' || !run.servedAtOnce(0x10))
            break;
        // CALL emit; emit: PUSH EBP; MOV EBP,ESP; SUB ESP,14h; INC [emitted];
        // MOVZX EAX,AL; PUSH EAX; CALL putChar.
        store32(host + linearOf(ss, uint16_t(s - 4)), headOffset + kFormatReturn);
        store32(host + linearOf(ss, uint16_t(s - 8)), x.ebp);
        store16(host + counter, uint16_t(load16(host + counter) + 1));
        store32(host + linearOf(ss, uint16_t(s - 32)), c);
        store32(host + linearOf(ss, uint16_t(s - 36)), emit + kEmitReturn);
        LoopRegisters atPutChar = x;
        atPutChar.ebp = s - 8;
        atPutChar.eax = c;
        putCharNatively(run, ss, ds, putChar, s - 36, c, atPutChar, spent + 14);
        x.eax = atPutChar.eax;
        x.ecx = atPutChar.ecx;
        x.edx = atPutChar.edx;
        x.es = atPutChar.es;
        // ADD ESP,10h (the last to set flags); LEAVE; RETD; MOV ESI,EDI;
        // LEA EDI,[ESI+1].
        x.flags = flagsAfterAdd(atPutChar.flags, s - 32, 16u);
        x.esi = p;
        x.edi = p + 1;
        spent += kFormatInstructions;
    }
    return run.end(spent, resumeAt, x, esBefore);
}

#endif

}  // namespace vpc
