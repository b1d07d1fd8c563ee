#include "vpc/virtual_pc.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include "vpc/bios_data.h"
#include "vpc/run_stop.h"
#include "vpc/virtual_pc_impl.h"

namespace vpc {

namespace {

VirtualPcImpl* currentMachine = nullptr;

constexpr double kPollSeconds = 0.005;          // how often a front end hears from a running machine
constexpr double kIdleSliceSeconds = 0.001;     // a front end's wait for a key advances at least this much
constexpr double kMaxIdleSliceSeconds = 0.25;   // and at most this much, so one long stall is no leap
constexpr uint8_t kKeyInstruction = 0x41;       // INC CX, the probe's byte 5
constexpr uint32_t kModelByteLinear = 0xFFFFE;  // F000:FFFEh

std::string hex(unsigned value, int digits) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%0*X", digits, value);
    return buf;
}

std::string segOff(uint16_t segment, uint16_t offset) {
    return hex(segment, 4) + ":" + hex(offset, 4);
}

// The byte stream the loader puts where the program's code stands.
std::vector<uint8_t> standInBytes(uint32_t seed, size_t count) {
    std::vector<uint8_t> out(count);
    for (auto& b : out) {
        seed = seed * 1664525u + 1013904223u;
        b = uint8_t(seed >> 24);
    }
    return out;
}

struct ServiceGuard {
    bool& flag;
    explicit ServiceGuard(bool& f) : flag(f) { flag = true; }
    ~ServiceGuard() { flag = false; }
};

}  // namespace

// ---------------------------------------------------------------- construction

VirtualPcImpl::VirtualPcImpl(const MachineConfig& config)
    : config_(config),
      timing_(config.cpu),
      peekWordCycles_(timing_.cycles(Op::peekWord)),
      pokeWordCycles_(timing_.cycles(Op::pokeWord)),
      memory_(config_, *this),
      residents_(config_, memory_),
      video_(memory_,
             [this] {
                 trace(TraceEvent{ticks(), "bell", {}});
                 if (frontend_)
                     frontend_->ringBell();
             }),
      keyboard_(memory_),
      ports_([this](uint16_t port) {
          trace(TraceEvent{ticks(), "port-unhandled", {{"port", TraceValue{int64_t(port)}}}});
      }),
      speaker_(*this),
      serialPrinter_(*this, config.clockMHz),
      extended_(*this, config_),
      expanded_(*this, config_),
      cmos_(config.biosK, config.atFirmware ? config.extendedK : 0),
      system_(config.atFirmware, config.parity, config.atPort62,
              SystemControl::Wiring{[this](uint8_t v) { speaker_.writeGate(v); },
                                    [this] { return virtualSeconds(); },
                                    [this](bool masked) {
                                        trace(TraceEvent{ticks(), "nmi", {{"masked", TraceValue{masked}}}});
                                    },
                                    [this](const std::string& what) {
                                        crash("parity check: " + what +
                                              " raised the NMI and the firmware halted (PARITY CHECK " +
                                              (what.find("channel") != std::string::npos ? "2" : "1") + ")");
                                    }}),
      managerInstalled_(config.emsPages > 0 || config.emsReportsZeroPages),
      codeSegment_(config.loadSegment) {
    double hz = config_.clockMHz * 1e6;
    cyclesPerTick_ = hz * kPitTickDivisor / kPitInputHz;
    pollCycles_ = uint64_t(std::max(1.0, hz * kPollSeconds));
    nextPollCycle_ = pollCycles_;
    nextTickCycle_ = uint64_t(std::ceil(cyclesPerTick_));
    if (managerInstalled_)
        memory_.attachFrame(&expanded_);
    powerOn();
    loadImage();
    wirePorts();
    scheduleEvents();
}

VirtualPcImpl::~VirtualPcImpl() {
    if (currentMachine == this)
        currentMachine = nullptr;
}

VirtualPcImpl* VirtualPcImpl::current() {
    return currentMachine;
}

