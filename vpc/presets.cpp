#include "vpc/presets.h"

namespace vpc {

namespace {

using O = VectorOwner;
constexpr std::array<VectorOwner, 7> kAllBios{};

MachineConfig row(const char* name, const char* description, Cpu cpu, double clockMHz, uint16_t ramK,
                  uint16_t extendedK, uint16_t emsPages, uint8_t videoMode, bool atFirmware,
                  std::array<VectorOwner, 7> owners = kAllBios) {
    MachineConfig c;
    c.name = name;
    c.description = description;
    c.cpu = cpu;
    c.clockMHz = clockMHz;
    c.ramK = ramK;
    c.biosK = ramK;
    c.extendedK = extendedK;
    c.emsPages = emsPages;
    c.videoMode = videoMode;
    c.atFirmware = atFirmware;
    c.vectorOwners = owners;
    c.modelByte = atFirmware ? 0xFC : (videoMode == 7 || ramK < 256 ? 0xFF : 0xFE);
    return c;
}

MachineConfig emsOsHandle(MachineConfig c) {
    c.emsOsHandle = true;
    c.emsOsHandlePages = 4;
    return c;
}

// Vector order: 08h, 09h, 10h, 14h, 15h, 16h, 17h.
std::vector<MachineConfig> buildPresets() {
    return {
        row("pc", "IBM PC: 8088 at 4.77 MHz, 640 KB, monochrome display, PC/XT firmware", Cpu::i8088, 4.77,
            640, 0, 0, 7, false),
        row("xt", "IBM XT: 8088 at 4.77 MHz, 640 KB, colour display, 1 MB expanded-memory board", Cpu::i8088,
            4.77, 640, 0, 64, 3, false),
        row("at", "IBM AT: 80286 at 8 MHz, 640 KB, 1 MB extended, 2 MB expanded-memory board (default)",
            Cpu::i80286, 8.0, 640, 1024, 128, 3, true),
        row("at-tsr", "AT with a resident program hooking INT 08h and 09h that can be unhooked", Cpu::i80286,
            8.0, 640, 1024, 128, 3, true, {O::tsr, O::tsr, O::bios, O::bios, O::bios, O::bios, O::bios}),
        row("at-locked", "AT with a resident program hooking INT 10h: base memory cannot be tested",
            Cpu::i80286, 8.0, 640, 1024, 128, 3, true,
            {O::bios, O::bios, O::tsrPlain, O::bios, O::bios, O::bios, O::bios}),
        emsOsHandle(row("at-ems4",
                        "AT with an EMS 4.0 manager that lists the operating system's handle 0000h",
                        Cpu::i80286, 8.0, 640, 1024, 128, 3, true)),
        row("tiny", "8088 PC with 128 KB: too little base memory to relocate the program", Cpu::i8088, 4.77,
            128, 0, 0, 3, false),
    };
}

}  // namespace

const std::vector<MachineConfig>& machinePresets() {
    static const std::vector<MachineConfig> presets = buildPresets();
    return presets;
}

const MachineConfig* findPreset(std::string_view name) {
    for (const MachineConfig& c : machinePresets()) {
        if (c.name == name)
            return &c;
    }
    return nullptr;
}

}  // namespace vpc
