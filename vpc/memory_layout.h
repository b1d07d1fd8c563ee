// Where DOS, the expanded-memory manager and the resident programs lie in
// the virtual PC's low memory: what a profile must leave room for.
#pragma once

#include <cstdint>

namespace vpc {

// Where the residents lie; all below the program's load segment.
inline constexpr uint16_t kDosSegment = 0x0070;
inline constexpr uint16_t kDosEntryOffset = 0x1890;  // above 0000:1000, where the base test writes
inline constexpr uint16_t kManagerSegment = 0x0300;
inline constexpr uint16_t kManagerEntryOffset = 0x0100;
inline constexpr uint16_t kManagerNameOffset = 0x000A;
inline constexpr uint16_t kResidentSegment = 0x0600;  // the default
inline constexpr uint16_t kUnderneathSegment = 0x0500;
inline constexpr uint16_t kFirmwareSegment = 0xF000;
// Where each lies in low memory (linear start, bytes): a program loaded
// over one of them would destroy it before it starts.
inline constexpr uint32_t kDosStart = 0x0700, kDosBytes = 0x3000 - kDosStart;
inline constexpr uint32_t kManagerBytes = 0x1000;
inline constexpr uint32_t kResidentBytes = 0x0800;

}  // namespace vpc