void VirtualPcImpl::powerOn() {
    auto putWord = [&](uint32_t linear, uint16_t v) {
        memory_.load(linear, uint8_t(v));
        memory_.load(linear + 1, uint8_t(v >> 8));
    };
    for (uint32_t a = kBiosDataLinear; a < kBiosDataLinear + 0x100; ++a)
        memory_.load(a, 0);
    const uint16_t serial[2] = {0x3F8, 0x2F8}, printer[2] = {0x378, 0x278};
    for (int i = 0; i < 2; ++i) {
        putWord(VPC_BDA(serialPorts) + uint32_t(i) * 2, serial[i]);
        putWord(VPC_BDA(printerPorts) + uint32_t(i) * 2, i < config_.printers ? printer[i] : 0);
    }
    // Equipment (IBM technical reference): bits 15-14 printers, 11-9 serial
    // ports, 5-4 the initial video mode.
    uint16_t videoBits = config_.videoMode == 7 ? 0x30 : 0x20;
    uint16_t printerBits = uint16_t(std::min<unsigned>(config_.printers, 3) << 14);
    putWord(VPC_BDA(equipment), uint16_t(printerBits | 0x0400 | videoBits));
    // The model byte at F000:FFFEh tells programs which machine this is.
    memory_.load(kModelByteLinear, modelByteOf(config_));
    putWord(VPC_BDA(memorySizeK), config_.biosK);
    keyboard_.reset();
    video_.setMode(config_.videoMode);
    video_.selectPage(config_.videoPage);
}

void VirtualPcImpl::loadImage() {
    uint16_t cs = codeSegment_;
    auto put = [&](uint16_t offset, uint8_t v) { memory_.load(linearOf(cs, offset), v); };
    for (uint32_t i = 0; i < ImageLayout::kImageBytes; ++i)
        put(uint16_t(i), 0);
    // Program segment prefix: INT 20h, then the segment past the program's memory.
    put(0, 0xCD);
    put(1, 0x20);
    uint16_t top = uint16_t(config_.biosK * 64);
    put(2, uint8_t(top));
    put(3, uint8_t(top >> 8));
    std::vector<uint8_t> code = standInBytes(0x434C, ImageLayout::kCodeEnd - ImageLayout::kCodeStart);
    for (size_t i = 0; i < code.size(); ++i)
        put(uint16_t(ImageLayout::kCodeStart + i), code[i]);
    // The prefetch probe: STD; MOV CX,3; MOV DI,byte 6; MOV AL,90h; REP STOSB;
    // NOP x4; INC CX; NOP; CLD; RET.
    uint16_t byte6 = uint16_t(ImageLayout::kProbeQueued + 5);
    const uint8_t probe[] = {0xFD, 0xB9, 0x03, 0x00, 0xBF, uint8_t(byte6), uint8_t(byte6 >> 8), 0xB0, 0x90,
                             0xF3, 0xAA, 0x90, 0x90, 0x90, 0x90,           kKeyInstruction,     0x90, 0xFC,
                             0xC3};
    static_assert(ImageLayout::kProbe + 11 == ImageLayout::kProbeQueued);
    for (size_t i = 0; i < sizeof probe; ++i)
        put(uint16_t(ImageLayout::kProbe + i), probe[i]);
    // The relocation: REP MOVSB, then JMP FAR to the same offset in the copy.
    uint16_t next = uint16_t(ImageLayout::kRelocationJump + 7);
    const uint8_t jump[] = {0xF3, 0xA4, 0xEA, uint8_t(next), uint8_t(next >> 8), 0x00, 0x00, 0xFB, 0xC3};
    for (size_t i = 0; i < sizeof jump; ++i)
        put(uint16_t(ImageLayout::kRelocationJump + i), jump[i]);
    std::vector<uint8_t> stack = standInBytes(0x5353, ImageLayout::kImageBytes - ImageLayout::kStackStart);
    for (size_t i = 0; i < stack.size(); ++i)
        put(uint16_t(ImageLayout::kStackStart + i), stack[i]);
    guardImage();
}

void VirtualPcImpl::guardImage() {
    memory_.setGuards(linearOf(codeSegment_, ImageLayout::kCodeStart),
                      ImageLayout::kCodeEnd - ImageLayout::kCodeStart,
                      linearOf(codeSegment_, ImageLayout::kStackStart),
                      ImageLayout::kImageBytes - ImageLayout::kStackStart);
}

void VirtualPcImpl::wirePorts() {
    ports_.claim(0x42, PortHandler{{}, [this](uint8_t v) { speaker_.writeCounter(v); }});
    ports_.claim(0x43, PortHandler{{}, [this](uint8_t v) { speaker_.writeControl(v); }});
    system_.claimPorts(ports_);
    if (config_.atFirmware) {
        cmos_.claimPorts(
            ports_, [this](bool masked) { system_.setNmiMasked(masked); }, [this] { return clockSeconds(); });
        slavePic_.claimPorts(ports_, [this](SlavePic::Command c) {
            trace(TraceEvent{ticks(),
                             "pic",
                             {{"port", TraceValue{int64_t(0xA0)}},
                              {"command", TraceValue{std::string(SlavePic::name(c))}}}});
        });
    }
}

