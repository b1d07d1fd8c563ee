#include "vpc/emulated_processor.h"

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "src/machine/host_notes.h"
#include "vpc/board_text.h"
#include "vpc/virtual_pc_impl.h"

#include "vpc/unicorn_library.h"

namespace vpc {

#if MEMSIFT_HAVE_UNICORN

namespace {

const UnicornLibrary& lib() {
    return *unicornLibrary();
}

constexpr uint32_t kPage = 0x1000;
constexpr uint32_t kResetEntry = 0xFFFF0;
constexpr uint16_t kFlagCarry = 0x0001, kFlagZero = 0x0040, kFlagTrap = 0x0100, kFlagInterrupt = 0x0200;
// The most instructions one slice runs before time is charged; events fall
// due much sooner, so this only bounds a slice that nothing interrupts.
constexpr uint64_t kSliceLimit = 1u << 20;

// STD; MOV CX,3; MOV DI,imm16; MOV AL,90h; REP STOSB; NOP x4; INC CX: the
// prefetch probe as the DOS build assembles it. Byte 15 is the INC CX that
// the store overwrites.
constexpr uint8_t kProbeStart[] = {0xFD, 0xB9, 0x03, 0x00, 0xBF};
constexpr uint8_t kProbeTail[] = {0xB0, 0x90, 0xF3, 0xAA, 0x90, 0x90, 0x90, 0x90, 0x41};
constexpr uint16_t kProbeIncrement = 15;

// The caller's flags with the carry and zero flags a service sets.
uint16_t withResultFlags(uint16_t flags, const ProcessorRegisters& r) {
    return uint16_t((flags & ~(kFlagCarry | kFlagZero)) | (r.carry ? kFlagCarry : 0) |
                    (r.zero ? kFlagZero : 0));
}

}  // namespace

// The checked-path callbacks get offsets within their region; each region
// is one checked range, so its start rides along with the engine.
struct CheckedRegion {
    EmulatedProcessor::Engine* engine;
    uint32_t start;
};

struct EmulatedProcessor::Engine {
    VirtualPcImpl& pc;
    std::vector<std::unique_ptr<CheckedRegion>> regions;  // alive while the emulator maps them
    uc_engine* uc = nullptr;
    std::exception_ptr pending;
    uint32_t cyclesPerInstruction;
    std::vector<uint32_t> watched;  // sorted: base bytes whose reads faults change
    struct Patched {
        uint32_t address;
        uint8_t original[4];
        int count;
    };
    Patched patched{0, {}, 0};
    std::array<uint8_t*, 256> frameMapped{};  // frame pages mapped to the board; null: checked
    uint32_t probeIncrement = 0;              // linear address of the probe's INC CX, 0 when none
    bool probeArmed = false;                  // the probe has not run yet
    // Instructions the virtual PC acts on (service entries, the reset
    // entry, the probe), one bit per address. One code hook does all the
    // work per instruction (these, the count, code on faulty memory): each
    // code hook costs every instruction in its range a call.
    std::vector<uint8_t> marks = std::vector<uint8_t>(kAddressSpace / 8);
    void mark(uint32_t linear, bool on) {
        const uint8_t bit = uint8_t(1u << (linear & 7));
        marks[linear >> 3] = uint8_t(on ? marks[linear >> 3] | bit : marks[linear >> 3] & ~bit);
    }
    bool marked(uint64_t linear) const {
        return linear < kAddressSpace && (marks[linear >> 3] >> (linear & 7)) & 1;
    }
    // Where an instruction may cover a watched byte (none: low above high).
    uint64_t faultyCodeLow = 1, faultyCodeHigh = 0;
    // The strict machine: the program runs from its image (64 KB at
    // imageSegment), or a copy of it that it moved to, and its stack lies
    // in that segment above its loaded bytes.
    uint16_t imageSegment = 0;
    uint32_t programBytes = 0;
    // The slice: instructions run so far and the most it may run.
    uint64_t executed = 0, limit = 0;
    // Where the next slice starts when a hook stopped this one (the
    // emulator's own EIP after a stop is not always a linear address).
    uint64_t resumeAt = 0;
    bool resume = false;

    explicit Engine(VirtualPcImpl& p) : pc(p), cyclesPerInstruction(p.timing().cycles(Op::instruction)) {}

    ~Engine() {
        if (uc)
            lib().close(uc);
    }

