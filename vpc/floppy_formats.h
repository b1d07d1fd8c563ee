// The diskette formats the PCs shipped with, as the firmware's disk
// service reports them (INT 13h function 08h, BL the drive type): the
// 5150/5160's 360 KB drive, the 5170's 1.2 MB, and the 3.5" 720 KB and
// 1.44 MB drives of later machines. One row per format: the images the
// build makes, the sizes --boot takes and the virtual PC's disk service.
// IBM, "Personal Computer AT Technical Reference" (1984), diskette BIOS;
// Ralf Brown's Interrupt List, INT 13h AH=08h (drive types 01h-04h).
#pragma once

#include <cstddef>
#include <cstdint>

namespace vpc {

struct FloppyFormat {
    const char* name;  // "360 KB"
    size_t bytes;
    int cylinders, heads, sectors;
    uint8_t driveType;  // BL of INT 13h function 08h
};

inline constexpr FloppyFormat kFloppyFormats[] = {
    {"360 KB", 368640, 40, 2, 9, 0x01},
    {"1.2 MB", 1228800, 80, 2, 15, 0x02},
    {"720 KB", 737280, 80, 2, 9, 0x03},
    {"1.44 MB", 1474560, 80, 2, 18, 0x04},
};

// The format of an image of that many bytes, or null.
inline const FloppyFormat* floppyFormatOfSize(size_t bytes) {
    for (const FloppyFormat& f : kFloppyFormats) {
        if (f.bytes == bytes)
            return &f;
    }
    return nullptr;
}

}  // namespace vpc
