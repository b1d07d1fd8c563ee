#include "vpc/presets.h"

namespace vpc {

namespace {

using O = VectorOwner;

// One record per machine; every field not named keeps MachineConfig's
// default (640 KB counted by the firmware as such, the program at 0A00h,
// parity present, every vector the firmware's own).
std::vector<MachineConfig> buildPresets() {
    return {
        {.name = "pc",
         .description = "IBM PC: 8088 at 4.77 MHz, 640 KB, monochrome display, PC/XT firmware",
         .cpu = Cpu::i8088,
         .clockMHz = 4.77,
         .videoMode = 7,
         .atFirmware = false,
         .modelByte = 0xFF,
         .board = "PC256"},
        {.name = "xt",
         .description = "IBM XT: 8088 at 4.77 MHz, 640 KB, colour display, 1 MB expanded-memory board",
         .cpu = Cpu::i8088,
         .clockMHz = 4.77,
         .emsPages = 64,
         .atFirmware = false,
         .modelByte = 0xFE,
         .board = "XT640"},
        {.name = "at",
         .description = "IBM AT: 80286 at 8 MHz, 640 KB, 1 MB extended, 2 MB expanded-memory board (default)",
         .extendedK = 1024,
         .emsPages = 128,
         .modelByte = 0xFC,
         .board = "AT2"},
        {.name = "at-tsr",
         .description = "AT with a resident program hooking INT 08h and 09h that can be unhooked",
         .extendedK = 1024,
         .emsPages = 128,
         .modelByte = 0xFC,
         .vectorOwners = {O::tsr, O::tsr, O::bios, O::bios, O::bios, O::bios, O::bios},
         .board = "AT2"},
        {.name = "at-locked",
         .description = "AT with a resident program hooking INT 10h: base memory cannot be tested",
         .extendedK = 1024,
         .emsPages = 128,
         .modelByte = 0xFC,
         .vectorOwners = {O::bios, O::bios, O::tsrPlain, O::bios, O::bios, O::bios, O::bios},
         .board = "AT2"},
        {.name = "at-ems4",
         .description = "AT with an EMS 4.0 manager that lists the operating system's handle 0000h",
         .extendedK = 1024,
         .emsPages = 128,
         .modelByte = 0xFC,
         .emsOsHandle = true,
         .emsOsHandlePages = 4,
         .board = "AT2"},
        // The IBM AT boards the program word BAT1 and BAT2 name: 512 KB on
        // the system board, the 128KB/640KB option's 128 KB bank above it
        // and its 512 KB bank at 1 MB.
        {.name = "at-type1",
         .description =
             "IBM AT type 1 board (BAT1): 80286 at 6 MHz, 640 KB, 512 KB extended on the 128KB/640KB option",
         .clockMHz = 6.0,
         .extendedK = 512,
         .modelByte = 0xFC,
         .board = "AT1"},
        {.name = "at-type3",
         .description =
             "IBM AT type 3 board (BAT2): 80286 at 8 MHz, 640 KB, 512 KB extended on the 128KB/640KB option",
         .extendedK = 512,
         .modelByte = 0xFC,
         .board = "AT2"},
        // The machines MEMSIFT.COM itself needs: a 386 or later with a
        // coprocessor. Their firmware's block move takes descriptor byte 7
        // (bits 24-31 of the base), as 386 firmware documents it; the size
        // from INT 15h AH=88h counts up to FFFFh KB.
        {.name = "386",
         .description = "386DX at 25 MHz with 387, 20 MB: 640 KB, 19 MB extended, firmware moves above 16 MB",
         .cpu = Cpu::i80386,
         .clockMHz = 25.0,
         .extendedK = 19456,
         .moveHighBase = true,
         .modelByte = 0xFC,
         .board = "SIMM30:1M"},
        {.name = "486",
         .description = "486DX at 33 MHz, 64 MB: 640 KB, 63 MB extended, firmware moves above 16 MB",
         .cpu = Cpu::i80486,
         .clockMHz = 33.0,
         .extendedK = 64512,
         .moveHighBase = true,
         .modelByte = 0xFC,
         .board = "SIMM72:16M"},
        {.name = "486-ems4",
         .description = "486DX at 33 MHz, 640 KB, an EMS 4.0 manager with 32 MB expanded, handle 0000h "
                        "listed; no extended",
         .cpu = Cpu::i80486,
         .clockMHz = 33.0,
         .emsPages = 2048,
         .moveHighBase = true,
         .modelByte = 0xFC,
         .emsOsHandle = true,
         .emsOsHandlePages = 4,
         .board = "SIMM72:16M"},
        {.name = "tiny",
         .description = "8088 PC with 128 KB: too little base memory to relocate the program",
         .cpu = Cpu::i8088,
         .clockMHz = 4.77,
         .ramK = 128,
         .biosK = 128,
         .atFirmware = false,
         .modelByte = 0xFF,
         .board = "PC256"},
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