    // Runs body; an exception (the run's end, a crash) waits for the
    // emulator to come back, since it cannot pass through it.
    template <typename Body>
    void guarded(Body body) {
        try {
            body();
        } catch (...) {
            if (!pending)
                pending = std::current_exception();
            lib().emuStop(uc);
        }
    }

    void check(uc_err e, const char* what) {
        if (e != UC_ERR_OK)
            pc.crash(std::string("the processor emulator refused to ") + what + ": " + lib().strerror(e));
    }

    uint16_t reg(int id) {
        uint64_t v = 0;
        lib().regRead(uc, id, &v);
        return uint16_t(v);
    }
    void setReg(int id, uint16_t value) {
        uint64_t v = value;
        lib().regWrite(uc, id, &v);
    }

    void open();
    void mapMemory();
    void mapChecked(uint32_t start, uint32_t bytes);
    void refreshFrame();
    void findProbe(uint16_t segment);
    // Whether [start, start + bytes) holds a byte whose reads a fault changes.
    bool watchedWithin(uint32_t start, uint32_t bytes) const {
        auto it = std::lower_bound(watched.begin(), watched.end(), start);
        return it != watched.end() && *it < start + bytes;
    }
    void syncInterruptFlag() { pc.setProcessorInterrupts((reg(UC_X86_REG_EFLAGS) & kFlagInterrupt) != 0); }

