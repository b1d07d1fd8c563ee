// Inside the virtual PC: the devices wired together, the processor state the
// platform operations act on, virtual time and the strictness rules.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "src/machine/machine.h"
#include "vpc/common/bus.h"
#include "vpc/cpu/emulated_processor.h"
#include "vpc/cpu/processor_board.h"
#include "vpc/devices/cmos_clock.h"
#include "vpc/devices/key_script_feeder.h"
#include "vpc/devices/ports.h"
#include "vpc/devices/serial_printer.h"
#include "vpc/devices/slave_pic.h"
#include "vpc/devices/speaker.h"
#include "vpc/devices/system_control.h"
#include "vpc/firmware/keyboard_buffer.h"
#include "vpc/firmware/residents.h"
#include "vpc/firmware/video_bios.h"
#include "vpc/memory/expanded_memory_manager.h"
#include "vpc/memory/extended_memory.h"
#include "vpc/memory/memory_map.h"
#include "vpc/processor/cpu_timing.h"
#include "vpc/processor/processor_registers.h"
#include "vpc/virtual_pc.h"

namespace vpc {

// Where things lie in the program image (offsets from its code segment).
// The image is the 65,535 bytes a copy moves: PSP, code, data, stack.
struct ImageLayout {
    static constexpr uint16_t kCodeStart = 0x0100;  // after the program segment prefix
    static constexpr uint16_t kCodeEnd = 0x6000;
    static constexpr uint16_t kDataStart = 0x6000;
    static constexpr uint16_t kMoveDescriptorTable = 0x6000;  // 48 bytes
    static constexpr uint16_t kStackStart = 0xF000;
    static constexpr uint32_t kImageBytes = 0xFFFF;
    static constexpr uint16_t kStackPointer = 0xFF80;    // SS = CS; frames above it are in use
    static constexpr uint16_t kProbe = 0x0200;           // STD; MOV CX,3; MOV DI,..; MOV AL,90h; REP STOSB
    static constexpr uint16_t kProbeQueued = 0x020B;     // byte 1 after the store
    static constexpr uint8_t kProbeIncrement = 0x41;     // INC CX, the probe's byte 5
    static constexpr uint16_t kRelocationJump = 0x0300;  // REP MOVSB; JMP FAR
    // The loaded bytes the start-up check covers, and its check words: as
    // MEMSIFT.COM's link has them, so that both modes see the same faults.
    static const uint16_t kCheckStart, kCheckEnd, kCheckTable;
    // The end of the code the check and its repair run, which a damaged
    // word there is reported by, never repaired.
    static const uint16_t kRepairEnd;
    // The uninitialised data: from the end of the check words to kDataEnd.
    static uint16_t dataStart();
    static const uint16_t kDataEnd;
};

class VirtualPcImpl final : public Bus, public ProcessorBoard, private MemoryMap::Listener {
public:
    explicit VirtualPcImpl(const MachineConfig& config);
    ~VirtualPcImpl() override;

    // The machine behind src/machine during run(); inline, as every
    // platform operation asks for it.
    static VirtualPcImpl* current() { return current_; }

    RunResult run(int (*entry)(int16_t, const char* const*), const std::vector<std::string>& words);
    // The same for a COM program run on the emulated processor: DOS loads it
    // at the program segment with the words (after the first) as its tail.
    RunResult runCom(const std::vector<uint8_t>& program, const std::vector<std::string>& words);
    // The machine started from a floppy image (bootFloppy): the firmware
    // reads its boot sector to 0000:7C00 and the processor runs from there.
    RunResult runBoot(const std::vector<uint8_t>& floppy);
    const std::vector<uint8_t>& floppy() const override { return floppy_; }

