// The published march tests, as reference runs straight on the memory:
// bit-wise with solid backgrounds (every cell of a byte written 0 or 1
// together, as x1 chips hold them), in the element sequences of the
// literature. Not part of the program: the yardstick its coverage is
// measured against.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace coverage {

struct MarchOperation {
    bool read;  // r0/r1, else w0/w1
    bool one;
};

struct MarchElement {
    bool descending;  // the order of the addresses; an either-way element runs ascending
    std::vector<MarchOperation> operations;
};

struct MarchTest {
    std::string name;
    std::vector<MarchElement> elements;
};

// {⇕(w0); ⇑(r0,w1); ⇓(r1,w0)}
MarchTest matsPlus();
// {⇕(w0); ⇑(r0,w1); ⇑(r1,w0); ⇓(r0,w1); ⇓(r1,w0); ⇕(r0)}
MarchTest marchCMinus();

// One byte of memory as the hardware answers it.
struct MemoryAccess {
    std::function<uint8_t(uint32_t address, bool& parityError)> read;
    std::function<void(uint32_t address, uint8_t value)> write;
    std::function<void()> afterOperation;  // machine time passing
};

// Runs the test over the addresses (ascending); true when any read gives
// other than the background or raises a parity error.
bool runMarch(const MarchTest& test, const std::vector<uint32_t>& addresses, const MemoryAccess& memory);

}  // namespace coverage
