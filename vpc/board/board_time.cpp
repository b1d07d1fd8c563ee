// The board's clock: virtual time, the timer tick, interrupts, keys arriving.
#include <algorithm>
#include <cmath>

#include "vpc/board/virtual_pc_impl.h"
#include "vpc/common/hex_text.h"
#include "vpc/firmware/bios_data.h"

namespace vpc {

namespace {

struct ServiceGuard {
    bool& flag;
    explicit ServiceGuard(bool& f) : flag(f) { flag = true; }
    ~ServiceGuard() { flag = false; }
};

}  // namespace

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

std::function<void()> VirtualPcImpl::keepMoment() {
    return [this, cycles = cycles_, ticks = ticksElapsed_, nextTick = nextTickCycle_, timer = timerPending_,
            poll = nextPollCycle_, enabled = interruptsEnabled_, feeder = feeder_, live = liveKeys_,
            waiting = keysForProcessor_, atPort = keyAtPort_, idle = idleOwed_] {
        cycles_ = cycles;
        ticksElapsed_ = ticks;
        nextTickCycle_ = nextTick;
        timerPending_ = timer;
        nextPollCycle_ = poll;
        interruptsEnabled_ = enabled;
        feeder_ = feeder;
        liveKeys_ = live;
        keysForProcessor_ = waiting;
        keyAtPort_ = atPort;
        idleOwed_ = idle;
        scheduleEvents();
    };
}

void VirtualPcImpl::scheduleEvents() {
    uint64_t next = nextTickCycle_;
    if (frontend_)
        next = std::min(next, nextPollCycle_);
    if (interruptsEnabled_) {
        if (timerPending_ || !liveKeys_.empty() || !keysForProcessor_.empty())
            next = cycles_;
        if (feeder_.armed() && keysHeld() < KeyboardBuffer::kCapacity)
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
                if (!lateFaults_.empty() && ticksElapsed_ >= lateFaults_.front().tick)
                    armLateFaults();
            }
            if (interruptsEnabled_) {
                if (timerPending_ && !interruptsToProcessor_) {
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
                if (feeder_.armed() && cycles_ >= feeder_.due() && keysHeld() < KeyboardBuffer::kCapacity) {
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

void VirtualPcImpl::armLateFaults() {
    memory_.armFaults(ticksElapsed_);
    extended_.armFaults(ticksElapsed_);
    expanded_.armFaults(ticksElapsed_);
    while (!lateFaults_.empty() && lateFaults_.front().tick <= ticksElapsed_) {
        const LateFault f = lateFaults_.front();
        lateFaults_.erase(lateFaults_.begin());
        if (f.kind == FaultKind::latchParity || f.kind == FaultKind::latchIoCheck)
            system_.setLatch(f.kind == FaultKind::latchIoCheck);
        TraceEvent e{ticksElapsed_, "fault", {}};
        e.add("appeared", TraceValue{int64_t(f.index)});
        trace(std::move(e));
    }
}

void VirtualPcImpl::pollFrontend(bool waitingForKey) {
    if (frontend_ && !frontend_->poll(waitingForKey))
        stop(RunResult{RunEnd::hostStop, 0, {}, 0});
}

void VirtualPcImpl::deliverTimer() {
    if (enter(0x08, Service::timer))
        serveTimerTick();
}

void VirtualPcImpl::serveTimerTick() {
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
    return reaches(vector, callInterrupt(vector), wanted, unreachable);
}

bool VirtualPcImpl::reaches(uint8_t vector, Service reached, Service wanted, const char* unreachable) {
    if (reached == wanted) {
        if (vector == unansweredVector_)
            unansweredCalls_ = 0;
        return true;
    }
    if (unreachable)
        crash(unreachable);
    if (reached == Service::none) {
        // A vector that reaches a bare IRET answers nothing, and a program
        // that waits on it (a clock that never moves, a key that never
        // comes) waits forever, as a real PC hangs: no program makes so many
        // such calls in a row otherwise.
        if (vector != unansweredVector_) {
            unansweredVector_ = vector;
            unansweredCalls_ = 0;
        }
        if (++unansweredCalls_ >= kHungAfterUnansweredCalls)
            crash("the machine hung: the program called INT " + hex(vector, 2) +
                  "h again and again, and its vector reaches no service (a bare IRET) to answer it");
        return false;
    }
    crash("INT " + hex(vector, 2) + "h reached a firmware entry of another interrupt");
}

Service VirtualPcImpl::callInterrupt(uint8_t vector) {
    charge(timing_.cycles(Op::interrupt));
    if (reachedEntry_ && reachedEntry_->vector == vector)
        return reachedEntry_->service;  // the processor ran the way there itself
    Residents::Resolution r = residents_.resolve(vector);
    if (!r.entry)
        crash(r.failure);
    if (r.residentHops)
        charge(uint64_t(r.residentHops) * timing_.cycles(Op::residentHandler));
    return r.entry->service;
}

void VirtualPcImpl::deliverKey(Key key, int tag) {
    if (interruptsToProcessor_) {
        keysForProcessor_.push_back({key, tag});
        return;
    }
    if (!enter(0x09, Service::keyboard))
        return;
    charge(timing_.cycles(Op::keyboardService));
    keyboard_.push(key, tag);  // a full buffer loses the key, as the firmware's beep says
}

int VirtualPcImpl::keysHeld() const {
    return keyboard_.count() + int(keysForProcessor_.size()) + (keyAtPort_ ? 1 : 0);
}

// ---------------------------------------------------------------- CPU mode

void VirtualPcImpl::setInterruptsToProcessor(bool toProcessor) {
    interruptsToProcessor_ = toProcessor;
    scheduleEvents();
}

bool VirtualPcImpl::takeHardwareInterrupt(uint8_t& vector) {
    if (!interruptsEnabled_)
        return false;
    Service wanted;
    if (timerPending_) {
        timerPending_ = false;
        vector = 0x08;
        wanted = Service::timer;
    } else if (!keysForProcessor_.empty()) {
        keyAtPort_ = keysForProcessor_.front();  // a key nobody takes from the port is lost
        keysForProcessor_.pop_front();
        vector = 0x09;
        wanted = Service::keyboard;
    } else {
        return false;
    }
    charge(timing_.cycles(Op::interrupt));
    const Residents::Resolution r = residents_.resolve(vector);
    if (!r.entry)
        crash(r.failure);
    if (!reaches(vector, r.entry->service, wanted))
        keyAtPort_.reset();  // the dummy IRET takes nothing
    return true;
}

uint64_t VirtualPcImpl::cyclesBeforeInterrupt(uint64_t wanted) const {
    if (!interruptsToProcessor_ || !interruptsEnabled_)
        return wanted;
    const uint64_t ahead = nextEventCycle_ > cycles_ ? nextEventCycle_ - cycles_ : 1;
    return std::min(wanted, ahead);
}

void VirtualPcImpl::serveKeyboardInterrupt() {
    if (!keyAtPort_)
        return;
    charge(timing_.cycles(Op::keyboardService));
    keyboard_.push(keyAtPort_->key, keyAtPort_->tag);
    keyAtPort_.reset();
}

void VirtualPcImpl::armTypeAhead() {
    feeder_.arm(cycles_, [this](double ticks) { return cyclesForTicks(ticks); });
    scheduleEvents();
}

void VirtualPcImpl::typeDueKeys() {
    while (feeder_.armed() && cycles_ >= feeder_.due() && keysHeld() < KeyboardBuffer::kCapacity) {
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

}  // namespace vpc
