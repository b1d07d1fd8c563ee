// Fault specifications: the first byte picks the machine, the rest is the
// specification. An accepted fault always lies in memory the machine has.
#include <cstdint>
#include <cstdlib>

#include <vector>

#include "host/input/fault_spec.h"
#include "host/input/profile.h"
#include "vpc/presets.h"

namespace {

// The presets as the host builds them, with their physical banks.
const std::vector<vpc::MachineConfig>& machines() {
    static const std::vector<vpc::MachineConfig> built = [] {
        std::vector<vpc::MachineConfig> out;
        for (const vpc::MachineConfig& preset : vpc::machinePresets()) {
            vpc::MachineConfig m;
            std::string error;
            if (!host::buildMachine(preset.name, {}, m, error))
                std::abort();
            out.push_back(m);
        }
        return out;
    }();
    return built;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    const auto& presets = machines();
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
        case vpc::FaultKind::transition:
        case vpc::FaultKind::coupling:
        case vpc::FaultKind::decoder:
        case vpc::FaultKind::parityCell: {
            const uint32_t low = f.extendedRegion ? 0x100000u : 0,
                           high = f.extendedRegion ? extendedTop : baseTop;
            const bool pair = f.kind == vpc::FaultKind::coupling || f.kind == vpc::FaultKind::decoder;
            if (f.address < low || f.address >= high || f.bit > 7 || f.otherBit > 7 ||
                (pair && (f.other < low || f.other >= high)) ||
                (pair && f.address == f.other && f.bit == f.otherBit))
                std::abort();
            break;
        }
        case vpc::FaultKind::addressLine:
        case vpc::FaultKind::deadBank: {
            // A bank of base memory, or with ext one wholly above 1 MB in the extended memory there is.
            if (f.bank >= m.memoryBanks.size())
                std::abort();
            const uint32_t start = m.memoryBanks[f.bank].start;
            const bool where = f.extendedRegion ? start >= 0x100000u && start < extendedTop : start < baseTop;
            if (!where ||
                (f.kind == vpc::FaultKind::addressLine && f.line >= m.memoryBanks[f.bank].addressLines))
                std::abort();
            break;
        }
        case vpc::FaultKind::dataLine:
            if (f.line >= 32 || f.value > 1)
                std::abort();
            break;
        default:
            break;
    }
    return 0;
}
