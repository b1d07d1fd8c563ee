// A machine as data: one record per preset, one TOML schema for profiles.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace vpc {

enum class Cpu { i8088, i8086, i80286, i80386, i80486 };

// The processor's name as its maker gave it: "8088", "80286".
inline const char* processorName(Cpu cpu) {
    switch (cpu) {
        case Cpu::i8088:
            return "8088";
        case Cpu::i8086:
            return "8086";
        case Cpu::i80286:
            return "80286";
        case Cpu::i80386:
            return "80386";
        case Cpu::i80486:
            return "80486";
    }
    return "?";
}

// Whether the processor has the 80386's 32 address lines (the 80286 has 24).
inline bool has32AddressLines(Cpu cpu) {
    return cpu == Cpu::i80386 || cpu == Cpu::i80486;
}

// Who owns an interrupt vector at power-on.
enum class VectorOwner {
    bios,      // the firmware's own entry in segment F000h
    tsr,       // a resident program in low memory carrying the recognisable
               // signature, passing the interrupt on to the firmware
    tsrPlain,  // the same without the signature
};

// Vectors a profile may hand to a resident program, in this order.
inline constexpr std::array<uint8_t, 7> kProfileVectors = {0x08, 0x09, 0x10, 0x14, 0x15, 0x16, 0x17};

// One bank of the machine's RAM as its chips are wired: every chip of the
// bank sees the same multiplexed address, addressLines wide (row and column
// alike), and holds one bit (x1) of each busBytes-wide word.
struct MemoryBank {
    uint32_t start = 0;  // linear or physical byte address
    uint32_t bytes = 0;
    uint8_t busBytes = 1;
    uint8_t addressLines = 8;
};

struct MachineConfig;
uint8_t modelByteOf(const MachineConfig& config);
// Whether a model byte names a machine with the AT's system ports (61h
// latches, 70h NMI mask and CMOS, a second interrupt controller at A0h).
inline bool atClassModel(uint8_t model) {
    return model != 0xFF && model != 0xFE && model != 0xFD && model != 0xFB && model != 0xF9;
}

struct MachineConfig {
    std::string name;
    std::string description;
    Cpu cpu = Cpu::i80286;
    double clockMHz = 8.0;
    uint16_t ramK = 640;     // base RAM that responds
    uint16_t biosK = 640;    // the firmware's count at 0040:0013
    uint16_t extendedK = 0;  // AT firmware only
    uint16_t emsPages = 0;   // 0: no manager
    uint16_t emsFrame = 0xE000;
    uint8_t videoMode = 3;
    uint8_t videoPage = 0;
    uint16_t loadSegment = 0x0A00;
    bool parity = true;
    bool atFirmware = true;  // AT BIOS (INT 15h AH=87h/88h, ports 61h/70h) or PC/XT BIOS
    // The block move takes byte 7 of each descriptor as bits 24-31 of the
    // base, as 386 firmware documents it; without it the move wraps at 16 MB.
    bool moveHighBase = false;
    // The firmware's model byte at F000:FFFEh (FFh PC, FEh or FBh XT, FCh AT
    // and later); 0: the one the firmware class gives (FCh AT, FEh PC/XT).
    uint8_t modelByte = 0;
    // What port 62h answers on an AT, where it is not the parity latch.
    uint8_t atPort62 = 0xFF;
    uint8_t printers = 2;                       // parallel ports the firmware found at power-on
    std::array<VectorOwner, 7> vectorOwners{};  // indexed like kProfileVectors
    // Beyond the documented fields: for the edge cases of the survey and engines.
    std::vector<uint16_t> silentBlocks{};  // 64 KB blocks (segment >> 12) whose RAM does not respond
    bool emsReportsZeroPages = false;      // manager installed but reports 0 pages
    // Started from a floppy (VirtualPc::runBoot): no DOS and no manager in
    // memory, a disk service (INT 13h) and a bootstrap (INT 19h) in the firmware.
    bool bootFloppy = false;
    std::vector<uint16_t> emsForeignHandles{};  // pages held by handles of other programs
    // Pages in the manager's total that no handle holds and none can free
    // (as DOSBox's manager keeps some): they never count as free.
    uint16_t emsReservedPages = 0;
    // An EMS 4.0 manager lists the operating system's handle 0000h in 4Dh,
    // holding these pages (mappable conventional memory, for instance).
    bool emsOsHandle = false;
    uint16_t emsOsHandlePages = 0;
    // Where the resident program that owns the profile's vectors lies, and
    // whether another one without the signature lies under it in low memory
    // (it took the vectors first, so an unhook hands them to it).
    uint16_t residentSegment = 0x0600;
    bool residentUnderneath = false;
    // The physical memory layout, the truth of the machine whatever the
    // program is told: a board code as --list-boards names it, and the banks
    // the host makes of it (in address order).
    std::string board;
    std::vector<MemoryBank> memoryBanks{};
};

inline uint8_t modelByteOf(const MachineConfig& config) {
    if (config.modelByte != 0)
        return config.modelByte;
    return config.atFirmware ? 0xFC : 0xFE;
}

}  // namespace vpc
