#include "vpc/firmware/residents.h"

#include <algorithm>
#include <cstdio>
#include <initializer_list>

#include "vpc/common/congruential_bytes.h"
#include "vpc/firmware/bios_data.h"

namespace vpc {

namespace {

// Deterministic stand-in code bytes: the content does not matter, only
// that an overwrite changes them.
constexpr uint32_t kStreamMultiplier = 1103515245u, kStreamIncrement = 12345u;

std::vector<uint8_t> codeBytes(uint32_t seed, size_t count) {
    std::vector<uint8_t> out(count);
    fillCongruential(out.data(), count, seed, kStreamMultiplier, kStreamIncrement, 16);
    return out;
}

std::string hex4(uint16_t v) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "%04X", v);
    return buf;
}

std::string at(uint16_t segment, uint16_t offset) {
    return hex4(segment) + ":" + hex4(offset);
}

std::string intName(uint8_t vector) {
    char buf[12];
    std::snprintf(buf, sizeof buf, "INT %02Xh", vector);
    return buf;
}

// The IBM firmware's published entry points in segment F000h.
constexpr uint16_t kDummyIretOffset = 0xFF53;
constexpr uint8_t kManagerName[8] = {'E', 'M', 'M', 'X', 'X', 'X', 'X', '0'};
constexpr uint16_t kResidentHandlerBase = 0x0100;
constexpr uint16_t kResidentHandlerStride = 0x0080;
constexpr uint16_t kResidentSavedVectors = 0x0010;
constexpr size_t kEntryCodeBytes = 64;

}  // namespace

Residents::Residents(const MachineConfig& config, MemoryMap& memory) : memory_(memory) {
    // ROM and the reset entry FFFF:0000 (JMP FAR F000:E05B).
    // Straight into the ROM's bytes: what loading a copy would leave.
    fillCongruential(memory_.hostBytes() + 0xF0000, 0x10000, 0xF000, kStreamMultiplier, kStreamIncrement, 16);
    const uint8_t reset[5] = {0xEA, 0x5B, 0xE0, 0x00, 0xF0};
    memory_.load(0xFFFF0, reset, 5);

    entries_.reserve(32);
    Entry dummy{EntryKind::firmware, Service::none, 0x00, kFirmwareSegment, kDummyIretOffset, {0xCF}, 0};
    loadEntry(dummy);
    entries_.push_back(dummy);
    for (int v = 0; v < 256; ++v)
        setVector(uint8_t(v), kFirmwareSegment, kDummyIretOffset);
    addFirmware(Service::timer, 0xFEA5, 0x08);
    addFirmware(Service::keyboard, 0xE987, 0x09);
    addFirmware(Service::video, 0xF065, 0x10);
    // 12 bytes apart, and 12 before INT 15h's entry.
    addFirmware(Service::equipment, 0xF84D, 0x11, 12);
    addFirmware(Service::memorySize, 0xF841, 0x12, 12);
    addFirmware(Service::serial, 0xE739, 0x14);
    addFirmware(Service::system, 0xF859, 0x15);
    addFirmware(Service::keyboardService, 0xE82E, 0x16);
    addFirmware(Service::printer, 0xEFD2, 0x17);
    addFirmware(Service::timeOfDay, 0xFE6E, 0x1A);
    if (config.bootFloppy) {
        // The IBM firmware's entry points; no DOS and no manager: the
        // floppy's own loader takes what it needs.
        addFirmware(Service::disk, 0xEC59, 0x13);
        addFirmware(Service::bootstrap, 0xE6F2, 0x19);
        setVector(0x67, 0, 0);
        return;
    }

    // DOS: its kernel from 0070:0000, the INT 21h entry inside it.
    std::vector<uint8_t> kernel = codeBytes(0x0070, kDosBytes);
    memory_.load(kDosStart, kernel.data(), uint32_t(kernel.size()));
    Entry dos{EntryKind::dos,
              Service::dos,
              0x21,
              kDosSegment,
              kDosEntryOffset,
              codeBytes(0x21, kEntryCodeBytes),
              0};
    loadEntry(dos);
    entries_.push_back(dos);
    setVector(0x21, kDosSegment, kDosEntryOffset);

    // The expanded-memory manager: a device driver whose header names it.
    if (config.emsPages > 0 || config.emsReportsZeroPages) {
        std::vector<uint8_t> driver = codeBytes(0x0300, kManagerBytes);
        const uint8_t header[10] = {0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0xC0, 0x12, 0x00, 0x1D, 0x00};
        for (int i = 0; i < 10; ++i)
            driver[size_t(i)] = header[i];
        for (int i = 0; i < 8; ++i)
            driver[size_t(kManagerNameOffset + i)] = kManagerName[i];
        memory_.load(linearOf(kManagerSegment, 0), driver.data(), uint32_t(driver.size()));
        Entry emm{EntryKind::manager,
                  Service::manager,
                  0x67,
                  kManagerSegment,
                  kManagerEntryOffset,
                  codeBytes(0x67, kEntryCodeBytes),
                  0};
        loadEntry(emm);
        entries_.push_back(emm);
        setVector(0x67, kManagerSegment, kManagerEntryOffset);
    } else {
        setVector(0x67, 0, 0);  // as DOS leaves a vector nobody took
    }

    std::vector<uint8_t> residentImage = codeBytes(0x0600, kResidentBytes);
    memory_.load(linearOf(config.residentSegment, 0), residentImage.data(), uint32_t(residentImage.size()));
    if (config.residentUnderneath) {
        std::vector<uint8_t> underneath = codeBytes(0x0500, kResidentBytes);
        memory_.load(linearOf(kUnderneathSegment, 0), underneath.data(), uint32_t(underneath.size()));
    }
    for (size_t slot = 0; slot < kProfileVectors.size(); ++slot) {
        VectorOwner owner = config.vectorOwners[slot];
        if (owner == VectorOwner::bios)
            continue;
        if (config.residentUnderneath)
            addResident(kUnderneathSegment, kProfileVectors[slot], int(slot), false);
        addResident(config.residentSegment, kProfileVectors[slot], int(slot), owner == VectorOwner::tsr);
    }
}