    // For the emulated processor (CPU mode): see ProcessorBoard. A service
    // this machine does not model ends the run as a crash; a hardware
    // interrupt the processor takes is checked as the native mode checks it.
    void serveInterrupt(uint8_t vector, ProcessorRegisters& registers) override;
    void setProcessorInterrupts(bool enabled) override {
        if (enabled != interruptsEnabled_) {
            interruptsEnabled_ = enabled;
            scheduleEvents();
        }
    }
    uint64_t nextEventCycle() const override { return nextEventCycle_; }
    ExpandedMemoryManager& expandedBoard() override { return expanded_; }
    const Residents& residents() const override { return residents_; }
    void setInterruptsToProcessor(bool toProcessor) override;
    bool takeHardwareInterrupt(uint8_t& vector) override;
    bool serveEntry(const Entry& entry, ProcessorRegisters& registers) override;

    // Set-up, from VirtualPc.
    void addFault(const Fault& fault);
    void setKeyScript(std::vector<ScriptKey> keys);
    void setTraceSink(TraceSink sink) { sink_ = std::move(sink); }
    void setFrontend(Frontend* frontend) {
        frontend_ = frontend;
        nextPollCycle_ = cycles_ + pollCycles_;
        scheduleEvents();
    }
    bool attachPort(int index, const std::string& path, std::string& error);
    bool setWavOutput(const std::string& path, std::string& error);
    int wavError() const { return speaker_.wavError(); }
    void pressKey(Key key);
    Screen screen() const { return video_.screen(); }

    // Bus.
    uint8_t read8(uint32_t linear) override { return memory_.read8(linear & kAddressMask); }
    void write8(uint32_t linear, uint8_t value) override { memory_.write8(linear & kAddressMask, value); }
    void chargeCycles(uint64_t cycles) override { charge(cycles); }
    uint8_t* directBytes(uint32_t linear, uint32_t bytes, bool forWrite) override {
        return memory_.directBytes(linear, bytes, forWrite);
    }
    uint64_t ticks() const override;
    double virtualSeconds() const override;
    void latchParity() override;
    void trace(TraceEvent event) override;
    [[noreturn]] void crash(const std::string& reason) override;

    // The platform operations of src/machine.
    ::FarPointer dosGetVector(uint8_t vector);
    [[noreturn]] void dosExit(uint8_t code);
    void biosSetVideoMode(uint8_t mode);
    void biosSetCursorShape(uint16_t shape);
    void biosSetCursorPosition(uint8_t page, uint8_t row, uint8_t column);
    ::CursorState biosReadCursor(uint8_t page);
    void biosSelectDisplayPage(uint8_t page);
    void biosBlankWindow(uint8_t attribute, uint8_t top, uint8_t left, uint8_t bottom, uint8_t right);
    void biosTeletype(uint8_t character, uint8_t page, uint8_t colour);
    ::VideoState biosGetVideoState();
    ::KeyPress biosReadKey();
    ::KeyStatus biosKeyStatus();
    uint8_t biosSerialSend(uint8_t unit, uint8_t character);
    uint8_t biosPrinterSend(uint8_t unit, uint8_t character);
    uint32_t biosTickCount();
    ::ClockTime biosReadRealTimeClock();
    void biosSetTickCount(uint32_t ticks);
    ::ExtendedSize biosExtendedMemorySize();
    uint8_t biosMoveBlock(uint16_t wordCount, ::FarPointer table);
    ExpandedMemoryManager* manager();  // null: the call goes nowhere (status = function)
    uint8_t peekByte(uint16_t segment, uint16_t offset) {
        charge(timing_.cycles(Op::peekByte));
        return memory_.read8(linearOf(segment, offset));
    }
    uint16_t peekWord(uint16_t segment, uint16_t offset) {
        charge(peekWordCycles_);
        return memory_.read16(segment, offset);
    }
    void pokeByte(uint16_t segment, uint16_t offset, uint8_t value) {
        charge(timing_.cycles(Op::pokeByte));
        memory_.write8(linearOf(segment, offset), value);
    }
    void pokeWord(uint16_t segment, uint16_t offset, uint16_t value) {
        charge(pokeWordCycles_);
        memory_.write16(segment, offset, value);
    }
    uint16_t fillPattern(const ::PatternSpan& span);
    bool marchStep(const ::MarchSpan& span, ::WordMismatch* first);
    ::PatternComparison comparePattern(const ::PatternSpan& span);
    // Every memory access the checked way, word by word (tests, benchmarks).
    void forceCheckedPath() { memory_.forceCheckedPath(); }
    void emulateEveryInstruction() { everyInstructionEmulated_ = true; }
    bool everyInstructionEmulated() const override { return everyInstructionEmulated_; }
    // Tests: the native runs of the program's loops checked against the emulator.
    void checkNativeLoops(NativeLoopCheck* check) { loopCheck_ = check; }
    std::function<void()> keepMoment() override;
    ::FarPointer programBlockAddress(::ProgramBlock block) const;
    uint8_t inPort(uint16_t port) override;
    void outPort(uint16_t port, uint8_t value) override;
    void disableInterrupts();
    void enableInterrupts();
    uint16_t currentCodeSegment() const { return codeSegment_; }
    ::StackPosition currentStack() const { return {codeSegment_, ImageLayout::kStackPointer}; }
    uint16_t runPrefetchProbe();
    void copyImageAndContinue(uint16_t targetSegment);
    ::ImageCheckBlock loadedImageCheck();
    void checkOwnData(::ImageCheckBlock& result);
    [[noreturn]] void jumpToResetEntry() override;
    void spendInstructions(::InstructionMix mix, uint16_t count);
    void noteFailureReport(const ::FailureNote& note);
    void noteUsageShown(uint16_t refusedEntry) {
        usageShown_ = true;
        refusedEntry_ = refusedEntry;
    }
    void noteSettings(uint16_t chipSizeK, uint16_t boardChoice, bool continueOnError);
    void noteSection(const ::SectionNote& note);

