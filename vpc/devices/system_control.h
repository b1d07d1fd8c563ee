// The system board's control port 61h, its status port 62h on the PC and
// XT, the parity and channel-check latches behind them, and the NMI mask
// (IBM PC, XT and AT technical references). The two classes of board put
// the same things at different bits and ports.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "vpc/devices/ports.h"

namespace vpc {

// Port 61h, written: the same on both classes.
inline constexpr uint8_t kPort61TimerGate = 0x01;    // PIT channel 2 counts
inline constexpr uint8_t kPort61SpeakerData = 0x02;  // the speaker follows channel 2
// AT port 61h: written 1, these clear their latch and hold it clear.
inline constexpr uint8_t kAtParityCheckOff = 0x04;
inline constexpr uint8_t kAtChannelCheckOff = 0x08;
inline constexpr uint8_t kAtRefreshToggle = 0x10;  // read: flips every 15.085 us
// PC and XT port 61h (8255 port B): the same, at bits 4 and 5.
inline constexpr uint8_t kXtParityCheckOff = 0x10;
inline constexpr uint8_t kXtChannelCheckOff = 0x20;
// The latches as read: AT port 61h, PC and XT port 62h (8255 port C).
inline constexpr uint8_t kParityLatched = 0x80;
inline constexpr uint8_t kChannelLatched = 0x40;
// The NMI mask: AT port 70h bit 7 set masks; PC and XT port A0h bit 7 set unmasks.
inline constexpr uint8_t kNmiMaskBit = 0x80;

class SystemControl {
public:
    struct Wiring {
        std::function<void(uint8_t)> speakerGate;      // port 61h bits 0 and 1
        std::function<double()> virtualSeconds;        // for the AT's refresh toggle
        std::function<void(bool masked)> nmiChanged;   // for the trace
        std::function<void(const std::string&)> halt;  // the firmware's NMI handler stops the machine
    };

    SystemControl(bool atClass, bool parityPresent, uint8_t atPort62, Wiring wiring);

    // Claims 61h and 62h, and on a PC or XT the NMI mask register A0h. On an
    // AT the CMOS unit owns 70h and hands bit 7 to setNmiMasked.
    void claimPorts(PortTable& ports);
    void setNmiMasked(bool masked);

    // The memory signals a parity error on reading a byte (or a fault says
    // the latch is set): latched while the check is enabled; with the NMI
    // unmasked the firmware halts at once.
    // gated: the check-enable bit of port 61h applies (a base-memory byte);
    // an expanded-memory board signals whatever the system board's bits say.
    void parityError(const std::string& where, bool gated = true);
    void setLatch(bool channelCheck);  // from power-on, for faults

    bool nmiMasked() const { return nmiMasked_; }
    bool parityLatched() const { return parityLatch_; }
    bool channelLatched() const { return channelLatch_; }

private:
    uint8_t latchBits() const;
    bool checkEnabled(bool channel) const;
    void write61(uint8_t value);

    bool at_, parityPresent_;
    uint8_t atPort62_;
    Wiring wiring_;
    uint8_t port61_ = 0;
    bool nmiMasked_ = false;
    bool parityLatch_ = false;
    bool channelLatch_ = false;
};

}  // namespace vpc
