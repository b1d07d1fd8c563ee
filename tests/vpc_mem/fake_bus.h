// The first megabyte as a plain byte array, with a cycle count, the parity
// latch and a log of writes: enough for the memory services, which reach
// base memory only through the Bus.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "vpc/common/bus.h"

namespace vpc_mem {

struct FakeBus final : vpc::Bus {
    std::vector<uint8_t> memory = std::vector<uint8_t>(0x100000, 0);
    uint64_t cycles = 0;
    int parityLatches = 0;
    uint64_t reads = 0;
    std::vector<uint32_t> writes;  // linear address of every write, in order
    std::vector<vpc::TraceEvent> events;

    uint8_t read8(uint32_t linear) override {
        ++reads;
        return memory.at(linear);
    }
    void write8(uint32_t linear, uint8_t value) override {
        writes.push_back(linear);
        memory.at(linear) = value;
    }
    void chargeCycles(uint64_t c) override { cycles += c; }
    uint64_t ticks() const override { return cycles / 440000; }
    double virtualSeconds() const override { return static_cast<double>(cycles) / 8e6; }
    void latchParity() override { ++parityLatches; }
    void trace(vpc::TraceEvent e) override { events.push_back(std::move(e)); }
    [[noreturn]] void crash(const std::string& reason) override { throw std::runtime_error(reason); }

    uint16_t word(uint32_t linear) const {
        return static_cast<uint16_t>(memory.at(linear) | (memory.at(linear + 1) << 8));
    }
    void setWord(uint32_t linear, uint16_t value) {
        memory.at(linear) = static_cast<uint8_t>(value);
        memory.at(linear + 1) = static_cast<uint8_t>(value >> 8);
    }
};

}  // namespace vpc_mem