    static void onInstruction(uc_engine*, uint64_t address, uint32_t size, void* self);
    void atMark(uint32_t address);
    static void onInterrupt(uc_engine*, uint32_t vector, void* self);
    void atEntry(const Entry& entry, uint32_t address);
    ProcessorRegisters registers();
    void setRegisters(const ProcessorRegisters& r);
    void push(uint16_t value);
    uint16_t pop();
    uint64_t dispatch(uint8_t vector, uint16_t returnSegment, uint16_t returnOffset);
    bool runsOnProcessor(uint8_t vector, const ProcessorRegisters& r);
    void resumeFrom(uint64_t linear) {
        resumeAt = linear;
        resume = true;
        lib().emuStop(uc);
    }
    static uint32_t onIn(uc_engine*, uint32_t port, int size, void* self);
    static void onOut(uc_engine*, uint32_t port, int size, uint32_t value, void* self);
    static void onBlock(uc_engine*, uint64_t address, uint32_t, void* self);
    void checkCode(uint32_t start, uint32_t size);
    void enterSegment(uint16_t segment, uint32_t linear);
    void checkStack();
    static void onRead(uc_engine*, uc_mem_type, uint64_t address, int size, int64_t, void* self);
    static void onReadAfter(uc_engine*, uc_mem_type, uint64_t, int, int64_t, void* self);
    static uint64_t checkedRead(uc_engine*, uint64_t offset, unsigned size, void* self);
    static void checkedWrite(uc_engine*, uint64_t offset, unsigned size, uint64_t value, void* self);
};

void EmulatedProcessor::Engine::open() {
    check(lib().open(UC_ARCH_X86, UC_MODE_16, &uc), "start");
    mapMemory();
    uc_hook h;
    check(lib().hookAdd(uc, &h, UC_HOOK_CODE, reinterpret_cast<void*>(&onInstruction), this, 1, 0),
          "hook instructions");
    // The firmware's, DOS's and the manager's entries are models, reached
    // where the processor's code arrives at them.
    for (const Entry& entry : pc.residents().entries()) {
        if (entry.kind != EntryKind::resident && entry.service != Service::none)
            mark(linearOf(entry.segment, entry.offset), true);
    }
    mark(kResetEntry, true);
    check(lib().hookAdd(uc, &h, UC_HOOK_INTR, reinterpret_cast<void*>(&onInterrupt), this, 1, 0), "hook INT");
    check(lib().hookAdd(uc, &h, UC_HOOK_INSN, reinterpret_cast<void*>(&onIn), this, 1, 0, UC_X86_INS_IN),
          "hook IN");
    check(lib().hookAdd(uc, &h, UC_HOOK_INSN, reinterpret_cast<void*>(&onOut), this, 1, 0, UC_X86_INS_OUT),
          "hook OUT");
    check(lib().hookAdd(uc, &h, UC_HOOK_BLOCK, reinterpret_cast<void*>(&onBlock), this, 1, 0),
          "hook code blocks");
    watched = pc.memory().watchedReads();
    std::sort(watched.begin(), watched.end());
    if (!watched.empty()) {
        // A dword read three bytes below a watched byte still covers it.
        const uint64_t low = watched.front() >= 3 ? watched.front() - 3 : 0;
        const uint64_t high = watched.back();
        check(lib().hookAdd(uc, &h, UC_HOOK_MEM_READ, reinterpret_cast<void*>(&onRead), this, low, high),
              "hook faulty reads");
        check(lib().hookAdd(uc, &h, UC_HOOK_MEM_READ_AFTER, reinterpret_cast<void*>(&onReadAfter), this, low,
                            high),
              "hook faulty reads");
        // An instruction is at most 15 bytes long.
        faultyCodeLow = watched.front() >= 15 ? watched.front() - 15 : 0;
        faultyCodeHigh = high;
    }
}

void EmulatedProcessor::Engine::mapChecked(uint32_t start, uint32_t bytes) {
    regions.push_back(std::make_unique<CheckedRegion>(CheckedRegion{this, start}));
    CheckedRegion* r = regions.back().get();
    check(lib().mmioMap(uc, start, bytes, &checkedRead, r, &checkedWrite, r), "map checked memory");
}

void EmulatedProcessor::Engine::mapMemory() {
    MemoryMap& memory = pc.memory();
    uint8_t* host = memory.hostBytes();
    using View = MemoryMap::ProcessorView;
    uint32_t page = 0;
    while (page < 256) {
        const View view = memory.processorView(page);
        uint32_t end = page + 1;
        while (end < 256 && memory.processorView(end) == view && view != View::frame)
            ++end;
        const uint32_t start = page * kPage, bytes = (end - page) * kPage;
        switch (view) {
            case View::ram:
            case View::video:
                check(lib().memMapPtr(uc, start, bytes, UC_PROT_ALL, host + start), "map memory");
                break;
            case View::rom:
                check(lib().memMapPtr(uc, start, bytes, UC_PROT_READ | UC_PROT_EXEC, host + start),
                      "map the ROM");
                break;
            case View::frame:
                mapChecked(start, bytes);
                break;
            case View::absent:
                mapChecked(start, bytes);
                break;
        }
        page = end;
    }
    refreshFrame();
}

// The frame's pages follow the manager's mapping: a fault-free mapped page
// is the board's memory itself, anything else goes through the map.
void EmulatedProcessor::Engine::refreshFrame() {
    for (uint32_t page = 0; page < 256; ++page) {
        if (pc.memory().processorView(page) != MemoryMap::ProcessorView::frame)
            continue;
        uint8_t* want = pc.expandedBoard().directWindow(page * kPage, false);
        if (want == frameMapped[page])
            continue;
        check(lib().memUnmap(uc, page * kPage, kPage), "unmap a frame page");
        if (want) {
            check(lib().memMapPtr(uc, page * kPage, kPage, UC_PROT_ALL, want), "map a frame page");
        } else {
            mapChecked(page * kPage, kPage);
        }
        frameMapped[page] = want;
    }
}

void EmulatedProcessor::Engine::findProbe(uint16_t segment) {
    if (pc.timing().prefetchQueueBytes() < 5)
        return;
    const uint8_t* image = pc.memory().hostBytes() + linearOf(segment, 0);
    for (uint32_t i = 0x100; i + kProbeIncrement < 0x10000; ++i) {
        if (!std::equal(std::begin(kProbeStart), std::end(kProbeStart), image + i) ||
            !std::equal(std::begin(kProbeTail), std::end(kProbeTail), image + i + 7))
            continue;
        probeIncrement = linearOf(segment, uint16_t(i + kProbeIncrement));
        mark(probeIncrement, true);
        probeArmed = true;
        return;
    }
}

ProcessorRegisters EmulatedProcessor::Engine::registers() {
    ProcessorRegisters r;
    r.ax = reg(UC_X86_REG_AX);
    r.bx = reg(UC_X86_REG_BX);
    r.cx = reg(UC_X86_REG_CX);
    r.dx = reg(UC_X86_REG_DX);
    r.si = reg(UC_X86_REG_SI);
    r.di = reg(UC_X86_REG_DI);
    r.bp = reg(UC_X86_REG_BP);
    r.ds = reg(UC_X86_REG_DS);
    r.es = reg(UC_X86_REG_ES);
    const uint16_t flags = reg(UC_X86_REG_EFLAGS);
    r.carry = (flags & kFlagCarry) != 0;
    r.zero = (flags & kFlagZero) != 0;
    return r;
}

// What a service hands back: the registers it sets and its flags.
void EmulatedProcessor::Engine::setRegisters(const ProcessorRegisters& r) {
    setReg(UC_X86_REG_AX, r.ax);
    setReg(UC_X86_REG_BX, r.bx);
    setReg(UC_X86_REG_CX, r.cx);
    setReg(UC_X86_REG_DX, r.dx);
    setReg(UC_X86_REG_ES, r.es);
}

void EmulatedProcessor::Engine::push(uint16_t value) {
    const uint16_t ss = reg(UC_X86_REG_SS), sp = uint16_t(reg(UC_X86_REG_SP) - 2);
    pc.memory().write8(linearOf(ss, sp), uint8_t(value));
    pc.memory().write8(linearOf(ss, uint16_t(sp + 1)), uint8_t(value >> 8));
    setReg(UC_X86_REG_SP, sp);
}

uint16_t EmulatedProcessor::Engine::pop() {
    const uint16_t ss = reg(UC_X86_REG_SS), sp = reg(UC_X86_REG_SP);
    uint8_t low, high;
    pc.memory().processorRead(linearOf(ss, sp), &low, 1);
    pc.memory().processorRead(linearOf(ss, uint16_t(sp + 1)), &high, 1);
    setReg(UC_X86_REG_SP, uint16_t(sp + 2));
    return uint16_t(low | (high << 8));
}

// The processor takes interrupt vector: flags and return address on the
// stack, interrupts off, on to the handler the table names. Gives the
// linear address to go on at.
uint64_t EmulatedProcessor::Engine::dispatch(uint8_t vector, uint16_t returnSegment, uint16_t returnOffset) {
    const uint16_t flags = reg(UC_X86_REG_EFLAGS);
    push(flags);
    push(returnSegment);
    push(returnOffset);
    setReg(UC_X86_REG_EFLAGS, uint16_t(flags & ~(kFlagInterrupt | kFlagTrap)));
    pc.setProcessorInterrupts(false);
    const machine::FarPointer handler = pc.residents().vector(vector);
    setReg(UC_X86_REG_CS, handler.segment);
    return linearOf(handler.segment, handler.offset);
}

// While the firmware's own work runs at register level, an interrupt
// that falls due is the firmware's to serve, as in the native mode.
struct FirmwareAtWork {
    VirtualPcImpl& pc;
    explicit FirmwareAtWork(VirtualPcImpl& p) : pc(p) { pc.setInterruptsToProcessor(false); }
    ~FirmwareAtWork() { pc.setInterruptsToProcessor(true); }
    FirmwareAtWork(const FirmwareAtWork&) = delete;
    FirmwareAtWork& operator=(const FirmwareAtWork&) = delete;
};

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
    if (e.marked(address))
        e.guarded([&] { e.atMark(uint32_t(address)); });
}