    // Calls an interrupt as the program's INT instruction would: follows the
    // vector, runs resident handlers, checks what it reaches. The service is
    // the firmware's or DOS's or the manager's; crashes otherwise.
    Service callInterrupt(uint8_t vector);
    // The same, checked: true when the vector leads to the wanted service,
    // false when to none; anything else (or none, with unreachable given)
    // ends the run as a crash.
    bool enter(uint8_t vector, Service wanted, const char* unreachable = nullptr);

    // For the virtual PC's own tests.
    MemoryMap& memory() override { return memory_; }
    const CpuTiming& timing() const override { return timing_; }
    uint64_t cycles() const override { return cycles_; }
    double cyclesPerTick() const { return cyclesPerTick_; }
    bool interruptsEnabled() const { return interruptsEnabled_; }
    bool nmiMasked() const { return system_.nmiMasked(); }
    bool parityLatched() const { return system_.parityLatched(); }
    bool ioCheckLatched() const { return system_.channelLatched(); }
    uint32_t clockSeconds() const;  // the real-time clock: seconds since midnight
    const SlavePic& slavePic() const { return slavePic_; }
    const MachineConfig& config() const { return config_; }
    const Speaker& speaker() const { return speaker_; }  // for a front end playing it live
    const SerialPrinterPorts& serialPrinter() const { return serialPrinter_; }
    void charge(uint64_t cycles) override {
        cycles_ += cycles;
        if (cycles_ >= nextEventCycle_)
            serviceEvents();
    }

private:
    void parityError(uint32_t linear) override;
    void guardedWrite(uint32_t linear) override;
    double machineSeconds() const override { return virtualSeconds(); }