// ---------------------------------------------------------------- set-up

void VirtualPcImpl::addFault(const Fault& fault) {
    switch (fault.kind) {
        case FaultKind::base:
        case FaultKind::parityBase:
            memory_.addFault(fault);
            break;
        case FaultKind::extended:
        case FaultKind::parityExtended:
        case FaultKind::moveStatus:
            extended_.addFault(fault);
            break;
        case FaultKind::expanded:
        case FaultKind::parityExpanded:
        case FaultKind::emmStatus:
            expanded_.addFault(fault);
            break;
        case FaultKind::latchParity:
            system_.setLatch(false);
            break;
        case FaultKind::latchIoCheck:
            system_.setLatch(true);
            break;
    }
}

void VirtualPcImpl::setKeyScript(std::vector<ScriptKey> keys) {
    feeder_.setScript(std::move(keys));
    if (feeder_.nextIsTypedAhead())
        armTypeAhead();
}

bool VirtualPcImpl::attachPort(int index, const std::string& path, std::string& error) {
    return serialPrinter_.attach(index, path, error);
}

bool VirtualPcImpl::setWavOutput(const std::string& path, std::string& error) {
    return speaker_.setWavOutput(path, error);
}

// ---------------------------------------------------------------- running

RunResult VirtualPcImpl::run(int (*entry)(int16_t, const char* const*),
                             const std::vector<std::string>& words) {
    VirtualPcImpl* previous = currentMachine;
    currentMachine = this;
    running_ = true;
    words_ = words;
    std::vector<const char*> argv;
    for (const std::string& w : words_)
        argv.push_back(w.c_str());
    argv.push_back(nullptr);
    RunResult result;
    try {
        // A return from the entry is the host's convention for the end of a
        // piece of the program, not an INT 21h: DOS is not asked.
        int code = entry(int16_t(words_.size()), argv.data());
        result = RunResult{usageShown_ ? RunEnd::usage : RunEnd::exit, code & 0xFF, {}, 0};
    } catch (const RunStop& stop) {
        result = stop.result;
    }
    running_ = false;
    currentMachine = previous;
    traceEnd(result);
    speaker_.finish();
    return result;
}

void VirtualPcImpl::stop(RunResult result) {
    throw RunStop{std::move(result)};
}

void VirtualPcImpl::crash(const std::string& reason) {
    stop(RunResult{RunEnd::crash, 0, reason, 0});
}

void VirtualPcImpl::traceEnd(const RunResult& r) {
    TraceEvent e{ticks(), "end", {}};
    const char* how = "exit";
    switch (r.how) {
        case RunEnd::exit:
            how = "exit";
            break;
        case RunEnd::usage:
            how = "usage";
            break;
        case RunEnd::reboot:
            how = "reboot";
            break;
        case RunEnd::keysUsedUp:
            how = "keys-used-up";
            break;
        case RunEnd::hostStop:
            how = "host-stop";
            break;
        case RunEnd::crash:
            how = "crash";
            break;
    }
    e.fields.emplace_back("how", TraceValue{std::string(how)});
    if (r.how == RunEnd::exit || r.how == RunEnd::usage)
        e.fields.emplace_back("code", TraceValue{int64_t(r.exitCode)});
    if (r.how == RunEnd::crash)
        e.fields.emplace_back("reason", TraceValue{r.reason});
    if (r.how == RunEnd::reboot)
        e.fields.emplace_back("reset-flag", TraceValue{int64_t(r.resetFlag)});
    trace(std::move(e));
}

void VirtualPcImpl::trace(TraceEvent event) {
    if (sink_)
        sink_(event);
}

// ---------------------------------------------------------------- time

uint64_t VirtualPcImpl::ticks() const {
    return ticksElapsed_;
}

double VirtualPcImpl::virtualSeconds() const {
    return double(cycles_) / (config_.clockMHz * 1e6);
}

uint64_t VirtualPcImpl::cyclesForTicks(double ticks) const {
    return uint64_t(std::ceil(ticks * cyclesPerTick_));
}

