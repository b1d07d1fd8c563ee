// Everything that answers an interrupt: the firmware's entries in ROM, DOS
// and the expanded-memory manager in low memory, and the profile's resident
// programs. Each entry has code bytes in memory; the vector table points at
// them. An interrupt follows its vector through resident programs (each
// passes it on to the vector it saved) to the entry that serves it.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "src/machine/machine.h"
#include "vpc/machine_config.h"
#include "vpc/memory/memory_map.h"
#include "vpc/memory_layout.h"

namespace vpc {

enum class Service : uint8_t {
    none,  // the firmware's dummy IRET
    timer,
    keyboard,
    video,
    equipment,
    memorySize,
    serial,
    system,
    keyboardService,
    printer,
    timeOfDay,
    dos,
    manager,
    disk,       // INT 13h, on a machine started from a floppy
    bootstrap,  // INT 19h, the same
};

enum class EntryKind : uint8_t { firmware, dos, manager, resident };

struct Entry {
    EntryKind kind;
    Service service;  // what the entry does (resident: passes on)
    uint8_t vector;   // the interrupt whose table slot it took
    uint16_t segment, offset;
    std::vector<uint8_t> code;  // at segment:offset
    uint16_t chainOffset = 0;   // resident: offset in its segment of the saved vector
};

// The recognisable resident handler's far call through a saved vector.
inline constexpr uint8_t kHandlerSignature[10] = {0x8C, 0xC0, 0x8E, 0xD0, 0x8B, 0xE5, 0x9C, 0x2E, 0xFF, 0x1E};

class Residents {
public:
    // Loads the ROM, DOS, the manager and the resident programs into memory
    // and points the vector table at them.
    Residents(const MachineConfig& config, MemoryMap& memory);

    struct Resolution {
        const Entry* entry = nullptr;  // null: failure says why
        std::string failure;
        int residentHops = 0;
    };
    // Follows vector n as the processor and the resident programs would.
    Resolution resolve(uint8_t vector) const;
    // The far pointer (offset word first) at segment:offset as running code
    // reads it, faults included; vector n's slot in the table.
    ::FarPointer pointerAt(uint16_t segment, uint16_t offset) const;
    ::FarPointer vector(uint8_t n) const { return pointerAt(0, uint16_t(n * 4)); }

    bool intact(const Entry& entry) const;
    bool managerHeaderIntact() const;
    const Entry* find(uint16_t segment, uint16_t offset) const;
    // The entry whose code bytes hold linear, or null.
    const Entry* containing(uint32_t linear) const;
    const std::vector<Entry>& entries() const { return entries_; }
    const Entry* firmwareEntry(Service service) const;
    static const char* ownerName(const Entry& entry);

private:
    void addFirmware(Service service, uint16_t offset, uint8_t vector, size_t codeBytes = 16);
    void addResident(uint16_t segment, uint8_t vector, int slot, bool signature);
    void loadEntry(const Entry& entry);
    const Entry* findFor(uint8_t vector, uint16_t segment, uint16_t offset) const;
    void setVector(uint8_t vector, uint16_t segment, uint16_t offset);

    MemoryMap& memory_;
    std::vector<Entry> entries_;
    // The entry each vector last led to: polling loops call the same
    // service thousands of times, and the search is checked, not trusted.
    mutable std::array<uint8_t, 256> lastFound_{};
};

}  // namespace vpc
