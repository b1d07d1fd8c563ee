// Base memory: the top 64 KB block is tested, the program moves into it,
// every unit below (DOS included) is tested, and the program moves home.
#include "engines/engines.h"
#include "engines/failure_record.h"
#include "engines/test_pattern.h"
#include "machine/machine.h"
#include "screen/console.h"
#include "screen/help_pages.h"
#include "shell/machine_profile.h"
#include "shell/settings.h"

namespace {

constexpr uint16_t kUnitParagraphs = 0x1000;
// Units are walked downward; below segment 0 the number wraps to F000h or
// above, and nothing at or above E000h is base memory.
constexpr uint16_t kEndOfUnits = 0xE000;

int16_t checkVectors() {
    const uint16_t* recorded = machineProfile.vectorSegments;
    if (inTestedBaseMemory(recorded[slotInt10]))
        return -1;
    if (inTestedBaseMemory(recorded[slotInt16]))
        return -1;
    int16_t bad = 0;
    if (inTestedBaseMemory(recorded[slotInt08]))
        bad = int16_t(bad | unhookResidentHandler(0x08));
    if (inTestedBaseMemory(recorded[slotInt09]))
        bad = int16_t(bad | unhookResidentHandler(0x09));
    return bad;
}

struct HomeCheck {
    bool holds;
    uint16_t offset;  // of the first word that did not read back
    uint16_t found, expected;
};

// Before the program goes home it writes its image there itself: RAM that
// fails to hold it would run a damaged program. Each word is read straight
// back and compared with what was written, never with the running image
// later: its stack changes under every call and interrupt.
HomeCheck checkHome(uint16_t home) {
    uint16_t here = machine::currentCodeSegment();
    for (uint16_t off = 0; off < 0xFFFE; off += 2) {
        uint16_t word = machine::peekWord(here, off);
        machine::pokeWord(home, off, word);
        uint16_t got = machine::peekWord(home, off);
        if (got != word)
            return HomeCheck{false, off, got, word};
    }
    // The image's last byte; the byte after it is not the program's.
    uint8_t last = machine::peekByte(here, 0xFFFE);
    machine::pokeByte(home, 0xFFFE, last);
    uint16_t got = machine::peekWord(home, 0xFFFE);
    if (uint8_t(got) != last)
        return HomeCheck{false, 0xFFFE, got, uint16_t((got & 0xFF00) | last)};
    return HomeCheck{true, 0, 0, 0};
}

// A failure the pass below missed (it stopped earlier, or the fault came
// and went) but the home check found: recorded as the pass would.
void recordHomeMismatch(const HomeCheck& check, uint16_t home) {
    uint32_t linear = uint32_t(home) * 16 + check.offset;
    uint16_t unit = uint16_t((linear >> 16) << 12);
    failureRecord.kind = kindBaseMismatch;
    failureRecord.addressHigh = unit;
    failureRecord.addressLow = uint16_t(linear & 0xFFFF);
    failureRecord.dataFound = check.found;
    failureRecord.dataExpected = check.expected;
    failureRecord.resumeUnit = int16_t(unit);
}

}  // namespace

int16_t testTopBlock() {
    uint16_t top = machineProfile.relocationSegment;
    failureRecord.resumeUnit = int16_t(top);
    putString("\rWriting Base memory:            ");
    writeBaseUnit(top);
    putString("\rReading Base memory:            ");
    return verifyBaseUnit(top);
}

int16_t testBlocksBelow(int16_t previous) {
    uint16_t below = uint16_t(machineProfile.relocationSegment - kUnitParagraphs);
    uint16_t start = previous == -2 ? uint16_t(failureRecord.resumeUnit) : below;
    // A resume unit above the one below the program would write over it.
    if (start < kEndOfUnits && start > below)
        start = below;
    putString("\rWriting Base memory:            ");
    for (uint16_t s = start; s < kEndOfUnits; s = uint16_t(s - kUnitParagraphs))
        writeBaseUnit(s);
    putString("\rReading Base memory:            ");
    for (uint16_t s = start;; s = uint16_t(s - kUnitParagraphs)) {
        failureRecord.resumeUnit = int16_t(s);
        if (s >= kEndOfUnits) {
            printSectionComplete("\rBase");
            return 0;
        }
        if (verifyBaseUnit(s) != 0)
            return -1;
    }
}

int16_t testBaseMemory(int16_t previous) {
    if (baseMemoryTested == 0 && checkVectors() != 0)
        machineProfile.testableBaseK = 0;
    if (machineProfile.testableBaseK == 0) {
        drawHelpFrame();
        showVectorWarning();
        clearLowerScreen(screenAttribute);
        return 0;
    }

    if (previous == -1) {
        uint32_t bank = settings.chipSizeK != 0 ? uint32_t(settings.chipSizeK) * 64 : kUnitParagraphs;
        // A bank as large as the target itself leaves no room rather than
        // wrapping to a segment high in memory.
        uint16_t relocation = machineProfile.relocationSegment;
        machineProfile.relocationSegment = bank >= relocation ? uint16_t(0) : uint16_t(relocation - bank);
    }
    uint16_t home = machineProfile.homeSegment;
    // The copy must not overlap the image it is copied from.
    if (uint32_t(machineProfile.relocationSegment) <= uint32_t(home) + kUnitParagraphs) {
        failureRecord.kind = kindNoRoomToRelocate;
        return -3;
    }
    if (previous != -2 && testTopBlock() != 0)
        return -1;

    uint16_t relocation = machineProfile.relocationSegment;
    relocateProgram(int16_t(relocation - home));
    int16_t r = testBlocksBelow(previous);
    baseMemoryTested = 0xFFFF;
    if (HomeCheck check = checkHome(home); !check.holds) {
        // The tested top block becomes the program's home; DOS is gone
        // already, and the next base call finds no room above it.
        if (r == 0)
            recordHomeMismatch(check, home);
        machineProfile.homeSegment = relocation;
        return -2;
    }
    relocateProgram(int16_t(home - relocation));
    return r == 0 ? int16_t(0) : int16_t(-2);
}
