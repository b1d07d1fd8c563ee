// Numbers as the virtual PC's crash reasons and trace write them.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace vpc {

inline std::string hex(unsigned value, int digits) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%0*X", digits, value);
    return buf;
}

inline std::string segOff(uint16_t segment, uint16_t offset) {
    return hex(segment, 4) + ":" + hex(offset, 4);
}

}  // namespace vpc
