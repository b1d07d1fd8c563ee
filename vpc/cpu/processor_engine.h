// Inside the emulated processor (CPU mode): the engine's state shared by
// its set-up and run loop (emulated_processor.cpp) and its hooks into the
// emulator (processor_hooks.cpp). Only with libunicorn.
#pragma once

#if MEMSIFT_HAVE_UNICORN

#include <cstdint>
#include <exception>
#include <memory>
#include <vector>

#include "vpc/cpu/emulated_processor.h"
#include "vpc/cpu/processor_board.h"
#include "vpc/processor/unicorn_library.h"

namespace vpc {
namespace processor_engine {

inline const UnicornLibrary& lib() {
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
inline uint16_t withResultFlags(uint16_t flags, const ProcessorRegisters& r) {
    return uint16_t((flags & ~(kFlagCarry | kFlagZero)) | (r.carry ? kFlagCarry : 0) |
                    (r.zero ? kFlagZero : 0));
}

// A floppy's loader sits at 0000:0600-0BFF and starts the program it
// loads at 0A00:0100, as the virtual PC's DOS does.
inline constexpr uint32_t kLoaderStart = 0x0600, kLoaderEnd = 0x0C00;
inline constexpr uint32_t kBootProgramEntry = 0xA100;

}  // namespace processor_engine

// While the firmware's own work runs at register level, an interrupt
// that falls due is the firmware's to serve, as in the native mode.
struct FirmwareAtWork {
    ProcessorBoard& pc;
    explicit FirmwareAtWork(ProcessorBoard& p) : pc(p) { pc.setInterruptsToProcessor(false); }
    ~FirmwareAtWork() { pc.setInterruptsToProcessor(true); }
    FirmwareAtWork(const FirmwareAtWork&) = delete;
    FirmwareAtWork& operator=(const FirmwareAtWork&) = delete;
};

// The checked-path callbacks get offsets within their region; each region
// is one checked range, so its start rides along with the engine.
struct CheckedRegion {
    EmulatedProcessor::Engine* engine;
    uint32_t start;
};

struct EmulatedProcessor::Engine {
    ProcessorBoard& pc;
    std::vector<std::unique_ptr<CheckedRegion>> regions;  // alive while the emulator maps them
    uc_engine* uc = nullptr;
    std::exception_ptr pending;
    uint32_t cyclesPerInstruction;
    std::vector<uint32_t> watched;  // sorted: base bytes whose reads faults change
    struct Patched {
        uint32_t address;
        uint8_t original[16];  // a read is at most 4 bytes, a coprocessor store 10
        int count;
    };
    Patched patched{0, {}, 0};
    // A store into a page the cell model decides, made by the emulator
    // straight into host memory: the bytes before it, to be made again
    // through the model before anything else looks at memory.
    Patched store{0, {}, 0};
    void settleStore() {
        if (store.count == 0)
            return;
        const Patched s = store;
        store.count = 0;
        pc.memory().settleStore(s.address, s.original, s.count);
    }
    std::array<uint8_t*, 256> frameMapped{};  // frame pages mapped to the board; null: checked
    // What the emulator maps at each 4 KB page: bytes it reads and writes
    // itself, or null where every access goes through the map.
    struct PageBytes {
        uint8_t* bytes;
        bool writable;
    };
    std::array<PageBytes, 256> pageBytes{};
    // Pages code has run from: the emulator keeps translations of them,
    // which a write that bypasses it must drop (staleLow..staleHigh).
    std::array<bool, 256> ranCode{};
    uint64_t staleLow = 1, staleHigh = 0;
    std::array<bool, 256> dataPage{};  // mapped through dataRead/dataWrite
    // The program's hottest loops, run natively (native_loops.cpp): each
    // one's head (0: not found) and the data addresses its code holds.
    std::array<uint32_t, kNativeLoopCount> loopHeads{};
    std::array<std::array<uint16_t, 4>, kNativeLoopCount> loopOperands{};
    uint32_t probeIncrement = 0;  // linear address of the probe's INC CX, 0 when none
    bool probeArmed = false;      // the probe has not run yet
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
    // A processor older than the 80386: each instruction is held to its set.
    bool olderProcessor = false;
    // The strict machine: the program runs from its image (64 KB at
    // imageSegment), or a copy of it that it moved to, and its stack lies
    // in that segment above its loaded bytes.
    uint16_t imageSegment = 0;
    uint32_t programBytes = 0;
    // Started from a floppy: the boot sector and loader run in segment 0
    // until the program's first instruction at kBootProgramEntry.
    bool booting = false;
    uint32_t bootComBytes = 0;
    std::vector<uint8_t> loaderBytes;  // the loader as the floppy holds it (0000:0600 on)
    void loop(uint64_t next);
    void adoptBootedProgram();
    bool inLoader(uint64_t linear) const;
    void checkLoader(uint32_t start, uint32_t size);
    // The slice: instructions run so far and the most it may run.
    uint64_t executed = 0, limit = 0;
    // Where the next slice starts when a hook stopped this one (the
    // emulator's own EIP after a stop is not always a linear address).
    uint64_t resumeAt = 0;
    bool resume = false;
    // The stop was for a native run of a loop: the same slice goes on, so
    // time is charged and interrupts come where the emulator alone has them.
    bool sliceGoesOn = false;

