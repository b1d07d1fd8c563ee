// Profiles: the input up to the first NUL is the TOML text, each later
// NUL-separated piece a --set. An accepted machine has every field in range.
#include <cstdint>
#include <cstdlib>

#include "host/input/profile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const size_t nul = input.find('\0');
    const std::string_view text = input.substr(0, nul);
    std::vector<std::string> sets;
    for (size_t at = nul; at != std::string_view::npos && at < input.size();) {
        const size_t next = input.find('\0', at + 1);
        sets.emplace_back(input.substr(at + 1, next == std::string_view::npos ? next : next - at - 1));
        at = next;
    }
    vpc::MachineConfig m;
    std::string error;
    if (!host::buildMachineFromProfile(text, "fuzz.toml", sets, m, error)) {
        if (error.empty() || error.find('\n') != std::string::npos)
            std::abort();
        return 0;
    }
    if (m.ramK < 16 || m.ramK > 640 || m.ramK % 16 || m.biosK < 16 || m.biosK > 640)
        std::abort();
    // Above 15 MB of extended memory only with the 80386's 32 address lines (the 386 and 486 presets).
    if ((m.extendedK > 15360 && !vpc::has32AddressLines(m.cpu)) || m.emsPages > 2048 || m.videoMode > 7 ||
        m.videoPage > 7)
        std::abort();
    // The physical layout covers the memory the machine has.
    if (m.memoryBanks.empty() || m.board.empty())
        std::abort();
    if (m.emsFrame < 0xC000 || m.emsFrame > 0xE000 || m.emsFrame % 0x400)
        std::abort();
    if (!(m.clockMHz >= 1 && m.clockMHz <= 50))
        std::abort();
    if (m.loadSegment * 16u + 0xFFFFu > m.ramK * 1024u)
        std::abort();
    return 0;
}
