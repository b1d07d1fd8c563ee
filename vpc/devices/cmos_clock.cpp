#include "vpc/devices/cmos_clock.h"

namespace vpc {

namespace {
uint8_t bcd(uint32_t value) {
    return uint8_t(((value / 10) << 4) | (value % 10));
}
}  // namespace

CmosClock::CmosClock(uint16_t baseK, uint16_t extendedK) {
    ram_[kStatusA] = 0x26;  // 32.768 kHz time base, 1024 Hz periodic rate
    ram_[kStatusB] = 0x02;  // 24-hour mode, BCD, no interrupts
    ram_[kStatusD] = 0x80;  // valid RAM and time: the battery is good
    ram_[kBaseMemoryLow] = uint8_t(baseK);
    ram_[kBaseMemoryLow + 1] = uint8_t(baseK >> 8);
    for (uint8_t at : {kExtendedMemoryLow, kExtendedMemoryLow2}) {
        ram_[at] = uint8_t(extendedK);
        ram_[at + 1] = uint8_t(extendedK >> 8);
    }
}

void CmosClock::claimPorts(PortTable& ports, std::function<void(bool)> nmiMask,
                           std::function<uint32_t()> secondsSinceMidnight) {
    ports.claim(0x70, PortHandler{{}, [this, nmiMask](uint8_t v) {
                                      selectIndex(v);
                                      nmiMask((v & 0x80) != 0);
                                  }});
    ports.claim(0x71, PortHandler{[this, secondsSinceMidnight] { return read(secondsSinceMidnight()); },
                                  [this](uint8_t v) { write(v); }});
}

CmosClock::Time CmosClock::timeOf(uint32_t s) {
    s %= 86400;
    return Time{bcd(s / 3600), bcd(s / 60 % 60), bcd(s % 60)};
}

uint8_t CmosClock::read(uint32_t secondsSinceMidnight) const {
    const Time t = timeOf(secondsSinceMidnight);
    switch (index_) {
        case kSeconds:
            return t.secondsBcd;
        case kMinutes:
            return t.minutesBcd;
        case kHours:
            return t.hoursBcd;
        case kStatusC:
            return 0;  // no interrupt flags pending
        default:
            return ram_[index_];
    }
}

void CmosClock::write(uint8_t value) {
    // The status registers C and D are read-only.
    if (index_ == kStatusC || index_ == kStatusD)
        return;
    ram_[index_] = value;
}

}  // namespace vpc
