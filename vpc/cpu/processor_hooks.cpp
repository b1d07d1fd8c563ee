// The emulated processor's hooks: what it does between instructions, at an
// INT, at IN and OUT, at a service entry, and on reads of watched memory.
#include <algorithm>
#include <string>

#include "src/machine/host_notes.h"
#include "vpc/common/hex_text.h"
#include "vpc/cpu/processor_board.h"
#include "vpc/cpu/processor_engine.h"
#include "vpc/processor/instruction_set.h"

namespace vpc {

#if MEMSIFT_HAVE_UNICORN

using namespace processor_engine;

void EmulatedProcessor::Engine::onInstruction(uc_engine*, uint64_t address, uint32_t size, void* self) {
    Engine& e = *static_cast<Engine*>(self);
    if (++e.executed > e.limit) {
        --e.executed;  // stopped before it runs; a mark there waits for the next slice
        if (!e.resume)
            e.resumeFrom(address);
        return;
    }
    if (address >= e.faultyCodeLow && address <= e.faultyCodeHigh) {
        e.guarded([&] { e.checkCode(uint32_t(address), size); });
        if (e.pending)
            return;
    }
    if (e.olderProcessor) {
        e.guarded([&] { e.checkInstructionSet(uint32_t(address), size); });
        if (e.pending)
            return;
    }
    if (e.marked(address))
        e.guarded([&] { e.atMark(uint32_t(address)); });
}

void EmulatedProcessor::Engine::atMark(uint32_t address) {
    if (address == kResetEntry)
        pc.jumpToResetEntry();
    if (booting && address == kBootProgramEntry) {
        adoptBootedProgram();
        return;
    }
    if (address == probeIncrement) {
        // The emulator has no prefetch queue: the probe's store always wins.
        // A processor whose queue held the INC CX already runs it all the same.
        setReg(UC_X86_REG_CX, uint16_t(reg(UC_X86_REG_CX) + 1));
        mark(address, false);  // the survey runs it once
        probeArmed = false;
        return;
    }
    if (runNativeLoop(address))
        return;
    if (const Entry* entry = pc.residents().containing(address))
        atEntry(*entry, address);
}

// The floppy's loader has started the program it loaded: from here on the
// program is held to its image as a DOS-loaded one.
void EmulatedProcessor::Engine::adoptBootedProgram() {
    booting = false;
    mark(kBootProgramEntry, false);
    imageSegment = uint16_t(kBootProgramEntry >> 4) - 0x10;
    programBytes = bootComBytes;
    findProbe(imageSegment);
    markNativeLoops(imageSegment);
    placeDataPages();
    pc.memory().setRunningImage(linearOf(imageSegment, 0));
}

bool EmulatedProcessor::Engine::inLoader(uint64_t linear) const {
    return pc.bootedFromFloppy() && linear >= kLoaderStart && linear < kLoaderEnd;
}

// Code run in the loader's bytes must be the loader's: after the base test
// has written over them, a call into them would run whatever is there.
void EmulatedProcessor::Engine::checkLoader(uint32_t start, uint32_t size) {
    MemoryMap& memory = pc.memory();
    for (uint32_t a = start; a < start + size && a < kLoaderEnd; ++a) {
        const uint32_t i = a - kLoaderStart;
        const uint8_t want = i < loaderBytes.size() ? loaderBytes[i] : 0;
        if (memory.settled(a) == want)
            continue;
        const std::string reads = hex(memory.settled(a), 2) + "h, not " + hex(want, 2) + "h";
        if (booting)
            pc.crash("the floppy loader ran from faulty memory: its byte at " + segOff(0, uint16_t(a)) +
                     " reads back as " + reads + " (a real PC runs whatever that makes)");
        pc.crash("the program called the floppy loader's INT 20h/21h code at " + segOff(0, uint16_t(a)) +
                 ", which no longer holds the loader (" + reads +
                 "): the memory under it was overwritten or is faulty");
    }
}

// Whether a call goes through resident handlers (or waits in the
// firmware for a key), so the processor must run the way there.
bool EmulatedProcessor::Engine::runsOnProcessor(uint8_t vector, const ProcessorRegisters& r) {
    const ::FarPointer handler = pc.residents().vector(vector);
    if (!pc.residents().find(handler.segment, handler.offset))
        return pc
            .bootedFromFloppy();  // no DOS: code the boot loaded, or a crash; else as the native mode does
    if (reachesServiceAtOnce(vector) && !(vector == 0x16 && r.ah() == 0x00))
        return false;
    const Residents::Resolution reached = pc.residents().resolve(vector);
    if (!reached.entry)
        pc.crash(reached.failure);
    return true;
}

// The program's INT instruction. A call that only reaches the firmware,
// DOS or the manager is served here at once; one that passes resident
// handlers, or waits in the firmware for a key, runs on the processor.
void EmulatedProcessor::Engine::onInterrupt(uc_engine*, uint32_t vector, void* self) {
    Engine& e = *static_cast<Engine*>(self);
    e.guarded([&] {
        ProcessorRegisters r = e.registers();
        uint16_t flags = e.reg(UC_X86_REG_EFLAGS);
        e.pc.setProcessorInterrupts((flags & kFlagInterrupt) != 0);
        e.checkStack();
        if (vector != ::kHostNoteVector && e.runsOnProcessor(uint8_t(vector), r)) {
            // After the INT instruction EIP is an offset in CS.
            const uint16_t cs = e.reg(UC_X86_REG_CS), ip = e.reg(UC_X86_REG_EIP);
            e.resumeFrom(e.dispatch(uint8_t(vector), cs, ip));
            return;
        }
        FirmwareAtWork firmware(e.pc);
        e.pc.serveInterrupt(uint8_t(vector), r);
        e.setRegisters(r);
        e.setReg(UC_X86_REG_EFLAGS, withResultFlags(flags, r));
        if (vector == 0x67)
            e.refreshFrame();
    });
}

// The processor's code arrived at a service's entry: serve it, then
// return as its IRET would, with the flags the service sets.
void EmulatedProcessor::Engine::atEntry(const Entry& entry, uint32_t address) {
    ProcessorRegisters r = registers();
    const uint16_t flags = reg(UC_X86_REG_EFLAGS);
    pc.setProcessorInterrupts((flags & kFlagInterrupt) != 0);
    if (!pc.serveEntry(entry, r)) {
        // The firmware's loop enables interrupts and looks again.
        setReg(UC_X86_REG_EFLAGS, uint16_t(flags | kFlagInterrupt));
        pc.setProcessorInterrupts(true);
        resumeFrom(address);
        return;
    }
    setRegisters(r);
    const uint16_t ip = pop(), cs = pop();
    uint16_t returned = pop();
    if (entry.service != Service::timer && entry.service != Service::keyboard)
        returned = withResultFlags(returned, r);
    setReg(UC_X86_REG_EFLAGS, returned);
    setReg(UC_X86_REG_CS, cs);
    pc.setProcessorInterrupts((returned & kFlagInterrupt) != 0);
    if (entry.service == Service::manager)
        refreshFrame();
    resumeFrom(linearOf(cs, ip));
}

uint32_t EmulatedProcessor::Engine::onIn(uc_engine*, uint32_t port, int size, void* self) {
    Engine& e = *static_cast<Engine*>(self);
    uint32_t value = 0xFF;
    e.guarded([&] {
        value = e.pc.inPort(uint16_t(port));
        for (int i = 1; i < size; ++i)
            value |= uint32_t(e.pc.inPort(uint16_t(port + i))) << (8 * i);
    });
    return value;
}

void EmulatedProcessor::Engine::onOut(uc_engine*, uint32_t port, int size, uint32_t value, void* self) {
    Engine& e = *static_cast<Engine*>(self);
    e.guarded([&] {
        for (int i = 0; i < size; ++i)
            e.pc.outPort(uint16_t(port + i), uint8_t(value >> (8 * i)));
    });
}

// Code outside the image's segment: the program jumped to a copy of itself
// (which must hold what the image holds, as the code would fetch it, faults
// included), or somewhere it has no code at all.
void EmulatedProcessor::Engine::onBlock(uc_engine*, uint64_t address, uint32_t size, void* self) {
    Engine& e = *static_cast<Engine*>(self);
    e.settleStore();
    for (uint64_t page = address >> 12; page <= (address + (size ? size - 1 : 0)) >> 12 && page < 256; ++page)
        e.ranCode[page] = true;
    const uint32_t base = uint32_t(e.imageSegment) * 16;
    if (e.inLoader(address)) {
        e.guarded([&] { e.checkLoader(uint32_t(address), size); });
        return;
    }
    if (address - base < 0x10000 || address >= 0xF0000)
        return;  // the image, or the ROM (its reset entry has a hook of its own)
    if (e.pc.residents().containing(uint32_t(address)))
        return;  // a resident handler, or a service entry (hooked)
    e.guarded([&] { e.enterSegment(e.reg(UC_X86_REG_CS), uint32_t(address)); });
}

// The emulator runs any instruction of the 80486; an older processor has
// fewer (vpc/processor/instruction_set.h).
void EmulatedProcessor::Engine::checkInstructionSet(uint32_t address, uint32_t size) {
    uint8_t bytes[15];
    const uint32_t count = std::min<uint32_t>(size, sizeof bytes);
    for (uint32_t i = 0; i < count; ++i)
        bytes[i] = pc.memory().raw(address + i);
    const std::string beyond = instructionBeyond(pc.timing().cpu(), bytes, count);
    if (beyond.empty())
        return;
    const uint16_t cs = reg(UC_X86_REG_CS);
    pc.crash("the " + std::string(processorName(pc.timing().cpu())) + " has no such instruction: " + beyond +
             " at " + segOff(cs, uint16_t(address - uint32_t(cs) * 16)));
}

// The emulator fetches what memory truly holds; a real processor would
// fetch what faulty RAM gives, and run something else than the program.
void EmulatedProcessor::Engine::checkCode(uint32_t start, uint32_t size) {
    if (!watchedWithin(start, size))
        return;
    MemoryMap& memory = pc.memory();
    for (uint32_t a = start; a < start + size; ++a) {
        if (memory.settled(a) != memory.raw(a)) {
            const uint16_t cs = reg(UC_X86_REG_CS);
            pc.crash("the program ran code from faulty memory: byte " +
                     segOff(cs, uint16_t(a - uint32_t(cs) * 16)) + " reads back as " +
                     hex(memory.settled(a), 2) + "h, not " + hex(memory.raw(a), 2) + "h");
        }
    }
}

void EmulatedProcessor::Engine::enterSegment(uint16_t segment, uint32_t linear) {
    MemoryMap& memory = pc.memory();
    const uint32_t from = linearOf(imageSegment, 0x100), to = linearOf(segment, 0x100);
    uint32_t differing = 0, first = 0;
    // The copy as the processor fetches it, against what the image truly
    // holds: a copy read through faulty memory is a damaged copy.
    for (uint32_t i = 0; i < programBytes; ++i) {
        if (memory.raw(from + i) != memory.settled(to + i) && differing++ == 0)
            first = i;
    }
    const std::string where = segOff(segment, uint16_t(linear - uint32_t(segment) * 16));
    if (differing > programBytes / 2)
        pc.crash("the program ran outside its image, at " + where);
    if (differing != 0) {
        const uint16_t offset = uint16_t(0x100 + first);
        pc.crash("continued in a damaged copy of the program at " + segOff(segment, 0) + ": byte " +
                 segOff(segment, offset) + " holds " + hex(memory.settled(to + first), 2) + "h, not " +
                 hex(memory.raw(from + first), 2) + "h");
    }
    imageSegment = segment;
    markNativeLoops(segment);
    placeDataPages();
    pc.memory().setRunningImage(linearOf(segment, 0));
    // A program that moved before its survey runs the probe in the copy.
    if (probeArmed) {
        mark(probeIncrement, false);
        probeArmed = false;
        findProbe(segment);
    }
}

// At every service call the stack must be the program's own.
void EmulatedProcessor::Engine::checkStack() {
    const uint16_t ss = reg(UC_X86_REG_SS), sp = reg(UC_X86_REG_SP);
    if (!stackPasses(reg(UC_X86_REG_CS), ss, sp))
        pc.crash("the program left its stack: SS:SP = " + segOff(ss, sp) + ", its image at " +
                 segOff(imageSegment, 0) + " ends at " +
                 segOff(imageSegment, uint16_t(0x100 + programBytes)));
}

// A read that covers a watched byte gets what the faulty memory gives: the
// bytes are put in place for the read and put back after it.
void EmulatedProcessor::Engine::onRead(uc_engine*, uc_mem_type, uint64_t address, int size, int64_t,
                                       void* self) {
    Engine& e = *static_cast<Engine*>(self);
    e.settleStore();
    const uint32_t start = uint32_t(address);
    if (size > 4 || !e.watchedWithin(start, uint32_t(size)))
        return;
    // An access split across pages can come twice before its "after".
    onReadAfter(nullptr, UC_MEM_READ_AFTER, 0, 0, 0, self);
    e.guarded([&] {
        uint8_t* host = e.pc.memory().hostBytes();
        uint8_t values[4];
        e.pc.memory().processorRead(start, values, size);
        e.patched = Patched{start, {}, size};
        for (int i = 0; i < size; ++i) {
            e.patched.original[i] = host[start + uint32_t(i)];
            host[start + uint32_t(i)] = values[i];
        }
    });
}

// The emulator stores into host memory before anyone can look: the store
// is kept and made again through the cell model at the next hook.
void EmulatedProcessor::Engine::onModelledWrite(uc_engine*, uc_mem_type, uint64_t address, int size, int64_t,
                                                void* self) {
    Engine& e = *static_cast<Engine*>(self);
    e.settleStore();
    MemoryMap& memory = e.pc.memory();
    const uint32_t start = uint32_t(address);
    const int count = std::clamp(size, 1, int(sizeof e.store.original));
    if (start + uint32_t(count) > kAddressSpace ||
        (!memory.modelledPage(start) && !memory.modelledPage(start + uint32_t(count) - 1)))
        return;
    e.store.address = start;
    e.store.count = count;
    for (int i = 0; i < count; ++i)
        e.store.original[i] = memory.hostBytes()[start + uint32_t(i)];
}

void EmulatedProcessor::Engine::onReadAfter(uc_engine*, uc_mem_type, uint64_t, int, int64_t, void* self) {
    Engine& e = *static_cast<Engine*>(self);
    uint8_t* host = e.pc.memory().hostBytes();
    for (int i = 0; i < e.patched.count; ++i)
        host[e.patched.address + uint32_t(i)] = e.patched.original[i];
    e.patched.count = 0;
}

uint64_t EmulatedProcessor::Engine::checkedRead(uc_engine*, uint64_t offset, unsigned size, void* region) {
    const CheckedRegion& r = *static_cast<CheckedRegion*>(region);
    uint64_t value = 0xFFFFFFFF;
    r.engine->guarded(
        [&] { value = r.engine->pc.memory().checkedRead(r.start + uint32_t(offset), int(size)); });
    return value;
}

void EmulatedProcessor::Engine::checkedWrite(uc_engine*, uint64_t offset, unsigned size, uint64_t value,
                                             void* region) {
    const CheckedRegion& r = *static_cast<CheckedRegion*>(region);
    r.engine->guarded(
        [&] { r.engine->pc.memory().checkedWrite(r.start + uint32_t(offset), int(size), uint32_t(value)); });
}

#endif

}  // namespace vpc
