#include "vpc/cpu/emulated_processor.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <iterator>
#include <string>
#include <vector>

#include "src/machine/host_notes.h"
#include "vpc/common/hex_text.h"
#include "vpc/cpu/processor_board.h"
#include "vpc/cpu/processor_engine.h"
#include "vpc/processor/instruction_set.h"
#include "vpc/processor/unicorn_library.h"

namespace vpc {

#if MEMSIFT_HAVE_UNICORN

using namespace processor_engine;

// The engine handle comes first, since mapping and hooking both need it. A hook range given as 1
// to 0, with its start above its end, covers every address; the memory hooks further down get real
// bounds, so ordinary accesses do not pay for them.
void EmulatedProcessor::Engine::open() {
    check(lib().open(UC_ARCH_X86, UC_MODE_16, &uc), "start");
    olderProcessor = !hasEveryInstruction(pc.timing().cpu());
    mapMemory();
    uc_hook h;
    check(lib().hookAdd(uc, &h, UC_HOOK_CODE, reinterpret_cast<void*>(&onInstruction), this, 1, 0),
          "hook instructions");
    // The firmware's, DOS's and the manager's entries are models, reached
    // where the processor's code arrives at them.
    for (const Entry& entry : pc.residents().entries()) {
        // Resident handlers are left out because their code runs on the processor like the
        // program's own, and an entry without a service has nothing to be modelled.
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
    // Sorted so that front and back give the lowest and highest watched byte. One range spans them
    // all: with bytes 0500h and 0900h watched, reads starting from 04FDh to 0900h reach the hooks,
    // including those that touch neither byte.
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
    // The starting values form an empty range, first above last, so the hook is left out when no
    // page is modelled. Otherwise the range runs from the first such page to the last, and stores
    // to pages between them reach the hook too.
    uint32_t firstModelled = 256, lastModelled = 0;
    for (uint32_t page = 0; page < 256; ++page) {
        if (pc.memory().modelledPage(page * kPage)) {
            firstModelled = std::min(firstModelled, page);
            lastModelled = page;
        }
    }
    if (firstModelled <= lastModelled) {
        // A coprocessor store can begin up to 9 bytes below the page.
        const uint64_t low = firstModelled * kPage >= 9 ? firstModelled * kPage - 9 : 0;
        check(lib().hookAdd(uc, &h, UC_HOOK_MEM_WRITE, reinterpret_cast<void*>(&onModelledWrite), this, low,
                            uint64_t(lastModelled + 1) * kPage - 1),
              "hook stores into modelled cells");
    }
}

void EmulatedProcessor::Engine::mapChecked(uint32_t start, uint32_t bytes) {
    // The library keeps the bare pointer to the region as its callback argument, so each region is
    // allocated on its own: its address must not move when the vector grows.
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
        // Neighbouring pages of the same kind become one mapping. Frame pages stay single, because
        // refreshFrame unmaps and maps them one at a time.
        while (end < 256 && memory.processorView(end) == view && view != View::frame)
            ++end;
        const uint32_t start = page * kPage, bytes = (end - page) * kPage;
        switch (view) {
            case View::ram:
            case View::video:
                check(lib().memMapPtr(uc, start, bytes, UC_PROT_ALL, host + start), "map memory");
                for (uint32_t p = page; p < end; ++p)
                    setPage(p, host + p * kPage, true);
                break;
            case View::rom:
                // The emulator gets the ROM without write permission, and setPage is told the
                // same, so that both views of the page agree that it cannot be stored to directly.
                check(lib().memMapPtr(uc, start, bytes, UC_PROT_READ | UC_PROT_EXEC, host + start),
                      "map the ROM");
                for (uint32_t p = page; p < end; ++p)
                    setPage(p, host + p * kPage, false);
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
    // The frame pages were all mapped as checked memory above; this puts the board's own memory in
    // place where the mapping already allows it.
    refreshFrame();
}

// The frame's pages follow the manager's mapping: a fault-free mapped page
// is the board's memory itself, anything else goes through the map.
void EmulatedProcessor::Engine::refreshFrame() {
    for (uint32_t page = 0; page < 256; ++page) {
        if (pc.memory().processorView(page) != MemoryMap::ProcessorView::frame)
            continue;
        // Null means the page cannot be reached directly and must go through the checked
        // accessors. frameMapped holds the last answer, so a page whose mapping has not changed
        // keeps its place in the emulator.
        uint8_t* want = pc.expandedBoard().directWindow(page * kPage, false);
        if (want == frameMapped[page])
            continue;
        // A page has to be unmapped first, as the library refuses a mapping that overlaps another.
        check(lib().memUnmap(uc, page * kPage, kPage), "unmap a frame page");
        if (want) {
            check(lib().memMapPtr(uc, page * kPage, kPage, UC_PROT_ALL, want), "map a frame page");
        } else {
            mapChecked(page * kPage, kPage);
        }
        frameMapped[page] = want;
        setPage(page, want, true);
    }
}

// The emulator's stores to RAM that may hold code take a slow path that
// looks for translations to drop, and a program stores to its stack and
// data all the time. The image's pages above its loaded bytes hold no code,
// so they are mapped through plain accessors of the same bytes instead,
// which cost far less per store; pages with a fault keep their hooks.
void EmulatedProcessor::Engine::placeDataPages() {
    uint8_t* host = pc.memory().hostBytes();
    const uint32_t base = uint32_t(imageSegment) * 16;
    // The first page is rounded up and the last rounded down, so a page shared with the loaded
    // bytes or with memory past the segment is left alone. With 4 KB pages, segment 1010h and
    // 5F00h program bytes, the program ends at 16100h and the segment at 20100h, which gives pages
    // 17h up to but not including 20h.
    const uint32_t first = (base + 0x100 + programBytes + kPage - 1) / kPage, last = (base + 0x10000) / kPage;
    for (uint32_t page = 0; page < 256; ++page) {
        // Every condition is worked out afresh on each call, so a page that no longer qualifies,
        // for instance because ranCode is now set for it, goes back to ordinary memory below. With
        // programBytes zero no page qualifies.
        const bool want = programBytes != 0 && !pc.everyInstructionEmulated() && page >= first &&
                          page < last && pc.memory().processorView(page) == MemoryMap::ProcessorView::ram &&
                          !watchedWithin(page * kPage, kPage) && !ranCode[page];
        if (want == dataPage[page])
            continue;
        check(lib().memUnmap(uc, page * kPage, kPage), "unmap a data page");
        uint8_t* bytes = host + page * kPage;
        if (want) {
            check(lib().mmioMap(uc, page * kPage, kPage, &dataRead, bytes, &dataWrite, bytes),
                  "map a data page");
        } else {
            check(lib().memMapPtr(uc, page * kPage, kPage, UC_PROT_ALL, bytes), "map memory");
        }
        dataPage[page] = want;
    }
}

uint64_t EmulatedProcessor::Engine::dataRead(uc_engine*, uint64_t offset, unsigned size, void* page) {
    // The library passes the offset within the mapping, and page is the host address given when it
    // was mapped. Bytes are put together low one first, and the loop stops at the page's end so
    // that the host pointer never leaves it.
    const uint8_t* bytes = static_cast<const uint8_t*>(page) + offset;
    uint64_t value = 0;
    for (unsigned i = 0; i < size && offset + i < kPage; ++i)
        value |= uint64_t(bytes[i]) << (8 * i);
    return value;
}

void EmulatedProcessor::Engine::dataWrite(uc_engine*, uint64_t offset, unsigned size, uint64_t value,
                                          void* page) {
    // The store goes straight to the host bytes, past the memory map's own checks. That is why
    // placeDataPages takes only plain RAM pages with no watched byte.
    uint8_t* bytes = static_cast<uint8_t*>(page) + offset;
    for (unsigned i = 0; i < size && offset + i < kPage; ++i)
        bytes[i] = uint8_t(value >> (8 * i));
}

void EmulatedProcessor::Engine::findProbe(uint16_t segment) {
    // A queue shorter than five bytes leaves the probe unarmed, and its code then runs like any
    // other.
    if (pc.timing().prefetchQueueBytes() < 5)
        return;
    const uint8_t* image = pc.memory().hostBytes() + linearOf(segment, 0);
    // The image must already be in memory. The first byte is tested before the full comparison to
    // keep the scan cheap, and the tail is compared at byte 7, so any bytes between the two
    // patterns are accepted. The first match is the one that is marked.
    for (uint32_t i = 0x100; i + kProbeIncrement < 0x10000; ++i) {
        if (image[i] != kProbeStart[0] ||
            !std::equal(std::begin(kProbeStart), std::end(kProbeStart), image + i) ||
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
    // Only AX, BX, CX, DX and ES go back. Changes a service makes to SI, DI, BP or DS in the
    // structure do not reach the processor, and carry and zero are not written here.
    setReg(UC_X86_REG_AX, r.ax);
    setReg(UC_X86_REG_BX, r.bx);
    setReg(UC_X86_REG_CX, r.cx);
    setReg(UC_X86_REG_DX, r.dx);
    setReg(UC_X86_REG_ES, r.es);
}

void EmulatedProcessor::Engine::push(uint16_t value) {
    // Both offsets wrap within the stack segment, as on the real processor. With SP at 0001h the
    // word goes to FFFFh, its low byte there and its high byte at 0000h. Writing through the
    // memory map keeps the strictness rules in force for these stores.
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
    // The flags are saved before interrupts go off, so that the handler's IRET brings back the
    // state the interrupted code had. Flags, segment and offset must be pushed in this order,
    // because IRET takes them off in reverse.
    const uint16_t flags = reg(UC_X86_REG_EFLAGS);
    push(flags);
    push(returnSegment);
    push(returnOffset);
    setReg(UC_X86_REG_EFLAGS, uint16_t(flags & ~(kFlagInterrupt | kFlagTrap)));
    // The board keeps its own copy of the interrupt flag, which has to change together with the
    // processor's.
    pc.setProcessorInterrupts(false);
    const ::FarPointer handler = pc.residents().vector(vector);
    // Only CS is set here. The instruction pointer follows when the caller starts the emulator at
    // the returned linear address.
    setReg(UC_X86_REG_CS, handler.segment);
    return linearOf(handler.segment, handler.offset);
}

bool processorEmulatorAvailable() {
    return unicornLibrary() != nullptr;
}

namespace {
std::atomic<bool> leftOpen{false};
// Reachable to the very end (no destructor), as a leak checker wants.
uc_engine* keptEngines[4];
std::atomic<int> keptCount{0};
}  // namespace

void leaveProcessorEmulatorOpen() {
    leftOpen = true;
}

bool EmulatedProcessor::Engine::keepForProcessExit(uc_engine* uc) {
    // True says the engine now sits in the table, where nothing closes it. The atomic count gives
    // callers on different threads different slots; once the four are used, further engines get
    // false.
    if (!leftOpen)
        return false;
    const int slot = keptCount++;
    if (slot >= int(std::size(keptEngines)))
        return false;
    keptEngines[slot] = uc;
    return true;
}

EmulatedProcessor::EmulatedProcessor(ProcessorBoard& pc, NativeLoopCheck* loopCheck)
    : engine_(std::make_unique<Engine>(pc)) {
    // The library must be known to be there before open calls into it. The crash does not return,
    // so no half-opened engine is ever used.
    if (!processorEmulatorAvailable())
        pc.crash("the processor emulator (libunicorn.so.2) cannot be loaded");
    engine_->loopCheck = loopCheck;
    engine_->open();
}

// Defined here rather than in the header because the engine's type has to be complete where its
// owner is destroyed.
EmulatedProcessor::~EmulatedProcessor() = default;

void EmulatedProcessor::run(uint16_t segment, uint32_t programBytes) {
    Engine& e = *engine_;
    // The segment and size are set first, since placeDataPages works from both. The program must
    // already be loaded, as the search for the probe reads its bytes.
    e.imageSegment = segment;
    e.programBytes = programBytes;
    e.findProbe(segment);
    e.markNativeLoops(segment);
    e.placeDataPages();
    e.pc.memory().setRunningImage(linearOf(segment, 0));
    for (int id : {UC_X86_REG_CS, UC_X86_REG_DS, UC_X86_REG_ES, UC_X86_REG_SS})
        e.setReg(id, segment);
    e.setReg(UC_X86_REG_SP, 0xFFFE);
    // Interrupts start enabled (0200h); bit 1 (0002h) is set in every x86 flags register.
    e.setReg(UC_X86_REG_EFLAGS, 0x0202);
    // The emulator starts at a linear address.
    e.loop(linearOf(segment, 0x0100));
}

void EmulatedProcessor::boot(uint32_t comBytes) {
    Engine& e = *engine_;
    e.imageSegment = 0;
    e.programBytes = 0;
    e.booting = true;
    e.bootComBytes = comBytes;
    // Keeps a copy of what follows the 512-byte boot sector on the floppy, cut short if the image
    // ends earlier. The image must hold at least those 512 bytes.
    e.loaderBytes.assign(e.pc.floppy().begin() + 512, e.pc.floppy().begin() + 512 +
                                                          std::min<long>(long(kLoaderEnd - kLoaderStart),
                                                                         long(e.pc.floppy().size()) - 512));
    for (int id : {UC_X86_REG_CS, UC_X86_REG_DS, UC_X86_REG_ES, UC_X86_REG_SS})
        e.setReg(id, 0);
    // The stack grows down from just below the boot sector, which starts at 7C00h.
    e.setReg(UC_X86_REG_SP, 0x7C00);
    // DL carries the drive the machine started from, and 0 is the first floppy.
    e.setReg(UC_X86_REG_DX, 0x0000);
    e.setReg(UC_X86_REG_EFLAGS, 0x0202);
    e.mark(kBootProgramEntry, true);
    e.loop(0x7C00);
}

void EmulatedProcessor::Engine::dropStaleTranslations() {
    // A low bound above the high one means that nothing is stale. The high bound is inclusive
    // while the library wants the end after it: one stale byte at 12345h drops 12345h up to
    // 12346h.
    if (staleLow > staleHigh)
        return;
    check(lib().ctl(uc, UC_CTL_WRITE(UC_CTL_TB_REMOVE_CACHE, 2), staleLow, staleHigh + 1),
          "drop translated code");
    staleLow = 1;
    staleHigh = 0;
}

namespace {
// EIP is not in the list, as the check compares the address to go on at separately.
constexpr int kCheckedRegisters[] = {UC_X86_REG_EAX,    UC_X86_REG_EBX, UC_X86_REG_ECX, UC_X86_REG_EDX,
                                     UC_X86_REG_ESI,    UC_X86_REG_EDI, UC_X86_REG_EBP, UC_X86_REG_ESP,
                                     UC_X86_REG_EFLAGS, UC_X86_REG_CS,  UC_X86_REG_DS,  UC_X86_REG_ES,
                                     UC_X86_REG_SS,     UC_X86_REG_FS,  UC_X86_REG_GS};
// Must stay in the order of the registers above, because a difference is reported by index. The
// assertion below covers the register list but not these names.
constexpr const char* kCheckedRegisterNames[] = {"EAX",    "EBX", "ECX", "EDX", "ESI", "EDI", "EBP", "ESP",
                                                 "EFLAGS", "CS",  "DS",  "ES",  "SS",  "FS",  "GS"};
static_assert(std::size(kCheckedRegisters) == std::size(EmulatedProcessor::Engine::MachineState{}.registers));
}  // namespace

EmulatedProcessor::Engine::MachineState EmulatedProcessor::Engine::machineState() {
    MachineState state{};
    for (size_t i = 0; i < std::size(kCheckedRegisters); ++i)
        state.registers[i] = reg32(kCheckedRegisters[i]);
    uint8_t* host = pc.memory().hostBytes();
    state.bytes.assign(host, host + kAddressSpace);
    for (uint32_t page = 0; page < pageBytes.size(); ++page) {
        const uint8_t* bytes = pageBytes[page].bytes;
        // A page whose bytes lie elsewhere in host memory, such as a mapped frame page, is missing
        // from the first megabyte and is appended in page order. Pages without host bytes are not
        // recorded.
        if (bytes && bytes != host + page * kPage)
            state.bytes.insert(state.bytes.end(), bytes, bytes + kPage);
    }
    state.executed = executed;
    return state;
}

void EmulatedProcessor::Engine::restoreMachineState(const MachineState& state) {
    for (size_t i = 0; i < std::size(kCheckedRegisters); ++i)
        setReg32(kCheckedRegisters[i], state.registers[i]);
    uint8_t* host = pc.memory().hostBytes();
    // Reads the state back in the order machineState wrote it, so the same pages must be mapped as
    // when it was taken; otherwise the appended pages would land in the wrong place.
    std::copy(state.bytes.begin(), state.bytes.begin() + kAddressSpace, host);
    size_t at = kAddressSpace;
    for (uint32_t page = 0; page < pageBytes.size(); ++page) {
        uint8_t* bytes = pageBytes[page].bytes;
        if (bytes && bytes != host + page * kPage) {
            std::copy(state.bytes.begin() + long(at), state.bytes.begin() + long(at + kPage), bytes);
            at += kPage;
        }
    }
    executed = state.executed;
}

// The native run has ended (its registers are the emulator's now): the
// same instructions again on the emulator alone, from the state before.
void EmulatedProcessor::Engine::checkAgainstEmulator() {
    PendingCheck c = std::move(pendingCheck);  // the state before is a megabyte: moved, not copied
    // Cleared before the emulator starts again, so that the loop that called this does not take
    // the same check for a new one.
    pendingCheck.loop = -1;
    const MachineState native = machineState();
    restoreMachineState(c.before);
    c.backToMoment();
    const uint64_t sliceLimit = limit;
    // Restoring has put executed back to its value before the native run, so this allows just as
    // many instructions again. With 100 executed before and 3000 spent natively, the emulator may
    // go to 3100.
    limit = executed + c.spent;
    // Without this the loop would run natively again and be compared with itself.
    nativeOff = true;
    resume = false;
    const uc_err status = lib().emuStart(uc, c.head, 0, 0, 0);
    nativeOff = false;
    settleStore();
    // An exception raised inside a hook cannot pass through the library's C frames, so it is held
    // in pending and thrown again once the emulator has returned.
    if (pending)
        std::rethrow_exception(pending);
    dropStaleTranslations();
    uint64_t next = resumeAt;
    if (!resume)
        lib().regRead(uc, UC_X86_REG_EIP, &next);
    const MachineState emulated = machineState();
    // The slice's own limit comes back, as the rest of the slice still has to end in time for the
    // next event.
    limit = sliceLimit;

    std::string difference;
    if (status != UC_ERR_OK)
        difference = std::string("the emulator stopped: ") + lib().strerror(status);
    else if (emulated.executed != native.executed)
        difference = "instructions " + std::to_string(native.executed - c.before.executed) + " natively, " +
                     std::to_string(emulated.executed - c.before.executed) + " emulated";
    else if (next != c.resumeAt)
        difference =
            "goes on at " + hex(c.resumeAt, 5) + " natively, " + hex(unsigned(next), 5) + " emulated";
    // Only the first difference found is described, in the order status, instruction count,
    // address, registers, memory.
    for (size_t i = 0; difference.empty() && i < std::size(kCheckedRegisters); ++i) {
        if (native.registers[i] != emulated.registers[i])
            difference = std::string(kCheckedRegisterNames[i]) + " " + hex(native.registers[i], 8) +
                         " natively, " + hex(emulated.registers[i], 8) + " emulated";
    }
    if (difference.empty() && native.bytes != emulated.bytes) {
        const auto at = std::mismatch(native.bytes.begin(), native.bytes.end(), emulated.bytes.begin());
        const size_t offset = size_t(at.first - native.bytes.begin());
        difference = "memory at " +
                     (offset < kAddressSpace ? hex(unsigned(offset), 5)
                                             : "mapped page byte " + std::to_string(offset)) +
                     ": " + hex(*at.first, 2) + " natively, " + hex(*at.second, 2) + " emulated";
    }
    NativeLoopCheck::Loop& record = loopCheck->loops[c.loop];
    ++record.checked;
    record.instructions += (long long)c.spent;
    // Each difference is counted, but the text of the first one is kept.
    if (!difference.empty() && record.differing++ == 0)
        record.firstDifference = difference;
    // On from the emulator's end, in the same slice.
    resumeAt = next;
    resume = true;
    sliceGoesOn = true;
}

void EmulatedProcessor::Engine::loop(uint64_t next) {
    Engine& e = *this;
    // There is no way out of this loop but an exception, such as the one that ends the run.
    e.pc.setInterruptsToProcessor(true);
    e.syncInterruptFlag();
    for (;;) {
        // A slice that goes on keeps its limit and count and takes no interrupt; both belong to
        // the start of a new one.
        if (!e.sliceGoesOn) {
            uint8_t vector = 0;
            if (e.pc.takeHardwareInterrupt(vector)) {
                const uint16_t cs = e.reg(UC_X86_REG_CS);
                // The emulator works with linear addresses, while the stack needs an offset in CS:
                // with CS 1000h, 10123h becomes 0123h.
                next = e.dispatch(vector, cs, uint16_t(next - uint64_t(cs) * 16));
            }
            const uint64_t now = e.pc.cycles(), due = e.pc.nextEventCycle();
            const uint64_t ahead = due > now ? due - now : 0;
            // Rounded up so that the slice reaches the event. With 100 cycles to go at 8 per
            // instruction it is 13 instructions. An event already due would give 0, and the lower
            // bound of 1 keeps the program moving.
            e.limit = std::clamp<uint64_t>((ahead + e.cyclesPerInstruction - 1) / e.cyclesPerInstruction, 1,
                                           kSliceLimit);
            e.executed = 0;
        }
        e.sliceGoesOn = false;
        e.resume = false;
        const uc_err status = lib().emuStart(e.uc, next, 0, 0, 0);
        e.settleStore();
        if (e.pending)
            std::rethrow_exception(e.pending);
        e.dropStaleTranslations();
        // The check comes before the next address is chosen, because it replaces resumeAt with the
        // emulator's own.
        if (e.pendingCheck.loop >= 0)
            e.checkAgainstEmulator();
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
        // Nothing is charged yet: executed goes on counting, and the whole slice is paid for once
        // at its end.
        if (e.sliceGoesOn)
            continue;  // a native run of a loop stopped the emulator, not the slice
        // Events that fall due now see the flag the slice left.
        e.syncInterruptFlag();
        e.pc.charge(e.executed * e.cyclesPerInstruction);
    }
}

#else  // no processor emulator in this build

// An empty type is enough for the owning pointer to be destroyed in this build.
struct EmulatedProcessor::Engine {};

NativeLoops findNativeLoops(const uint8_t*) {
    return {};
}

bool processorEmulatorAvailable() {
    return false;
}

void leaveProcessorEmulatorOpen() {}

EmulatedProcessor::EmulatedProcessor(ProcessorBoard& pc, NativeLoopCheck*) {
    // Since this never returns, no object exists on which the empty run and boot below could be
    // called.
    pc.crash("this build has no processor emulator");
}
EmulatedProcessor::~EmulatedProcessor() = default;
void EmulatedProcessor::run(uint16_t, uint32_t) {}
void EmulatedProcessor::boot(uint32_t) {}

#endif

}  // namespace vpc