    bool serveVideo(ProcessorRegisters& r);
    bool serveTimeOfDay(ProcessorRegisters& r);
    bool serveSystem(ProcessorRegisters& r);
    bool serveManager(ProcessorRegisters& r);
    bool serveDos(ProcessorRegisters& r);
    bool serveNote(ProcessorRegisters& r);
    std::vector<uint8_t> prefixedImage() const;
    void writePrefix(uint8_t* image) const;
    uint32_t loadCom(const std::vector<uint8_t>& program, const std::vector<std::string>& words);
    RunResult finishRun(RunResult result);
    void powerOnTest();
    static constexpr uint32_t kHungAfterUnansweredCalls = 1000000;
    uint32_t unansweredCalls_ = 0;  // calls in a row of unansweredVector_ that reached no service
    uint8_t unansweredVector_ = 0;
    // A run on the emulated processor: body until its RunStop, then the end.
    template <typename Body>
    RunResult runStopping(Body body);
    void powerOn();
    void loadImage();
    void guardImage();
    void wirePorts();
    [[noreturn]] void stop(RunResult result);
    void serviceEvents();
    void armLateFaults();
    void scheduleEvents();
    void deliverTimer();
    void serveTimerTick();
    void deliverKey(Key key, int tag);
    void serveKeyboardInterrupt();
    int keysHeld() const;  // in the buffer or on the way there
    // One turn of the firmware's wait for a key: true with the key.
    bool awaitKey(::KeyPress& key);
    // Of wanted cycles of waiting, what may pass before the processor must
    // take an interrupt (all of them in the native mode).
    uint64_t cyclesBeforeInterrupt(uint64_t wanted) const;
    void passIdle();
    bool reaches(uint8_t vector, Service reached, Service wanted, const char* unreachable = nullptr);
    void typeDueKeys();
    void keyTaken(int tag);
    void armTypeAhead();
    void pollFrontend(bool waitingForKey);
    void traceEnd(const RunResult& result);
    uint64_t cyclesForTicks(double ticks) const;
    uint32_t wordsBeforeNextEvent(uint32_t cyclesPerWord) const;

    MachineConfig config_;
    CpuTiming timing_;
    uint32_t peekWordCycles_, pokeWordCycles_;
    MemoryMap memory_;
    Residents residents_;
    VideoBios video_;
    KeyboardBuffer keyboard_;
    PortTable ports_;
    Speaker speaker_;
    SerialPrinterPorts serialPrinter_;
    ExtendedMemory extended_;
    ExpandedMemoryManager expanded_;
    CmosClock cmos_;
    SystemControl system_;
    SlavePic slavePic_;
    bool managerInstalled_;
    TraceSink sink_;
    Frontend* frontend_ = nullptr;

    // Processor.
    uint16_t codeSegment_;
    bool interruptsEnabled_ = true;

    // Time.
    uint64_t cycles_ = 0;
    double cyclesPerTick_;
    uint64_t ticksElapsed_ = 0;  // PIT ticks that have fallen due
    // Faults that appear late, by the tick they appear at (--fault SPEC@TIME).
    struct LateFault {
        uint64_t tick;
        int index;  // in the order the faults were added
        FaultKind kind;
    };
    std::vector<LateFault> lateFaults_;
    int faultsAdded_ = 0;
    uint64_t nextTickCycle_ = 0;
    bool timerPending_ = false;
    uint64_t pollCycles_;
    uint64_t nextPollCycle_;
    uint64_t nextEventCycle_ = 0;
    bool inService_ = false;
    bool interruptsToProcessor_ = false;
    const Entry* reachedEntry_ = nullptr;  // CPU mode: the entry the processor's code reached

    // Keys.
    KeyScriptFeeder feeder_;
    std::vector<Key> liveKeys_;  // pressKey while interrupts were disabled
    struct TaggedKey {
        Key key;
        int tag;
    };
    std::deque<TaggedKey> keysForProcessor_;  // CPU mode: raised, waiting for the processor
    std::optional<TaggedKey> keyAtPort_;      // taken by the processor, for the INT 09h entry
    uint64_t idleOwed_ = 0;                   // a front end's wait not yet passed in virtual time

    bool usageShown_ = false;
    uint16_t refusedEntry_ = 0;
    int32_t notedChipSizeK_ = -1, notedBoardChoice_ = -1, notedContinue_ = -1;  // the settings last traced
    bool running_ = false;
    std::vector<uint8_t> floppy_;  // the image a boot started from
    bool everyInstructionEmulated_ = false;
    NativeLoopCheck* loopCheck_ = nullptr;
    static inline VirtualPcImpl* current_ = nullptr;
    bool serveDisk(ProcessorRegisters& r);
    std::vector<std::string> words_;
};

}  // namespace vpc