void VirtualPcImpl::scheduleEvents() {
    uint64_t next = nextTickCycle_;
    if (frontend_)
        next = std::min(next, nextPollCycle_);
    if (interruptsEnabled_) {
        if (timerPending_ || !liveKeys_.empty())
            next = cycles_;
        if (feeder_.armed() && keyboard_.count() < KeyboardBuffer::kCapacity)
            next = std::min(next, feeder_.due());
    }
    nextEventCycle_ = next;
}

void VirtualPcImpl::serviceEvents() {
    if (inService_)
        return;  // a handler's own time only accumulates
    {
        ServiceGuard guard(inService_);
        for (;;) {
            bool progressed = false;
            if (cycles_ >= nextTickCycle_) {
                ++ticksElapsed_;
                nextTickCycle_ = uint64_t(std::ceil(double(ticksElapsed_ + 1) * cyclesPerTick_));
                timerPending_ = true;  // a second tick while one waits is lost
                progressed = true;
            }
            if (interruptsEnabled_) {
                if (timerPending_) {
                    timerPending_ = false;
                    deliverTimer();
                    progressed = true;
                }
                while (!liveKeys_.empty()) {
                    Key k = liveKeys_.front();
                    liveKeys_.erase(liveKeys_.begin());
                    deliverKey(k, -1);
                    progressed = true;
                }
                if (feeder_.armed() && cycles_ >= feeder_.due() &&
                    keyboard_.count() < KeyboardBuffer::kCapacity) {
                    typeDueKeys();
                    progressed = true;
                }
            }
            if (frontend_ && cycles_ >= nextPollCycle_) {
                nextPollCycle_ = cycles_ + pollCycles_;
                pollFrontend(false);
                progressed = true;
            }
            if (!progressed)
                break;
        }
    }
    scheduleEvents();
}

void VirtualPcImpl::pollFrontend(bool waitingForKey) {
    if (frontend_ && !frontend_->poll(waitingForKey))
        stop(RunResult{RunEnd::hostStop, 0, {}, 0});
}

void VirtualPcImpl::deliverTimer() {
    if (!enter(0x08, Service::timer))
        return;
    charge(timing_.cycles(Op::timerService));
    uint32_t t = 0;
    for (int i = 0; i < 4; ++i)
        t |= uint32_t(memory_.raw(VPC_BDA(timerTicks) + uint32_t(i))) << (8 * i);
    if (++t >= kTicksPerDay) {
        t = 0;
        memory_.load(VPC_BDA(timerOverflow), 1);
    }
    for (int i = 0; i < 4; ++i)
        memory_.load(VPC_BDA(timerTicks) + uint32_t(i), uint8_t(t >> (8 * i)));
}

// ---------------------------------------------------------------- interrupts and keys

// Every firmware, DOS and manager call: the vector must lead to the entry
// of that service (through any resident handlers). Absent: false; another
// service's entry: a crash.
bool VirtualPcImpl::enter(uint8_t vector, Service wanted, const char* unreachable) {
    const Service s = callInterrupt(vector);
    if (s == wanted)
        return true;
    if (unreachable)
        crash(unreachable);
    if (s == Service::none)
        return false;
    crash("INT " + hex(vector, 2) + "h reached a firmware entry of another interrupt");
}

Service VirtualPcImpl::callInterrupt(uint8_t vector) {
    charge(timing_.cycles(Op::interrupt));
    Residents::Resolution r = residents_.resolve(vector);
    if (!r.entry)
        crash(r.failure);
    if (r.residentHops)
        charge(uint64_t(r.residentHops) * timing_.cycles(Op::residentHandler));
    return r.entry->service;
}

void VirtualPcImpl::deliverKey(Key key, int tag) {
    if (!enter(0x09, Service::keyboard))
        return;
    charge(timing_.cycles(Op::keyboardService));
    keyboard_.push(key, tag);  // a full buffer loses the key, as the firmware's beep says
}

void VirtualPcImpl::armTypeAhead() {
    feeder_.arm(cycles_, [this](double ticks) { return cyclesForTicks(ticks); });
    scheduleEvents();
}

void VirtualPcImpl::typeDueKeys() {
    while (feeder_.armed() && cycles_ >= feeder_.due() && keyboard_.count() < KeyboardBuffer::kCapacity) {
        int tag = 0;
        const ScriptKey key = feeder_.take(tag);
        deliverKey(key.key, tag);
        feeder_.afterTypedAhead(cycles_, [this](double ticks) { return cyclesForTicks(ticks); });
    }
}

void VirtualPcImpl::keyTaken(int tag) {
    if (feeder_.groupMayStart(tag))
        armTypeAhead();
    scheduleEvents();
}

