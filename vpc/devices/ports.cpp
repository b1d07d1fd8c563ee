#include "vpc/devices/ports.h"

namespace vpc {

uint8_t PortTable::in(uint16_t port) {
    auto it = handlers_.find(port);
    if (it == handlers_.end() || !it->second.read) {
        noteUnhandled(port);
        return 0xFF;
    }
    return it->second.read();
}

void PortTable::out(uint16_t port, uint8_t value) {
    auto it = handlers_.find(port);
    if (it == handlers_.end() || !it->second.write) {
        noteUnhandled(port);
        return;
    }
    it->second.write(value);
}

void PortTable::noteUnhandled(uint16_t port) {
    if (noted_.insert(port).second && unhandled_)
        unhandled_(port);
}

}  // namespace vpc
