/*
 * Builds the two reference marches as tables of operations and runs such a table over a list of
 * addresses. Each element finishes its operations on one byte before moving to the next, so the
 * address order decides which coupling faults show. Both tables start by writing every byte, which
 * gives the later reads a known background.
 */
#include "march_reference.h"

namespace coverage {

namespace {

constexpr MarchOperation r0{true, false}, r1{true, true}, w0{false, false}, w1{false, true};

}  // namespace

MarchTest matsPlus() {
    return {"MATS+", {{false, {w0}}, {false, {r0, w1}}, {true, {r1, w0}}}};
}

MarchTest marchCMinus() {
    return {"March C-",
            {{false, {w0}},
             {false, {r0, w1}},
             {false, {r1, w0}},
             {true, {r0, w1}},
             {true, {r1, w0}},
             {false, {r0}}}};
}

bool runMarch(const MarchTest& test, const std::vector<uint32_t>& addresses, const MemoryAccess& memory) {
    bool detected = false;
    for (const MarchElement& element : test.elements) {
        for (size_t k = 0; k < addresses.size(); ++k) {
            const uint32_t a = addresses[element.descending ? addresses.size() - 1 - k : k];
            for (const MarchOperation& op : element.operations) {
                const uint8_t background = op.one ? 0xFF : 0x00;
                if (op.read) {
                    bool parity = false;
                    // detected comes last so that the read still happens after a first find; the
                    // march runs to its end either way.
                    detected = (memory.read(a, parity) != background) || parity || detected;
                } else {
                    memory.write(a, background);
                }
                if (memory.afterOperation)
                    memory.afterOperation();
            }
        }
    }
    return detected;
}

}  // namespace coverage