void Residents::setVector(uint8_t vector, uint16_t segment, uint16_t offset) {
    uint32_t a = uint32_t(vector) * 4;
    memory_.load(a, uint8_t(offset));
    memory_.load(a + 1, uint8_t(offset >> 8));
    memory_.load(a + 2, uint8_t(segment));
    memory_.load(a + 3, uint8_t(segment >> 8));
}

void Residents::loadEntry(const Entry& entry) {
    for (size_t i = 0; i < entry.code.size(); ++i) {
        memory_.load(linearOf(entry.segment, uint16_t(entry.offset + i)), entry.code[i]);
    }
}

void Residents::addFirmware(Service service, uint16_t offset, uint8_t vector, size_t bytes) {
    Entry e{EntryKind::firmware,
            service,
            vector,
            kFirmwareSegment,
            offset,
            codeBytes(0xF000u + vector, bytes),
            0};
    loadEntry(e);
    entries_.push_back(e);
    setVector(vector, kFirmwareSegment, offset);
}

void Residents::addResident(uint16_t segment, uint8_t vector, int slot, bool signature) {
    const uint16_t offset = uint16_t(kResidentHandlerBase + slot * kResidentHandlerStride);
    const uint16_t saved = uint16_t(kResidentSavedVectors + slot * 4);
    const uint8_t savedLow = uint8_t(saved), savedHigh = uint8_t(saved >> 8);
    std::vector<uint8_t> code;
    code.reserve(kEntryCodeBytes);
    auto append = [&code](std::initializer_list<uint8_t> bytes) {
        for (uint8_t b : bytes)
            code.push_back(b);
    };
    if (vector == 0x08 || vector == 0x09) {
        // A hardware interrupt: save what it uses, call the handler behind
        // it as the interrupt would, restore, return. With the signature the
        // call goes out through a stack switch to ES:BP, which it first sets
        // to the stack it is on.
        append({0x50, 0x06, 0x55});  // PUSH AX; PUSH ES; PUSH BP
        if (signature) {
            append({0x8C, 0xD0, 0x8E, 0xC0, 0x8B, 0xEC});  // MOV AX,SS; MOV ES,AX; MOV BP,SP
            for (uint8_t b : kHandlerSignature)
                code.push_back(b);
        } else {
            append({0x9C, 0x2E, 0xFF, 0x1E});  // PUSHF; CALL FAR CS:[...]
        }
        append({savedLow, savedHigh, 0x5D, 0x07, 0x58, 0xCF});  // POP BP; POP ES; POP AX; IRET
    } else {
        // A service: every register is the caller's request, so it passes
        // the call on unchanged, and the handler behind it returns to the
        // caller. The signature's stack switch would clobber AX, SS and SP;
        // a program carrying it keeps it off this path.
        append({0x2E, 0xFF, 0x2E, savedLow, savedHigh});  // JMP FAR CS:[...]
        if (signature) {
            for (uint8_t b : kHandlerSignature)
                code.push_back(b);
            append({savedLow, savedHigh, 0xCF});
        }
    }
    std::vector<uint8_t> pad = codeBytes(0x600u + vector, kEntryCodeBytes - code.size());
    code.insert(code.end(), pad.begin(), pad.end());

    // The saved vector is what the table held before: the firmware's entry.
    uint32_t slotLinear = uint32_t(vector) * 4;
    for (int i = 0; i < 4; ++i)
        memory_.load(linearOf(segment, uint16_t(saved + i)), memory_.raw(slotLinear + i));
    Entry e{EntryKind::resident, Service::none, vector, segment, offset, code, saved};
    loadEntry(e);
    entries_.push_back(e);
    setVector(vector, segment, offset);
}

