// The I/O port space as a table of typed handlers. A port nobody claims
// reads FFh, as an open ISA bus does, and is noted once in the trace.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <set>

namespace vpc {

struct PortHandler {
    std::function<uint8_t()> read;       // empty: write-only port
    std::function<void(uint8_t)> write;  // empty: read-only port
};

class PortTable {
public:
    // unhandled(port) is called the first time a port without a handler is touched.
    explicit PortTable(std::function<void(uint16_t)> unhandled) : unhandled_(std::move(unhandled)) {}

    void claim(uint16_t port, PortHandler handler) { handlers_[port] = std::move(handler); }
    uint8_t in(uint16_t port);
    void out(uint16_t port, uint8_t value);

private:
    void noteUnhandled(uint16_t port);

    std::map<uint16_t, PortHandler> handlers_;
    std::set<uint16_t> noted_;
    std::function<void(uint16_t)> unhandled_;
};

}  // namespace vpc