void EmulatedProcessor::Engine::atMark(uint32_t address) {
    if (address == kResetEntry)
        pc.jumpToResetEntry();
    if (address == probeIncrement) {
        // The emulator has no prefetch queue: the probe's store always wins.
        // A processor whose queue held the INC CX already runs it all the same.
        setReg(UC_X86_REG_CX, uint16_t(reg(UC_X86_REG_CX) + 1));
        mark(address, false);  // the survey runs it once
        probeArmed = false;
        return;
    }
    if (const Entry* entry = pc.residents().containing(address))
        atEntry(*entry, address);
}

// Whether a call goes through resident handlers (or waits in the
// firmware for a key), so the processor must run the way there.
bool EmulatedProcessor::Engine::runsOnProcessor(uint8_t vector, const ProcessorRegisters& r) {
    const machine::FarPointer handler = pc.residents().vector(vector);
    const Entry* first = pc.residents().find(handler.segment, handler.offset);
    if (!first)
        return false;  // served, or refused, as the native mode does
    if (first->kind != EntryKind::resident && !(vector == 0x16 && r.ah() == 0x00))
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
        if (vector != machine::kHostNoteVector && e.runsOnProcessor(uint8_t(vector), r)) {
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
void EmulatedProcessor::Engine::onBlock(uc_engine*, uint64_t address, uint32_t, void* self) {
    Engine& e = *static_cast<Engine*>(self);
    const uint32_t base = uint32_t(e.imageSegment) * 16;
    if (address - base < 0x10000 || address >= 0xF0000)
        return;  // the image, or the ROM (its reset entry has a hook of its own)
    if (e.pc.residents().containing(uint32_t(address)))
        return;  // a resident handler, or a service entry (hooked)
    e.guarded([&] { e.enterSegment(e.reg(UC_X86_REG_CS), uint32_t(address)); });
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
    if (ss != imageSegment || sp < 0x100 + programBytes)
        pc.crash("the program left its stack: SS:SP = " + segOff(ss, sp) + ", its image at " +
                 segOff(imageSegment, 0) + " ends at " +
                 segOff(imageSegment, uint16_t(0x100 + programBytes)));
}

// A read that covers a watched byte gets what the faulty memory gives: the
// bytes are put in place for the read and put back after it.
void EmulatedProcessor::Engine::onRead(uc_engine*, uc_mem_type, uint64_t address, int size, int64_t,
                                       void* self) {
    Engine& e = *static_cast<Engine*>(self);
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

bool processorEmulatorAvailable() {
    return unicornLibrary() != nullptr;
}

EmulatedProcessor::EmulatedProcessor(VirtualPcImpl& pc) : engine_(std::make_unique<Engine>(pc)) {
    if (!processorEmulatorAvailable())
        pc.crash("the processor emulator (libunicorn.so.2) cannot be loaded");
    engine_->open();
}

EmulatedProcessor::~EmulatedProcessor() = default;

void EmulatedProcessor::run(uint16_t segment, uint32_t programBytes) {
    Engine& e = *engine_;
    e.imageSegment = segment;
    e.programBytes = programBytes;
    e.findProbe(segment);
    for (int id : {UC_X86_REG_CS, UC_X86_REG_DS, UC_X86_REG_ES, UC_X86_REG_SS})
        e.setReg(id, segment);
    e.setReg(UC_X86_REG_SP, 0xFFFE);
    e.setReg(UC_X86_REG_EFLAGS, 0x0202);
    // The emulator starts at a linear address.
    uint64_t next = linearOf(segment, 0x0100);
    e.pc.setInterruptsToProcessor(true);
    e.syncInterruptFlag();
    for (;;) {
        uint8_t vector = 0;
        if (e.pc.takeHardwareInterrupt(vector)) {
            const uint16_t cs = e.reg(UC_X86_REG_CS);
            next = e.dispatch(vector, cs, uint16_t(next - uint64_t(cs) * 16));
        }
        const uint64_t now = e.pc.cycles(), due = e.pc.nextEventCycle();
        const uint64_t ahead = due > now ? due - now : 0;
        e.limit = std::clamp<uint64_t>((ahead + e.cyclesPerInstruction - 1) / e.cyclesPerInstruction, 1,
                                       kSliceLimit);
        e.executed = 0;
        e.resume = false;
        const uc_err status = lib().emuStart(e.uc, next, 0, 0, 0);
        if (e.pending)
            std::rethrow_exception(e.pending);
        if (e.resume) {
            next = e.resumeAt;
        } else {
            // Stopped of its own accord: EIP then reads as a linear address.
            next = 0;
            lib().regRead(e.uc, UC_X86_REG_EIP, &next);
        }
        if (status != UC_ERR_OK) {
            const uint16_t cs = e.reg(UC_X86_REG_CS);
            e.pc.crash("the processor stopped at " + segOff(cs, uint16_t(next - uint64_t(cs) * 16)) + ": " +
                       lib().strerror(status));
        }
        // Events that fall due now see the flag the slice left.
        e.syncInterruptFlag();
        e.pc.charge(e.executed * e.cyclesPerInstruction);
    }
}

#else  // no processor emulator in this build

struct EmulatedProcessor::Engine {};

bool processorEmulatorAvailable() {
    return false;
}

EmulatedProcessor::EmulatedProcessor(VirtualPcImpl& pc) {
    pc.crash("this build has no processor emulator");
}
EmulatedProcessor::~EmulatedProcessor() = default;
void EmulatedProcessor::run(uint16_t, uint32_t) {}

#endif

}  // namespace vpc