const Entry* Residents::find(uint16_t segment, uint16_t offset) const {
    uint32_t linear = linearOf(segment, offset);
    for (const Entry& e : entries_) {
        if (linearOf(e.segment, e.offset) == linear)
            return &e;
    }
    return nullptr;
}

const Entry* Residents::findFor(uint8_t vector, uint16_t segment, uint16_t offset) const {
    const size_t last = lastFound_[vector];
    if (last < entries_.size() &&
        linearOf(entries_[last].segment, entries_[last].offset) == linearOf(segment, offset))
        return &entries_[last];
    const Entry* e = find(segment, offset);
    if (e && entries_.size() <= 256)
        lastFound_[vector] = uint8_t(e - entries_.data());
    return e;
}

const Entry* Residents::containing(uint32_t linear) const {
    for (const Entry& e : entries_) {
        const uint32_t start = linearOf(e.segment, e.offset);
        if (linear - start < e.code.size())
            return &e;
    }
    return nullptr;
}

const Entry* Residents::firmwareEntry(Service service) const {
    for (const Entry& e : entries_) {
        if (e.kind == EntryKind::firmware && e.service == service)
            return &e;
    }
    return nullptr;
}

bool Residents::intact(const Entry& entry) const {
    const uint32_t start = linearOf(entry.segment, entry.offset);
    const size_t n = entry.code.size();
    if ((start & kPageMask) + n <= kPageMask + 1 && entry.offset + n <= 0x10000) {
        if (const uint8_t* p = memory_.settledRun(start))
            return std::equal(p, p + n, entry.code.data());
    }
    // An entry's code never runs past the end of its segment.
    if (entry.offset + entry.code.size() <= 0x10000)
        return memory_.firstSettledDifference(start, entry.code.data(), uint32_t(entry.code.size())) ==
               entry.code.size();
    for (size_t i = 0; i < entry.code.size(); ++i) {
        if (memory_.settled(linearOf(entry.segment, uint16_t(entry.offset + i))) != entry.code[i])
            return false;
    }
    return true;
}

bool Residents::managerHeaderIntact() const {
    for (int i = 0; i < 8; ++i) {
        if (memory_.settled(linearOf(kManagerSegment, uint16_t(kManagerNameOffset + i))) != kManagerName[i]) {
            return false;
        }
    }
    return true;
}

const char* Residents::ownerName(const Entry& entry) {
    switch (entry.kind) {
        case EntryKind::firmware:
            return "the firmware";
        case EntryKind::dos:
            return "DOS";
        case EntryKind::manager:
            return "the expanded-memory manager";
        case EntryKind::resident:
            return "a resident program";
    }
    return "";
}

::FarPointer Residents::pointerAt(uint16_t segment, uint16_t offset) const {
    const uint32_t linear = linearOf(segment, offset);
    if (offset <= 0xFFFC && (linear & kPageMask) <= kPageMask - 3) {
        if (const uint8_t* p = memory_.settledRun(linear))
            return ::FarPointer{uint16_t(p[2] | (p[3] << 8)), uint16_t(p[0] | (p[1] << 8))};
    }
    auto word = [&](uint16_t at) {
        return uint16_t(memory_.settled(linearOf(segment, at)) |
                        (memory_.settled(linearOf(segment, uint16_t(at + 1))) << 8));
    };
    return ::FarPointer{word(uint16_t(offset + 2)), word(offset)};
}

Residents::Resolution Residents::resolve(uint8_t vector) const {
    Resolution r;
    ::FarPointer next = this->vector(vector);
    uint16_t offset = next.offset, segment = next.segment;
    // A chain longer than this loops.
    for (int hop = 0; hop < 8; ++hop) {
        const Entry* e = hop == 0 ? findFor(vector, segment, offset) : find(segment, offset);
        if (!e) {
            r.failure = intName(vector) + " went to " + at(segment, offset) + ", where no handler is";
            return r;
        }
        if (!intact(*e)) {
            if (e->kind == EntryKind::dos) {
                r.failure = "DOS called after its memory was overwritten (" + intName(vector) + " at " +
                            at(segment, offset) + ")";
            } else if (e->kind == EntryKind::manager) {
                r.failure = "expanded-memory manager called after its memory was overwritten (" +
                            intName(vector) + " at " + at(segment, offset) + ")";
            } else {
                r.failure = intName(vector) + " reached the overwritten handler of " + ownerName(*e) +
                            " at " + at(segment, offset);
            }
            return r;
        }
        if (e->kind == EntryKind::manager && !managerHeaderIntact()) {
            r.failure = "expanded-memory manager called after its memory was overwritten (device header at " +
                        at(kManagerSegment, 0) + ")";
            return r;
        }
        if (e->kind != EntryKind::resident) {
            r.entry = e;
            return r;
        }
        ++r.residentHops;
        next = pointerAt(e->segment, e->chainOffset);
        offset = next.offset;
        segment = next.segment;
    }
    r.failure = intName(vector) + " runs in a loop of resident handlers";
    return r;
}

}  // namespace vpc