void VirtualPcImpl::pressKey(Key key) {
    liveKeys_.push_back(key);
    if (interruptsEnabled_)
        nextEventCycle_ = cycles_;
}

void VirtualPcImpl::disableInterrupts() {
    charge(timing_.cycles(Op::cli));
    interruptsEnabled_ = false;
    scheduleEvents();
}

void VirtualPcImpl::enableInterrupts() {
    interruptsEnabled_ = true;
    scheduleEvents();
    charge(timing_.cycles(Op::sti));
}

// ---------------------------------------------------------------- NMI and parity

void VirtualPcImpl::parityError(uint32_t linear) {
    system_.parityError(" at " + hex(linear, 5) + "h");
}

void VirtualPcImpl::latchParity() {
    system_.parityError("", false);
}

void VirtualPcImpl::guardedWrite(uint32_t linear) {
    uint16_t offset = uint16_t((linear - (uint32_t(codeSegment_) << 4)) & kAddressMask);
    if (offset >= ImageLayout::kStackStart)
        crash("program overwrote its own stack at " + segOff(codeSegment_, offset));
    crash("program overwrote its own running code at " + segOff(codeSegment_, offset));
}

// ---------------------------------------------------------------- DOS

machine::FarPointer VirtualPcImpl::dosGetVector(uint8_t vector) {
    enter(0x21, Service::dos, "INT 21h does not reach DOS");
    charge(timing_.cycles(Op::dosCall));
    uint32_t a = uint32_t(vector) * 4;
    uint16_t offset = uint16_t(memory_.settled(a) | (memory_.settled(a + 1) << 8));
    uint16_t segment = uint16_t(memory_.settled(a + 2) | (memory_.settled(a + 3) << 8));
    return machine::FarPointer{segment, offset};
}

void VirtualPcImpl::dosExit(uint8_t code) {
    enter(0x21, Service::dos, "INT 21h does not reach DOS");
    stop(RunResult{usageShown_ ? RunEnd::usage : RunEnd::exit, code, {}, 0});
}

// ---------------------------------------------------------------- BIOS video

void VirtualPcImpl::biosSetVideoMode(uint8_t mode) {
    if (!enter(0x10, Service::video))
        return;
    uint32_t cells = video_.setMode(mode);
    charge(timing_.cycles(Op::modeSet) + uint64_t(cells) * timing_.cycles(Op::blankCell));
    trace(TraceEvent{ticks(), "video-mode", {{"mode", TraceValue{int64_t(mode)}}}});
}

void VirtualPcImpl::biosSetCursorShape(uint16_t shape) {
    if (!enter(0x10, Service::video))
        return;
    charge(timing_.cycles(Op::videoCall));
    video_.setCursorShape(shape);
}

void VirtualPcImpl::biosSetCursorPosition(uint8_t page, uint8_t row, uint8_t column) {
    if (!enter(0x10, Service::video))
        return;
    charge(timing_.cycles(Op::videoCall));
    video_.setCursorPosition(page, row, column);
}

machine::CursorState VirtualPcImpl::biosReadCursor(uint8_t page) {
    if (!enter(0x10, Service::video))
        return {};
    charge(timing_.cycles(Op::videoCall));
    return video_.readCursor(page);
}

void VirtualPcImpl::biosSelectDisplayPage(uint8_t page) {
    if (!enter(0x10, Service::video))
        return;
    charge(timing_.cycles(Op::videoCall));
    video_.selectPage(page);
}

void VirtualPcImpl::biosBlankWindow(uint8_t attribute, uint8_t top, uint8_t left, uint8_t bottom,
                                    uint8_t right) {
    if (!enter(0x10, Service::video))
        return;
    uint32_t cells = video_.blankWindow(attribute, top, left, bottom, right);
    charge(timing_.cycles(Op::videoCall) + uint64_t(cells) * timing_.cycles(Op::blankCell));
}

void VirtualPcImpl::biosTeletype(uint8_t character, uint8_t page, uint8_t) {
    if (!enter(0x10, Service::video))
        return;
    uint32_t cells = video_.teletype(character, page);
    charge(timing_.cycles(Op::teletype) + uint64_t(cells) * timing_.cycles(Op::blankCell));
}

machine::VideoState VirtualPcImpl::biosGetVideoState() {
    if (!enter(0x10, Service::video))
        return {};
    charge(timing_.cycles(Op::videoCall));
    return video_.state();
}

// ---------------------------------------------------------------- BIOS keyboard, serial, printer, timer

