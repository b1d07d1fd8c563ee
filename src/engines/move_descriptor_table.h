// The descriptor table that the AT BIOS block move (INT 15h AH=87h) takes
// at ES:SI: six 8-byte protected-mode segment descriptors.
#pragma once

#include <stddef.h>
#include <stdint.h>

struct SegmentDescriptor {
    uint16_t limit;
    uint16_t baseLow;   // bits 0-15 of the 24-bit base
    uint8_t baseHigh;   // bits 16-23
    uint8_t access;     // 93h: present, data, read/write
    uint8_t limitHigh;  // 0 (reserved on the 80286; limit bits 16-19 and flags on the 80386)
    uint8_t baseTop;    // 0 on the 80286; bits 24-31 of the base for 386 firmware
};

struct MoveDescriptorTable {
    SegmentDescriptor dummy;
    SegmentDescriptor table;  // filled in by the BIOS
    SegmentDescriptor source;
    SegmentDescriptor target;
    SegmentDescriptor biosCode;  // filled in by the BIOS
    SegmentDescriptor stack;     // filled in by the BIOS
};

static_assert(sizeof(SegmentDescriptor) == 8);
static_assert(offsetof(SegmentDescriptor, baseLow) == 2);
static_assert(offsetof(SegmentDescriptor, baseHigh) == 4);
static_assert(offsetof(SegmentDescriptor, access) == 5);
static_assert(offsetof(SegmentDescriptor, limitHigh) == 6);
static_assert(offsetof(SegmentDescriptor, baseTop) == 7);
static_assert(sizeof(MoveDescriptorTable) == 48);
static_assert(offsetof(MoveDescriptorTable, source) == 16);
static_assert(offsetof(MoveDescriptorTable, target) == 24);
static_assert(offsetof(MoveDescriptorTable, biosCode) == 32);
static_assert(offsetof(MoveDescriptorTable, stack) == 40);

// The limit is 1000h, not 0FFFh, as the move of one 4 KB block has always used.
constexpr uint16_t kMoveLimit = 0x1000;
constexpr uint8_t kMoveAccess = 0x93;