    // Tests: native runs checked against the emulator (NativeLoopCheck).
    NativeLoopCheck* loopCheck = nullptr;
    struct MachineState {
        uint32_t registers[15];
        std::vector<uint8_t> bytes;  // base memory, then the pages mapped elsewhere
        uint64_t executed;
    };
    struct PendingCheck {
        int loop = -1;  // none
        uint32_t head = 0, resumeAt = 0;
        uint64_t spent = 0;
        MachineState before;
        std::function<void()> backToMoment;
    };
    PendingCheck pendingCheck;
    bool nativeOff = false;  // the check's own run: every instruction on the emulator
    MachineState machineState();
    void restoreMachineState(const MachineState& state);
    void checkAgainstEmulator();
    void dropStaleTranslations();

    explicit Engine(ProcessorBoard& p) : pc(p), cyclesPerInstruction(p.timing().cycles(Op::instruction)) {}

    ~Engine() {
        if (uc && !keepForProcessExit(uc))
            processor_engine::lib().close(uc);
    }
    // True when the process ends soon: uc is kept where it stays reachable.
    static bool keepForProcessExit(uc_engine* uc);

    // Runs body; an exception (the run's end, a crash) waits for the
    // emulator to come back, since it cannot pass through it.
    template <typename Body>
    void guarded(Body body) {
        try {
            settleStore();
            body();
        } catch (...) {
            if (!pending)
                pending = std::current_exception();
            processor_engine::lib().emuStop(uc);
        }
    }

    void check(uc_err e, const char* what) {
        if (e != UC_ERR_OK)
            pc.crash(std::string("the processor emulator refused to ") + what + ": " +
                     processor_engine::lib().strerror(e));
    }

    uint16_t reg(int id) { return uint16_t(reg32(id)); }
    void setReg(int id, uint16_t value) { setReg32(id, value); }
    uint32_t reg32(int id) {
        uint64_t v = 0;
        processor_engine::lib().regRead(uc, id, &v);
        return uint32_t(v);
    }
    void setReg32(int id, uint32_t value) {
        uint64_t v = value;
        processor_engine::lib().regWrite(uc, id, &v);
    }

    void open();
    void mapMemory();
    void mapChecked(uint32_t start, uint32_t bytes);
    void refreshFrame();
    void findProbe(uint16_t segment);
    void setPage(uint32_t page, uint8_t* bytes, bool writable) {
        pageBytes[page] = PageBytes{bytes, writable};
    }
    void placeDataPages();
    static uint64_t dataRead(uc_engine*, uint64_t offset, unsigned size, void* page);
    static void dataWrite(uc_engine*, uint64_t offset, unsigned size, uint64_t value, void* page);
    void markNativeLoops(uint16_t segment);
    bool runNativeLoop(uint32_t head);  // false: not a loop's head, or left to the emulator
    // Whether onInterrupt serves a call at once (no resident on the way).
    bool reachesServiceAtOnce(uint8_t vector) const;
    // Whether checkStack passes with the stack at ss:sp.
    bool stackPasses(uint16_t cs, uint16_t ss, uint16_t sp) const;
    bool plainData(uint32_t linear, uint32_t bytes) const;
    enum class WordAccess : uint8_t { plain, watched, checked, emulated };
    WordAccess wordAccess(uint32_t linear, bool write, uint32_t head, uint32_t dataLow,
                          uint32_t dataHigh) const;
    uint16_t readWord(uint32_t linear, WordAccess access);
    void writeWord(uint32_t linear, WordAccess access, uint16_t value);
    void dropTranslationsLater(uint32_t linear);
    // Whether [start, start + bytes) holds a byte whose reads a fault changes.
    bool watchedWithin(uint32_t start, uint32_t bytes) const {
        auto it = std::lower_bound(watched.begin(), watched.end(), start);
        return it != watched.end() && *it < start + bytes;
    }
    void syncInterruptFlag() {
        pc.setProcessorInterrupts((reg(UC_X86_REG_EFLAGS) & processor_engine::kFlagInterrupt) != 0);
    }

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
        processor_engine::lib().emuStop(uc);
    }
    static uint32_t onIn(uc_engine*, uint32_t port, int size, void* self);
    static void onOut(uc_engine*, uint32_t port, int size, uint32_t value, void* self);
    static void onBlock(uc_engine*, uint64_t address, uint32_t, void* self);
    void checkCode(uint32_t start, uint32_t size);
    void checkInstructionSet(uint32_t address, uint32_t size);
    void enterSegment(uint16_t segment, uint32_t linear);
    void checkStack();
    static void onRead(uc_engine*, uc_mem_type, uint64_t address, int size, int64_t, void* self);
    static void onReadAfter(uc_engine*, uc_mem_type, uint64_t, int, int64_t, void* self);
    static void onModelledWrite(uc_engine*, uc_mem_type, uint64_t address, int size, int64_t, void* self);
    static uint64_t checkedRead(uc_engine*, uint64_t offset, unsigned size, void* self);
    static void checkedWrite(uc_engine*, uint64_t offset, unsigned size, uint64_t value, void* self);
};

}  // namespace vpc

#endif
