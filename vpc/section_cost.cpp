#include "vpc/section_cost.h"

#include "vpc/memory/expanded_memory_manager.h"
#include "vpc/memory/extended_memory.h"
#include "vpc/processor/cpu_timing.h"

namespace vpc {

double sectionSeconds(const MachineConfig& config, SectionKind kind) {
    const CpuTiming t(config.cpu);
    // Each word is written once and read once; the pattern step is in both.
    const double perWord = double(t.cycles(Op::pokeWord)) + double(t.cycles(Op::peekWord));
    double cycles = 0;
    switch (kind) {
        case SectionKind::base: {
            const double words = double(config.ramK) * 512;
            // The image goes into the top block and home again: each word is
            // written twice and read back twice, then copied byte by byte.
            const double placement =
                2 * 32768.0 * (2 * double(t.cycles(Op::pokeWord)) + 3 * double(t.cycles(Op::peekWord)));
            const double copies = 2 * 65535.0 * double(t.cycles(Op::copyByte));
            cycles = words * perWord + placement + copies;
            break;
        }
        case SectionKind::extended: {
            const double blocks = double(config.atFirmware ? config.extendedK : 0) / 4;
            const double move = double(ExtendedMemory::kMoveOverheadCycles) +
                                2048.0 * double(ExtendedMemory::kMoveCyclesPerWord) +
                                double(t.cycles(Op::interrupt) + t.cycles(Op::systemCall));
            cycles = blocks * (2048.0 * perWord + 2 * move);
            break;
        }
        case SectionKind::expanded: {
            const double call = double(ExpandedMemoryManager::kCallCycles + t.cycles(Op::interrupt) +
                                       t.cycles(Op::managerCall));
            cycles = double(config.emsPages) * (8192.0 * perWord + 2 * call);
            break;
        }
    }
    return cycles / (config.clockMHz * 1e6);
}

}  // namespace vpc