machine::KeyPress VirtualPcImpl::biosReadKey() {
    if (!enter(0x16, Service::keyboardService))
        return {};
    charge(timing_.cycles(Op::keyRead));
    // The firmware waits with interrupts enabled and gives the caller's flag back.
    bool callerInterrupts = interruptsEnabled_;
    for (;;) {
        Key k;
        int tag = -1;
        if (keyboard_.pop(k, tag)) {
            keyTaken(tag);
            if (!callerInterrupts) {
                interruptsEnabled_ = false;
                scheduleEvents();
            }
            return machine::KeyPress{k.scanCode, k.character};
        }
        if (!interruptsEnabled_) {
            interruptsEnabled_ = true;
            scheduleEvents();
            charge(timing_.cycles(Op::sti));
            continue;
        }
        if (!liveKeys_.empty()) {
            charge(timing_.cycles(Op::keyRead));
            continue;
        }
        if (!feeder_.empty()) {
            if (feeder_.nextIsPlain()) {
                int tag = 0;
                const ScriptKey key = feeder_.take(tag);
                deliverKey(key.key, tag);
            } else if (feeder_.armed()) {
                uint64_t wait = feeder_.due() > cycles_ ? feeder_.due() - cycles_ : 0;
                charge(std::max<uint64_t>(wait, timing_.cycles(Op::keyRead)));
            } else {
                armTypeAhead();
            }
            continue;
        }
        if (frontend_) {
            pollFrontend(true);
            // A front end may step aside while it is asked.
            if (!frontend_)
                continue;
            const double idle = std::clamp(frontend_->idleSeconds(), kIdleSliceSeconds, kMaxIdleSliceSeconds);
            charge(uint64_t(std::max(1.0, config_.clockMHz * 1e6 * idle)));
            continue;
        }
        stop(RunResult{RunEnd::keysUsedUp, 0, {}, 0});
    }
}

machine::KeyStatus VirtualPcImpl::biosKeyStatus() {
    if (!enter(0x16, Service::keyboardService))
        return {};
    charge(timing_.cycles(Op::keyRead));
    Key k;
    if (!keyboard_.peek(k))
        return machine::KeyStatus{false, {0, 0}};
    return machine::KeyStatus{true, {k.scanCode, k.character}};
}

uint8_t VirtualPcImpl::biosSerialSend(uint8_t unit, uint8_t character) {
    if (!enter(0x14, Service::serial))
        return 0x01;  // AH left as it was
    return serialPrinter_.serialSend(unit, character);
}

uint8_t VirtualPcImpl::biosPrinterSend(uint8_t unit, uint8_t character) {
    if (!enter(0x17, Service::printer))
        return 0x00;
    return serialPrinter_.printerSend(unit, character);
}

uint32_t VirtualPcImpl::biosTickCount() {
    if (!enter(0x1A, Service::timeOfDay))
        return 0;
    charge(timing_.cycles(Op::tickRead));
    uint32_t t = 0;
    for (int i = 0; i < 4; ++i)
        t |= uint32_t(memory_.raw(VPC_BDA(timerTicks) + uint32_t(i))) << (8 * i);
    memory_.load(VPC_BDA(timerOverflow), 0);
    return t;
}

void VirtualPcImpl::biosSetTickCount(uint32_t ticks) {
    if (!enter(0x1A, Service::timeOfDay))
        return;
    charge(timing_.cycles(Op::tickRead));
    for (int i = 0; i < 4; ++i)
        memory_.load(VPC_BDA(timerTicks) + uint32_t(i), uint8_t(ticks >> (8 * i)));
    memory_.load(VPC_BDA(timerOverflow), 0);
}

machine::ClockTime VirtualPcImpl::biosReadRealTimeClock() {
    if (!enter(0x1A, Service::timeOfDay))
        return {};
    charge(timing_.cycles(Op::tickRead));
    if (!config_.atFirmware)
        return machine::ClockTime{false, 0, 0, 0};
    CmosClock::Time t = CmosClock::timeOf(clockSeconds());
    return machine::ClockTime{true, t.hoursBcd, t.minutesBcd, t.secondsBcd};
}

// The clock runs from midnight at power-on, like the tick count, and keeps
// running whatever the interrupt flag is.
uint32_t VirtualPcImpl::clockSeconds() const {
    return uint32_t(uint64_t(virtualSeconds()) % 86400);
}

// ---------------------------------------------------------------- BIOS extended memory

