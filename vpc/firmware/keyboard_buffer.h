// The firmware's 15-key type-ahead buffer at 0040:001E, a ring of 16 words
// (scan code high, character low) between the head and tail pointers.
#pragma once

#include <array>
#include <cstdint>

#include "vpc/memory/memory_map.h"
#include "vpc/virtual_pc.h"

namespace vpc {

class KeyboardBuffer {
public:
    explicit KeyboardBuffer(MemoryMap& memory);
    void reset();  // empty, as the firmware leaves it at power-on

    // tag travels with the key (the script position it came from, or -1).
    bool push(Key key, int tag);  // false: full, the key is lost
    bool pop(Key& key, int& tag);
    bool peek(Key& key) const;
    int count() const;

    static constexpr int kCapacity = 15;

private:
    uint16_t head() const;
    uint16_t tail() const;
    static uint16_t next(uint16_t at);

    MemoryMap& memory_;
    std::array<int, 16> tags_{};
};

}  // namespace vpc
