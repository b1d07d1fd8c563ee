// The firmware's data in low memory as the IBM PC technical reference lays it
// out: the interrupt vector table at 0000:0000 and the BIOS data area at 0040:0000.
// The machine's memory holds the values; these records only name the places.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vpc {

#pragma pack(push, 1)

struct InterruptVector {
    uint16_t offset;
    uint16_t segment;
};

struct InterruptVectorTable {
    InterruptVector vectors[256];
};
static_assert(sizeof(InterruptVectorTable) == 0x400);

struct BiosDataArea {
    uint16_t serialPorts[4];       // 00h
    uint16_t printerPorts[3];      // 08h
    uint16_t extendedDataSegment;  // 0Eh
    uint16_t equipment;            // 10h
    uint8_t manufacturingTest;     // 12h
    uint16_t memorySizeK;          // 13h
    uint8_t reserved15[2];
    uint8_t keyboardFlags[2];     // 17h
    uint8_t altKeypad;            // 19h
    uint16_t keyboardHead;        // 1Ah, offset from 0040:0000
    uint16_t keyboardTail;        // 1Ch
    uint16_t keyboardBuffer[16];  // 1Eh: 16 slots, one always free: 15 keys
    uint8_t diskette[11];         // 3Eh
    uint8_t videoMode;            // 49h
    uint16_t videoColumns;        // 4Ah
    uint16_t videoPageBytes;      // 4Ch
    uint16_t videoPageStart;      // 4Eh
    uint16_t cursorPosition[8];   // 50h: column low byte, row high byte
    uint16_t cursorShape;         // 60h: end line low byte, start line high byte
    uint8_t activePage;           // 62h
    uint16_t crtcPort;            // 63h
    uint8_t modeSelect;           // 65h
    uint8_t palette;              // 66h
    uint32_t resetPointer;        // 67h
    uint8_t lastInterrupt;        // 6Bh
    uint32_t timerTicks;          // 6Ch: ticks since midnight
    uint8_t timerOverflow;        // 70h: midnight passed since the last read
    uint8_t breakFlag;            // 71h
    uint16_t resetFlag;           // 72h: 1234h warm boot
};

#pragma pack(pop)

static_assert(offsetof(BiosDataArea, equipment) == 0x10);
static_assert(offsetof(BiosDataArea, memorySizeK) == 0x13);
static_assert(offsetof(BiosDataArea, keyboardHead) == 0x1A);
static_assert(offsetof(BiosDataArea, keyboardTail) == 0x1C);
static_assert(offsetof(BiosDataArea, keyboardBuffer) == 0x1E);
static_assert(offsetof(BiosDataArea, videoMode) == 0x49);
static_assert(offsetof(BiosDataArea, videoColumns) == 0x4A);
static_assert(offsetof(BiosDataArea, videoPageStart) == 0x4E);
static_assert(offsetof(BiosDataArea, cursorPosition) == 0x50);
static_assert(offsetof(BiosDataArea, cursorShape) == 0x60);
static_assert(offsetof(BiosDataArea, activePage) == 0x62);
static_assert(offsetof(BiosDataArea, crtcPort) == 0x63);
static_assert(offsetof(BiosDataArea, timerTicks) == 0x6C);
static_assert(offsetof(BiosDataArea, timerOverflow) == 0x70);
static_assert(offsetof(BiosDataArea, resetFlag) == 0x72);

inline constexpr uint32_t kBiosDataLinear = 0x400;
// Linear address of a field of the BIOS data area.
#define VPC_BDA(field) (::vpc::kBiosDataLinear + static_cast<uint32_t>(offsetof(::vpc::BiosDataArea, field)))

inline constexpr uint32_t kTicksPerDay = 0x1800B0;  // the firmware's midnight
inline constexpr uint16_t kKeyboardBufferStart = 0x1E;
inline constexpr uint16_t kKeyboardBufferEnd = 0x3E;

}  // namespace vpc