uint16_t VirtualPcImpl::biosExtendedMemorySize() {
    if (!enter(0x15, Service::system))
        return 0x8800;
    charge(timing_.cycles(Op::systemCall));
    // The PC and XT firmware answer an unknown function with AH=86h.
    if (!config_.atFirmware)
        return 0x8600;
    return extended_.sizeK();
}

uint8_t VirtualPcImpl::biosMoveBlock(uint16_t wordCount, machine::FarPointer table) {
    if (!enter(0x15, Service::system))
        return 0x87;
    charge(timing_.cycles(Op::systemCall));
    if (!config_.atFirmware)
        return 0x86;
    // The firmware moves with interrupts disabled and gives the caller's flag back.
    bool callerInterrupts = interruptsEnabled_;
    interruptsEnabled_ = false;
    scheduleEvents();
    uint8_t status = extended_.moveBlock(wordCount, linearOf(table.segment, table.offset));
    interruptsEnabled_ = callerInterrupts;
    scheduleEvents();
    charge(0);
    return status;
}

ExpandedMemoryManager* VirtualPcImpl::manager() {
    if (!enter(0x67, Service::manager))
        return nullptr;
    charge(timing_.cycles(Op::managerCall));
    return &expanded_;
}

// ---------------------------------------------------------------- memory, ports, processor

machine::FarPointer VirtualPcImpl::programBlockAddress(machine::ProgramBlock block) const {
    uint16_t offset = block == machine::ProgramBlock::moveDescriptorTable ? ImageLayout::kMoveDescriptorTable
                                                                          : ImageLayout::kHandleList;
    return machine::FarPointer{codeSegment_, offset};
}

uint8_t VirtualPcImpl::inPort(uint16_t port) {
    charge(timing_.cycles(Op::portIn));
    return ports_.in(port);
}

void VirtualPcImpl::outPort(uint16_t port, uint8_t value) {
    charge(timing_.cycles(Op::portOut));
    trace(TraceEvent{
        ticks(), "port", {{"port", TraceValue{int64_t(port)}}, {"value", TraceValue{int64_t(value)}}}});
    ports_.out(port, value);
}

uint16_t VirtualPcImpl::runPrefetchProbe() {
    charge(timing_.cycles(Op::prefetchProbe));
    uint32_t byte1 = linearOf(codeSegment_, ImageLayout::kProbeQueued);
    auto byte = [&](int k) { return (byte1 + uint32_t(k) - 1) & kAddressMask; };
    // A queue of five bytes or more already holds byte 5 when the store runs.
    bool queued = timing_.prefetchQueueBytes() >= 5;
    uint8_t fetched = memory_.settled(byte(5));
    for (int k : {6, 5, 4})
        memory_.load(byte(k), 0x90);
    uint8_t executed = queued ? fetched : memory_.settled(byte(5));
    return executed == kKeyInstruction ? 1 : 0;
}

void VirtualPcImpl::copyImageAndContinue(uint16_t target) {
    uint16_t source = codeSegment_;
    charge(timing_.cycles(Op::copySetup));
    std::vector<uint8_t> running(ImageLayout::kImageBytes);
    for (uint32_t i = 0; i < ImageLayout::kImageBytes; ++i)
        running[i] = memory_.settled(linearOf(source, uint16_t(i)));
    for (uint32_t i = 0; i < ImageLayout::kImageBytes; ++i) {
        uint8_t v = memory_.read8(linearOf(source, uint16_t(i)));
        memory_.write8(linearOf(target, uint16_t(i)), v);
    }
    charge(uint64_t(ImageLayout::kImageBytes) * timing_.cycles(Op::copyByte));
    // The far jump runs whatever the copy holds.
    for (uint32_t i = 0; i < ImageLayout::kImageBytes; ++i) {
        uint8_t got = memory_.settled(linearOf(target, uint16_t(i)));
        if (got != running[i]) {
            crash("continued in a damaged copy of the program at " + segOff(target, 0) + ": byte " +
                  segOff(target, uint16_t(i)) + " holds " + hex(got, 2) + "h, not " + hex(running[i], 2) +
                  "h");
        }
    }
    codeSegment_ = target;
    guardImage();
}

void VirtualPcImpl::jumpToResetEntry() {
    uint16_t flag = uint16_t(memory_.raw(VPC_BDA(resetFlag)) | (memory_.raw(VPC_BDA(resetFlag) + 1) << 8));
    stop(RunResult{RunEnd::reboot, 0, {}, flag});
}

