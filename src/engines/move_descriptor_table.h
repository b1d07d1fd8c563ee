/* The descriptor table that the AT BIOS block move (INT 15h AH=87h) takes
 * at ES:SI: six 8-byte protected-mode segment descriptors. */
#ifndef MEMSIFT_ENGINES_MOVE_DESCRIPTOR_TABLE_H
#define MEMSIFT_ENGINES_MOVE_DESCRIPTOR_TABLE_H

#include "machine/portable.h"

typedef struct SegmentDescriptor {
    uint16_t limit;
    uint16_t baseLow;  /* bits 0-15 of the 24-bit base */
    uint8_t baseHigh;  /* bits 16-23 */
    uint8_t access;    /* 93h: present, data, read/write */
    uint8_t limitHigh; /* 0 (reserved on the 80286; limit bits 16-19 and flags on the 80386) */
    uint8_t baseTop;   /* 0 on the 80286; bits 24-31 of the base for 386 firmware */
} SegmentDescriptor;

typedef struct MoveDescriptorTable {
    SegmentDescriptor dummy;
    SegmentDescriptor table; /* filled in by the BIOS */
    SegmentDescriptor source;
    SegmentDescriptor target;
    SegmentDescriptor biosCode; /* filled in by the BIOS */
    SegmentDescriptor stack;    /* filled in by the BIOS */
} MoveDescriptorTable;

MEMSIFT_STATIC_ASSERT(sizeof(SegmentDescriptor) == 8, descriptorLayout1);
MEMSIFT_STATIC_ASSERT(offsetof(SegmentDescriptor, baseLow) == 2, descriptorLayout2);
MEMSIFT_STATIC_ASSERT(offsetof(SegmentDescriptor, baseHigh) == 4, descriptorLayout3);
MEMSIFT_STATIC_ASSERT(offsetof(SegmentDescriptor, access) == 5, descriptorLayout4);
MEMSIFT_STATIC_ASSERT(offsetof(SegmentDescriptor, limitHigh) == 6, descriptorLayout5);
MEMSIFT_STATIC_ASSERT(offsetof(SegmentDescriptor, baseTop) == 7, descriptorLayout6);
MEMSIFT_STATIC_ASSERT(sizeof(MoveDescriptorTable) == 48, descriptorLayout7);
MEMSIFT_STATIC_ASSERT(offsetof(MoveDescriptorTable, source) == 16, descriptorLayout8);
MEMSIFT_STATIC_ASSERT(offsetof(MoveDescriptorTable, target) == 24, descriptorLayout9);
MEMSIFT_STATIC_ASSERT(offsetof(MoveDescriptorTable, biosCode) == 32, descriptorLayout10);
MEMSIFT_STATIC_ASSERT(offsetof(MoveDescriptorTable, stack) == 40, descriptorLayout11);

/* The limit is 1000h, not 0FFFh, as the move of one 4 KB block has always used. */
enum { kMoveLimit = 0x1000, kMoveAccess = 0x93 };

#endif
