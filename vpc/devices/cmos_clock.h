// The AT's CMOS RAM and real-time clock (MC146818) behind ports 70h and 71h.
// Bit 7 of a write to 70h is the NMI mask, not part of the index: the board
// takes it; this unit keeps the index and the 64 bytes behind it.
#pragma once

#include <array>
#include <cstdint>
#include <functional>

#include "vpc/devices/ports.h"

namespace vpc {

class CmosClock {
public:
    // Register indexes as the MC146818 data sheet and the AT technical
    // reference number them.
    static constexpr uint8_t kSeconds = 0x00;
    static constexpr uint8_t kMinutes = 0x02;
    static constexpr uint8_t kHours = 0x04;
    static constexpr uint8_t kStatusA = 0x0A;
    static constexpr uint8_t kStatusB = 0x0B;
    static constexpr uint8_t kStatusC = 0x0C;
    static constexpr uint8_t kStatusD = 0x0D;
    static constexpr uint8_t kBaseMemoryLow = 0x15;
    static constexpr uint8_t kExtendedMemoryLow = 0x17;
    static constexpr uint8_t kExtendedMemoryLow2 = 0x30;  // as counted at power-on

    CmosClock(uint16_t baseK, uint16_t extendedK);

    // 70h (index; bit 7 goes to nmiMask) and 71h (data), the clock read
    // from secondsSinceMidnight.
    void claimPorts(PortTable& ports, std::function<void(bool masked)> nmiMask,
                    std::function<uint32_t()> secondsSinceMidnight);

    void selectIndex(uint8_t index) { index_ = uint8_t(index & 0x3F); }
    uint8_t index() const { return index_; }
    // Seconds since midnight of the clock, for the time registers.
    uint8_t read(uint32_t secondsSinceMidnight) const;
    void write(uint8_t value);

    struct Time {
        uint8_t hoursBcd, minutesBcd, secondsBcd;
    };
    static Time timeOf(uint32_t secondsSinceMidnight);

private:
    uint8_t index_ = kStatusD;  // the power-on index
    std::array<uint8_t, 64> ram_{};
};

}  // namespace vpc
