// Fault specifications: the first byte picks the machine, the rest is the
// specification. An accepted fault always lies in memory the machine has.
#include <cstdint>
#include <cstdlib>

#include "host/input/fault_spec.h"
#include "vpc/presets.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    const auto& presets = vpc::machinePresets();
    const vpc::MachineConfig& m = presets[data[0] % presets.size()];
    const std::string_view spec(reinterpret_cast<const char*>(data + 1), size - 1);
    vpc::Fault f;
    std::string error;
    if (!host::parseFaultSpec(spec, m, f, error)) {
        if (error.empty() || error.find('\n') != std::string::npos)
            std::abort();
        return 0;
    }
    const uint32_t baseTop = m.ramK * 1024u, extendedTop = 0x100000u + m.extendedK * 1024u;
    switch (f.kind) {
        case vpc::FaultKind::base:
            if (f.address + 1 >= baseTop || f.mask == 0)
                std::abort();
            break;
        case vpc::FaultKind::parityBase:
            if (f.address >= baseTop)
                std::abort();
            break;
        case vpc::FaultKind::extended:
        case vpc::FaultKind::parityExtended:
            if (f.address < 0x100000u || f.address >= extendedTop)
                std::abort();
            break;
        case vpc::FaultKind::expanded:
        case vpc::FaultKind::parityExpanded:
            if (f.page >= m.emsPages || f.offset >= 0x4000)
                std::abort();
            break;
        case vpc::FaultKind::moveStatus:
            if (f.block >= m.extendedK / 4)
                std::abort();
            break;
        case vpc::FaultKind::emmStatus:
            if (f.function < 0x40 || f.function > 0x5F)
                std::abort();
            break;
        default:
            break;
    }
    return 0;
}
