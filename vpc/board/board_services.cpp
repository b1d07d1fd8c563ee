// The firmware, DOS and manager calls of src/machine, each through its checked entry.
#include <algorithm>
#include <cmath>

#include "vpc/board/virtual_pc_impl.h"
#include "vpc/common/hex_text.h"
#include "vpc/firmware/bios_data.h"

namespace vpc {

namespace {

constexpr double kIdleSliceSeconds = 0.001;    // a front end's wait for a key advances at least this much
constexpr double kMaxIdleSliceSeconds = 0.25;  // and at most this much, so one long stall is no leap

}  // namespace

// ---------------------------------------------------------------- DOS

::FarPointer VirtualPcImpl::dosGetVector(uint8_t vector) {
    enter(0x21, Service::dos, "INT 21h does not reach DOS");
    charge(timing_.cycles(Op::dosCall));
    return residents_.vector(vector);
}

void VirtualPcImpl::dosExit(uint8_t code) {
    enter(0x21, Service::dos, "INT 21h does not reach DOS");
    stop(RunResult{usageShown_ ? RunEnd::usage : RunEnd::exit, code, {}, 0, refusedEntry_});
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

::CursorState VirtualPcImpl::biosReadCursor(uint8_t page) {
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

::VideoState VirtualPcImpl::biosGetVideoState() {
    if (!enter(0x10, Service::video))
        return {};
    charge(timing_.cycles(Op::videoCall));
    return video_.state();
}

// ---------------------------------------------------------------- BIOS keyboard, serial, printer, timer

::KeyPress VirtualPcImpl::biosReadKey() {
    if (!enter(0x16, Service::keyboardService))
        return {};
    charge(timing_.cycles(Op::keyRead));
    // The firmware waits with interrupts enabled and gives the caller's flag back.
    bool callerInterrupts = interruptsEnabled_;
    ::KeyPress key;
    while (!awaitKey(key)) {
    }
    if (!callerInterrupts) {
        interruptsEnabled_ = false;
        scheduleEvents();
    }
    return key;
}

bool VirtualPcImpl::awaitKey(::KeyPress& key) {
    Key k;
    int tag = -1;
    if (keyboard_.pop(k, tag)) {
        keyTaken(tag);
        key = ::KeyPress{k.scanCode, k.character};
        return true;
    }
    if (!interruptsEnabled_) {
        interruptsEnabled_ = true;
        scheduleEvents();
        charge(timing_.cycles(Op::sti));
        return false;
    }
    if (!liveKeys_.empty() || !keysForProcessor_.empty()) {
        charge(timing_.cycles(Op::keyRead));
        return false;
    }
    if (idleOwed_ > 0) {
        passIdle();
        return false;
    }
    if (!feeder_.empty()) {
        if (feeder_.nextIsPlain()) {
            int tag = 0;
            const ScriptKey key = feeder_.take(tag);
            deliverKey(key.key, tag);
        } else if (feeder_.armed()) {
            uint64_t wait = feeder_.due() > cycles_ ? feeder_.due() - cycles_ : 0;
            charge(cyclesBeforeInterrupt(std::max<uint64_t>(wait, timing_.cycles(Op::keyRead))));
        } else {
            armTypeAhead();
        }
        return false;
    }
    if (frontend_) {
        pollFrontend(true);
        // A front end may step aside while it is asked.
        if (!frontend_)
            return false;
        const double idle = std::clamp(frontend_->idleSeconds(), kIdleSliceSeconds, kMaxIdleSliceSeconds);
        idleOwed_ = uint64_t(std::max(1.0, config_.clockMHz * 1e6 * idle));
        passIdle();
        return false;
    }
    stop(RunResult{RunEnd::keysUsedUp, 0, {}, 0});
}

// What is owed of a front end's wait passes, up to the next interrupt the
// processor must take.
void VirtualPcImpl::passIdle() {
    const uint64_t now = cyclesBeforeInterrupt(idleOwed_);
    idleOwed_ -= now;
    charge(now);
}

::KeyStatus VirtualPcImpl::biosKeyStatus() {
    if (!enter(0x16, Service::keyboardService))
        return {};
    charge(timing_.cycles(Op::keyRead));
    Key k;
    if (!keyboard_.peek(k))
        return ::KeyStatus{false, {0, 0}};
    return ::KeyStatus{true, {k.scanCode, k.character}};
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

::ClockTime VirtualPcImpl::biosReadRealTimeClock() {
    if (!enter(0x1A, Service::timeOfDay))
        return {};
    charge(timing_.cycles(Op::tickRead));
    if (!config_.atFirmware)
        return ::ClockTime{false, 0, 0, 0};
    CmosClock::Time t = CmosClock::timeOf(clockSeconds());
    return ::ClockTime{true, t.hoursBcd, t.minutesBcd, t.secondsBcd};
}

// The clock runs from midnight at power-on, like the tick count, and keeps
// running whatever the interrupt flag is.
uint32_t VirtualPcImpl::clockSeconds() const {
    return uint32_t(uint64_t(virtualSeconds()) % 86400);
}

// ---------------------------------------------------------------- BIOS extended memory

::ExtendedSize VirtualPcImpl::biosExtendedMemorySize() {
    if (!enter(0x15, Service::system))
        return {false, 0x8800};
    charge(timing_.cycles(Op::systemCall));
    // The PC and XT firmware answer an unknown function with CF set, AH=86h.
    if (!config_.atFirmware)
        return {false, 0x8600};
    return {true, extended_.sizeK()};
}

uint8_t VirtualPcImpl::biosMoveBlock(uint16_t wordCount, ::FarPointer table) {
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

}  // namespace vpc
