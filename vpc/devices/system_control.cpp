#include "vpc/devices/system_control.h"

namespace vpc {

namespace {
constexpr double kRefreshToggleSeconds = 15.085e-6;
}  // namespace

SystemControl::SystemControl(bool atClass, bool parityPresent, uint8_t atPort62, Wiring wiring)
    : at_(atClass), parityPresent_(parityPresent), atPort62_(atPort62), wiring_(std::move(wiring)) {}

uint8_t SystemControl::latchBits() const {
    return uint8_t((parityLatch_ ? kParityLatched : 0) | (channelLatch_ ? kChannelLatched : 0));
}

bool SystemControl::checkEnabled(bool channel) const {
    if (at_)
        return !(port61_ & (channel ? kAtChannelCheckOff : kAtParityCheckOff));
    return !(port61_ & (channel ? kXtChannelCheckOff : kXtParityCheckOff));
}

void SystemControl::write61(uint8_t value) {
    port61_ = value;
    if (!checkEnabled(false))
        parityLatch_ = false;
    if (!checkEnabled(true))
        channelLatch_ = false;
    wiring_.speakerGate(value);
}

void SystemControl::claimPorts(PortTable& ports) {
    if (at_) {
        // Bits 7-4 read status: the latches and the refresh toggle.
        ports.claim(
            0x61, PortHandler{[this] {
                                  const double halfPeriods = wiring_.virtualSeconds() / kRefreshToggleSeconds;
                                  const uint8_t refresh = (uint64_t(halfPeriods) & 1) ? kAtRefreshToggle : 0;
                                  return uint8_t((port61_ & 0x0F) | refresh | latchBits());
                              },
                              [this](uint8_t v) { write61(v); }});
        // No latch on an AT: what it answers is the board's own.
        ports.claim(0x62, PortHandler{[this] { return atPort62_; }, {}});
        return;
    }
    // 8255 port B reads back as written; port C carries the latches.
    ports.claim(0x61, PortHandler{[this] { return port61_; }, [this](uint8_t v) { write61(v); }});
    ports.claim(0x62, PortHandler{[this] { return latchBits(); }, {}});
    ports.claim(0xA0, PortHandler{{}, [this](uint8_t v) { setNmiMasked((v & kNmiMaskBit) == 0); }});
}

void SystemControl::setNmiMasked(bool masked) {
    if (masked == nmiMasked_)
        return;
    nmiMasked_ = masked;
    wiring_.nmiChanged(masked);
    // The NMI line follows the latches: lifting the mask while one is set
    // delivers the NMI at once.
    if (!masked) {
        if (parityLatch_)
            wiring_.halt("a memory parity error latched while the NMI was masked");
        if (channelLatch_)
            wiring_.halt("an I/O channel check latched while the NMI was masked");
    }
}

void SystemControl::parityError(const std::string& where, bool gated) {
    if (!parityPresent_ || (gated && !checkEnabled(false)))
        return;
    parityLatch_ = true;
    if (!nmiMasked_)
        wiring_.halt("a memory parity error" + where);
}

void SystemControl::setLatch(bool channelCheck) {
    (channelCheck ? channelLatch_ : parityLatch_) = true;
}

}  // namespace vpc