void VirtualPcImpl::spendInstructions(machine::InstructionMix mix, uint16_t count) {
    if (mix == machine::InstructionMix::benchmarkPass)
        charge(uint64_t(count) * timing_.cycles(Op::benchmarkPass));
}

namespace {
const char* memoryName(machine::MemoryKind kind) {
    static const char* const names[machine::kMemoryKinds] = {"base", "expanded", "extended"};
    return names[static_cast<uint8_t>(kind) % machine::kMemoryKinds];
}
}  // namespace

void VirtualPcImpl::noteFailureReport(const machine::FailureNote& note) {
    static const char* const verdicts[machine::kVerdicts] = {nullptr, "parity", "other-hardware", "manager",
                                                             "block-move"};
    auto text = [](const char* s) { return s ? TraceValue{std::string(s)} : TraceValue{TraceNull{}}; };
    TraceEvent e{ticks(), "failure", {}};
    e.fields.emplace_back("kind", TraceValue{int64_t(note.kind)});
    e.fields.emplace_back("memory", TraceValue{std::string(memoryName(note.memory))});
    e.fields.emplace_back("address", text(note.address));
    e.fields.emplace_back("bank", note.bank < 0 ? TraceValue{TraceNull{}} : TraceValue{int64_t(note.bank)});
    e.fields.emplace_back("bits", text(note.bits));
    e.fields.emplace_back("found", note.hasData ? TraceValue{hex(note.found, 4)} : TraceValue{TraceNull{}});
    e.fields.emplace_back("expected",
                          note.hasData ? TraceValue{hex(note.expected, 4)} : TraceValue{TraceNull{}});
    e.fields.emplace_back("verdict", text(verdicts[static_cast<uint8_t>(note.verdict) % machine::kVerdicts]));
    e.fields.emplace_back("cycle", TraceValue{int64_t(note.cycle)});
    trace(std::move(e));
}

void VirtualPcImpl::noteSection(const machine::SectionNote& note) {
    static const char* const events[machine::kSectionEvents] = {"started", "passed", "failed", "untestable",
                                                                "cycle-complete"};
    TraceEvent e{ticks(), "section", {}};
    const auto event = static_cast<unsigned>(note.event);
    e.fields.emplace_back("result", TraceValue{std::string(events[event % machine::kSectionEvents])});
    if (note.event != machine::SectionEvent::cycleComplete)
        e.fields.emplace_back("memory", TraceValue{std::string(memoryName(note.memory))});
    e.fields.emplace_back("cycle", TraceValue{int64_t(note.cycle)});
    e.fields.emplace_back("of", TraceValue{int64_t(note.repeatCount)});
    e.fields.emplace_back("mask", TraceValue{int64_t(note.mask)});
    trace(std::move(e));
}

// ---------------------------------------------------------------- the public face

VirtualPc::VirtualPc(const MachineConfig& config) : impl_(std::make_unique<VirtualPcImpl>(config)) {}
VirtualPc::~VirtualPc() = default;

void VirtualPc::addFault(const Fault& fault) {
    impl_->addFault(fault);
}
void VirtualPc::setKeyScript(std::vector<ScriptKey> keys) {
    impl_->setKeyScript(std::move(keys));
}
void VirtualPc::setTraceSink(TraceSink sink) {
    impl_->setTraceSink(std::move(sink));
}
void VirtualPc::setFrontend(Frontend* frontend) {
    impl_->setFrontend(frontend);
}
bool VirtualPc::attachPort(int index, const std::string& path, std::string& error) {
    return impl_->attachPort(index, path, error);
}
void VirtualPc::setWavOutput(const std::string& path) {
    std::string error;
    if (!impl_->setWavOutput(path, error))
        std::fprintf(stderr, "memsift: %s\n", error.c_str());
}
RunResult VirtualPc::run(int (*entry)(int16_t, const char* const*), const std::vector<std::string>& words) {
    return impl_->run(entry, words);
}
void VirtualPc::pressKey(Key key) {
    impl_->pressKey(key);
}
Screen VirtualPc::screen() const {
    return impl_->screen();
}
uint64_t VirtualPc::ticks() const {
    return impl_->ticks();
}
bool VirtualPc::speakerSounding(double& frequencyHz) const {
    return impl_->speaker().sounding(frequencyHz);
}
double VirtualPc::virtualSeconds() const {
    return impl_->virtualSeconds();
}
VirtualPcImpl& VirtualPc::impl() {
    return *impl_;
}

}  // namespace vpc
