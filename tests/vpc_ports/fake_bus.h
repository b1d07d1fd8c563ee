// A bus that only keeps time and records the trace: enough for the port
// devices, which touch no memory.
#pragma once

#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "vpc/common/bus.h"

namespace vpc_ports {

struct FakeBus final : vpc::Bus {
    double clockHz = 8e6;
    uint64_t cycles = 0;
    std::vector<vpc::TraceEvent> events;

    uint8_t read8(uint32_t) override { return 0xFF; }
    void write8(uint32_t, uint8_t) override {}
    void chargeCycles(uint64_t c) override { cycles += c; }
    double virtualSeconds() const override { return static_cast<double>(cycles) / clockHz; }
    uint64_t ticks() const override {
        return static_cast<uint64_t>(std::floor(virtualSeconds() * 1193182.0 / 65536.0));
    }
    void latchParity() override {}
    void trace(vpc::TraceEvent e) override { events.push_back(std::move(e)); }
    [[noreturn]] void crash(const std::string& reason) override { throw std::runtime_error(reason); }

    void advanceSeconds(double s) { cycles += static_cast<uint64_t>(std::llround(s * clockHz)); }
    std::vector<vpc::TraceEvent> eventsNamed(const std::string& name) const;
};

int64_t intField(const vpc::TraceEvent& e, const std::string& name);
std::string textField(const vpc::TraceEvent& e, const std::string& name);

}  // namespace vpc_ports
