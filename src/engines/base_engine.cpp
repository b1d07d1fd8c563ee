/* Base memory: the top 64 KB block is tested, the program moves into it,
 * every unit below (DOS included) is tested, and the program moves home. */
#include "engines/engines.h"
#include "engines/march_test.h"
#include "engines/test_pattern.h"
#include "machine/machine.h"
#include "machine/system_ports.h"
#include "screen/console.h"
#include "screen/help_pages.h"
#include "state/machine_profile.h"
#include "state/settings.h"

enum { kUnitParagraphs = 0x1000 };
/* Units are walked downward; below segment 0 the number wraps to F000h or
 * above, and nothing at or above E000h is base memory. */
#define kEndOfUnits 0xE000u

static int16_t checkVectors(const EngineContext* c) {
    const uint16_t* recorded = c->machine->vectorSegments;
    const uint16_t relocation = c->run->relocationSegment;
    int16_t bad = 0;
    if (inTestedBaseMemory(relocation, recorded[slotInt10]))
        return -1;
    if (inTestedBaseMemory(relocation, recorded[slotInt16]))
        return -1;
    if (inTestedBaseMemory(relocation, recorded[slotInt08]))
        bad = (int16_t)(bad | unhookResidentHandler(relocation, 0x08));
    if (inTestedBaseMemory(relocation, recorded[slotInt09]))
        bad = (int16_t)(bad | unhookResidentHandler(relocation, 0x09));
    return bad;
}

typedef struct PlacementCheck {
    bool holds;
    uint16_t offset; /* of the first word that did not read back */
    uint16_t found, expected;
} PlacementCheck;

/* Before the program moves into a block it writes its image there itself:
 * RAM that fails to hold it would run a damaged program. Each word is
 * written as its complement first, then as itself, each read straight back:
 * the copy that follows carries the stack as it is by then, so every bit
 * must be able to hold either value, not only today's. Never compared with
 * the running image later: its stack changes under every call and interrupt. */
static PlacementCheck placeImage(uint16_t target) {
    uint16_t here = currentCodeSegment();
    PlacementCheck failed;
    WordMismatch first;
    failed.holds = true;
    failed.offset = 0;
    failed.found = 0;
    failed.expected = 0;
    if (!imageWordsHold(here, target, &first)) {
        failed.holds = false;
        failed.offset = first.offset;
        failed.found = first.found;
        failed.expected = first.expected;
        return failed;
    }
    /* The image's last byte; the byte after it is not the program's. */
    {
        uint8_t values[2];
        uint16_t i;
        values[1] = peekByte(here, 0xFFFE);
        values[0] = (uint8_t)(~values[1]);
        for (i = 0; i < 2; ++i) {
            const uint8_t v = values[i];
            uint16_t got;
            pokeByte(target, 0xFFFE, v);
            got = peekWord(target, 0xFFFE);
            if ((uint8_t)(got) != v) {
                failed.holds = false;
                failed.offset = 0xFFFE;
                failed.found = got;
                failed.expected = (uint16_t)((got & 0xFF00) | v);
                return failed;
            }
        }
    }
    return failed;
}

/* A failure that a pass missed (it stopped earlier, or the fault came and
 * went) but placing the image found: recorded as a read error of the unit
 * that holds it, as the pass would. */
static void recordPlacementMismatch(FailureRecord* failure, const PlacementCheck* check, uint16_t target) {
    *failure = baseMismatchAt((uint32_t)(target)*16 + check->offset, check->found, check->expected);
}

static bool blocksOverlap(uint16_t a, uint16_t b) {
    return (uint32_t)(a) < (uint32_t)(b) + kUnitParagraphs && (uint32_t)(b) < (uint32_t)(a) + kUnitParagraphs;
}

/* Units of the section's own sequence (the top block, and every 64 KB below
 * it) are remembered when they pass; a resumed run's odd units are not. */
static void notePassed(EngineContext* c, uint16_t unit) {
    const uint16_t top = c->machine->topBlockSegment;
    uint16_t k;
    if (unit > top || (uint16_t)(top - unit) % kUnitParagraphs != 0)
        return;
    k = (uint16_t)((uint16_t)(top - unit) / kUnitParagraphs);
    if (k < 16)
        c->run->passedUnits = (uint16_t)(c->run->passedUnits | (1u << k));
}

static const char kReadingLabel[] = "\rReading Base memory:            ";

/* With the march test, each unit that passed the pattern is marched. */
static int16_t marchIfAsked(EngineContext* c, const PatternPass* pass, FailureRecord* failure,
                            uint16_t unit) {
    if (c->settings->marchTest == 0)
        return 0;
    if (marchBaseUnit(pass, unit, failure) != 0)
        return -1;
    putString(kReadingLabel);
    return 0;
}

/* A word that faded in one unit is a weak cell; faded words in another
 * unit too, left alone as long, are the refresh's doing. The units below
 * the failed one still hold what was written: the march's words after the
 * wait, the pattern while the march went on above them. */
static void noteFadedElsewhere(EngineContext* c, const PatternPass* pass, uint16_t failed, uint16_t occupied,
                               bool marched) {
    FailureRecord other;
    uint16_t s;
    for (s = (uint16_t)(failed - kUnitParagraphs); s < kEndOfUnits; s = (uint16_t)(s - kUnitParagraphs)) {
        if (!blocksOverlap(s, occupied) &&
            (marched ? readMarchedBaseUnit(pass, s, &other) : verifyBaseUnit(pass, s, &other)) != 0) {
            c->run->diagnosis = diagnosisRefresh;
            return;
        }
    }
}

/* The march's retention step over the units it marched from start down:
 * left alone for a while, then read again. */
static int16_t retentionOverUnits(EngineContext* c, const PatternPass* pass, FailureRecord* failure,
                                  uint16_t start, uint16_t occupied) {
    uint16_t s;
    waitForRetention("\rHolding Base memory:            ");
    putString(kReadingLabel);
    for (s = start; s < kEndOfUnits; s = (uint16_t)(s - kUnitParagraphs)) {
        failure->resumeUnit = (int16_t)(s);
        if (!blocksOverlap(s, occupied) && readMarchedBaseUnit(pass, s, failure) != 0) {
            noteFadedElsewhere(c, pass, s, occupied, true);
            return -1;
        }
    }
    failure->resumeUnit = (int16_t)(s);
    return 0;
}

/* With the march test, the units that passed the pattern are marched
 * (only the first and those sharing RAM with the block at only, where only
 * is not 0), each element over all of them in its order (upward from the
 * lowest), the closing read left to the retention step unless closing.
 * After a stop the element goes on over the units it had not reached,
 * which still hold the last element's words: a word wrong there too, far
 * from the first, is the refresh's doing, not a chip's. */
static int16_t marchOverUnits(EngineContext* c, const PatternPass* pass, FailureRecord* failure,
                              uint16_t start, uint16_t occupied, uint16_t only, bool closing) {
    const uint16_t lowest = (uint16_t)(start % kUnitParagraphs);
    uint16_t k, e, i;
    MarchStop stop, more;
    bool stopped = false;
    putString(kMarchingBaseLabel);
    for (k = 0; k < kMarchBackgrounds && !stopped; ++k) {
        for (e = 0; e < kMarchElements && !stopped; ++e) {
            if (!closing && k + 1 == kMarchBackgrounds && e + 1 == kMarchElements)
                break; /* the retention step's */
            for (i = 0; i <= start / kUnitParagraphs; ++i) {
                const uint16_t s = marchElementGoesDown(e) ? (uint16_t)(start - i * kUnitParagraphs)
                                                           : (uint16_t)(lowest + i * kUnitParagraphs);
                const BaseUnitLayout layout = baseUnitLayout(s);
                if (blocksOverlap(s, occupied) || (only != 0 && s != start && !blocksOverlap(s, only)))
                    continue;
                showProgress((uint16_t)(s >> 6));
                if (stopped) {
                    if (!marchElement(pass, s, layout.firstOffset, layout.wordCount, k, e, &more)) {
                        c->run->diagnosis = diagnosisRefresh;
                        break;
                    }
                    continue;
                }
                failure->resumeUnit = (int16_t)(s);
                if (!marchElement(pass, s, layout.firstOffset, layout.wordCount, k, e, &stop)) {
                    marchStopped(&stop, s, failure);
                    stopped = true;
                }
            }
        }
    }
    return stopped ? -1 : 0;
}

/* Writes, then verifies, the units from start down to segment 0, leaving out
 * any that shares RAM with the block the program runs in. */
static int16_t passOverUnits(EngineContext* c, FailureRecord* failure, uint16_t start, uint16_t occupied) {
    const PatternPass pass = patternPassOf(c);
    const bool march = c->settings->marchTest != 0 && start < kEndOfUnits;
    uint16_t s;
    putString("\rWriting Base memory:            ");
    for (s = start; s < kEndOfUnits; s = (uint16_t)(s - kUnitParagraphs)) {
        if (!blocksOverlap(s, occupied))
            writeBaseUnit(&pass, s);
    }
    putString(kReadingLabel);
    for (s = start;; s = (uint16_t)(s - kUnitParagraphs)) {
        failure->resumeUnit = (int16_t)(s);
        if (s >= kEndOfUnits)
            break;
        if (blocksOverlap(s, occupied))
            continue;
        if (verifyBaseUnit(&pass, s, failure) != 0) {
            if (march)
                noteFadedElsewhere(c, &pass, s, occupied, false);
            return -1;
        }
        if (!march)
            notePassed(c, s);
    }
    if (!march)
        return 0;
    if (marchOverUnits(c, &pass, failure, start, occupied, 0, false) != 0 ||
        retentionOverUnits(c, &pass, failure, start, occupied) != 0)
        return -1;
    for (s = start; s < kEndOfUnits; s = (uint16_t)(s - kUnitParagraphs)) {
        if (!blocksOverlap(s, occupied))
            notePassed(c, s);
    }
    failure->resumeUnit = (int16_t)(s);
    return 0;
}

/* Writes and verifies one unit by itself (the top block, or the program's
 * own block tested from another): 0, or -1 with failure filled. */
static int16_t testUnit(EngineContext* c, FailureRecord* failure, uint16_t unit) {
    const PatternPass pass = patternPassOf(c);
    int16_t r;
    failure->resumeUnit = (int16_t)(unit);
    putString("\rWriting Base memory:            ");
    writeBaseUnit(&pass, unit);
    putString(kReadingLabel);
    r = verifyBaseUnit(&pass, unit, failure);
    if (r == 0)
        r = marchIfAsked(c, &pass, failure, unit);
    if (r == 0)
        notePassed(c, unit);
    return r;
}

/* A block the program may stand in: verified in this section, wholly above
 * the vector table and BIOS data, clear of the block it runs in and of the
 * RAM it was loaded into (which failed). The top block holds the other
 * engines' buffers, so it is taken only when nothing below it passed. */
static uint16_t standInBlock(const EngineContext* c, uint16_t occupied) {
    const uint16_t top = c->machine->topBlockSegment;
    uint16_t topBlock = 0;
    uint16_t k;
    for (k = 0; k < 16 && (uint32_t)(k)*kUnitParagraphs <= top; ++k) {
        const uint16_t s = (uint16_t)(top - k * kUnitParagraphs);
        if ((c->run->passedUnits & (1u << k)) == 0 || s < kUnitParagraphs || blocksOverlap(s, occupied) ||
            blocksOverlap(s, c->run->loadSegment))
            continue;
        if (k != 0)
            return s;
        topBlock = s;
    }
    return topBlock;
}

/* Places the image at target and moves there; false (failure filled) when
 * the RAM there cannot hold it. */
static bool moveInto(uint16_t target, FailureRecord* failure) {
    const uint8_t latches = checkLatchesNow();
    const PlacementCheck check = placeImage(target);
    clearLatchesSetSince(latches);
    if (!check.holds) {
        recordPlacementMismatch(failure, &check, target);
        return false;
    }
    relocateProgram((int16_t)(target - currentCodeSegment()));
    return true;
}

/* The RAM under the program's home failed: it makes its home in a block
 * just verified rather than in the top block, where the extended engine's
 * buffer lies. Where the image will not go, it stays where it is. */
static void settleElsewhere(EngineContext* c) {
    const uint16_t here = currentCodeSegment();
    uint16_t block;
    FailureRecord unused;
    c->run->homeSegment = here;
    if (here != c->machine->topBlockSegment)
        return;
    block = standInBlock(c, here);
    if (block != 0 && block != here && moveInto(block, &unused))
        c->run->homeSegment = block;
}

/* Back home, the program marched the top block with the units clear of its
 * home; from a block between, the top block now marches with the units the
 * home shares RAM with. The program then moves home again, or stays where
 * it stands when home no longer holds its image. */
static int16_t marchTopWithHome(EngineContext* c, const PatternPass* pass, FailureRecord* failure,
                                uint16_t top, uint16_t home) {
    const uint16_t standIn = standInBlock(c, home);
    FailureRecord other;
    int16_t r;
    if (standIn == 0)
        return 0;
    if (!moveInto(standIn, failure))
        return -1;
    r = marchOverUnits(c, pass, failure, top, standIn, home, true);
    if (moveInto(home, r == 0 ? failure : &other))
        return r;
    c->run->homeSegment = standIn;
    return -1;
}

/* The program no longer lives where it was loaded. Every unit but its own
 * block is tested with the program where it is; then it moves into a block
 * that has just passed, tests its own block from there and settles. */
static EngineResult testFromOwnBlock(EngineContext* c, const EngineResult* given, int16_t previous) {
    EngineResult result = *given;
    FailureRecord* failure = &result.failure;
    RunState* run = c->run;
    const uint16_t own = run->homeSegment;
    const uint16_t start = previous == -2 ? (uint16_t)(failure->resumeUnit) : run->relocationSegment;
    uint16_t standIn;
    bool leaveTop, settled;
    if (passOverUnits(c, failure, start, own) != 0) {
        result.status = -2;
        return result;
    }
    standIn = standInBlock(c, own);
    if (standIn == 0) {
        printSectionComplete("\rBase");
        return result;
    }
    /* Out of the top block when it can, for the other engines' buffers. */
    leaveTop = own == c->machine->topBlockSegment;
    settled =
        moveInto(standIn, failure) && testUnit(c, failure, own) == 0 && (leaveTop || moveInto(own, failure));
    run->homeSegment = currentCodeSegment();
    if (!settled) {
        /* A failure from here on leaves nothing below to resume. */
        failure->resumeUnit = 0;
        result.status = -2;
        return result;
    }
    printSectionComplete("\rBase");
    return result;
}

int16_t testTopBlock(EngineContext* c, FailureRecord* failure) {
    return testUnit(c, failure, c->run->relocationSegment);
}

int16_t testBlocksBelow(EngineContext* c, FailureRecord* failure, int16_t previous) {
    uint16_t below = (uint16_t)(c->run->relocationSegment - kUnitParagraphs);
    uint16_t start = previous == -2 ? (uint16_t)(failure->resumeUnit) : below;
    /* A resume unit above the one below the program would write over it. */
    if (start < kEndOfUnits && start > below)
        start = below;
    return passOverUnits(c, failure, start, c->run->relocationSegment);
}

EngineResult testBaseMemory(EngineContext* c, const FailureRecord* record, int16_t previous) {
    EngineResult result;
    FailureRecord* failure = &result.failure;
    RunState* run = c->run;
    uint16_t home, relocation;
    uint8_t latches;
    PlacementCheck check;
    int16_t r;
    result.status = 0;
    result.failure = *record;
    if (run->baseMemoryTested == 0 && checkVectors(c) != 0)
        run->testableBaseK = 0;
    if (run->testableBaseK == 0) {
        drawHelpFrame();
        showVectorWarning();
        clearLowerScreen(screenAttribute());
        return result;
    }
    if (previous == 0)
        run->passedUnits = 0;
    if (run->homeSegment != run->loadSegment)
        return testFromOwnBlock(c, &result, previous);

    if (previous == -1) {
        const uint32_t bank =
            c->settings->chipSizeK != 0 ? (uint32_t)(c->settings->chipSizeK) * 64 : (uint32_t)kUnitParagraphs;
        /* A bank as large as the target itself leaves no room rather than
         * wrapping to a segment high in memory. */
        relocation = run->relocationSegment;
        run->relocationSegment = bank >= relocation ? (uint16_t)(0) : (uint16_t)(relocation - bank);
    }
    home = run->homeSegment;
    /* The copy must not overlap the image it is copied from. */
    if ((uint32_t)(run->relocationSegment) <= (uint32_t)(home) + kUnitParagraphs) {
        failure->kind = kindNoRoomToRelocate;
        result.status = -3;
        return result;
    }
    if (previous != -2 && testTopBlock(c, failure) != 0) {
        result.status = -1;
        return result;
    }

    relocation = run->relocationSegment;
    /* A fault whose bits happened to match the pattern passed the top-block
     * test; the image would land on it. It fails the top block. */
    latches = checkLatchesNow();
    check = placeImage(relocation);
    clearLatchesSetSince(latches);
    if (!check.holds) {
        failure->kind = kindBaseMismatch;
        failure->addressHigh = relocation;
        failure->addressLow = check.offset;
        failure->dataFound = check.found;
        failure->dataExpected = check.expected;
        failure->resumeUnit = (int16_t)(relocation);
        result.status = -1;
        return result;
    }
    relocateProgram((int16_t)(relocation - home));
    r = testBlocksBelow(c, failure, previous);
    run->baseMemoryTested = 0xFFFF;
    latches = checkLatchesNow();
    check = placeImage(home);
    clearLatchesSetSince(latches);
    if (!check.holds) {
        /* DOS is gone already; later sections test from wherever the
         * program settles. */
        if (r == 0)
            recordPlacementMismatch(failure, &check, home);
        settleElsewhere(c);
        result.status = -2;
        return result;
    }
    relocateProgram((int16_t)(home - relocation));
    /* The top block was marched on its own before the program stood in it;
     * now it marches with the units below, so that a cell of one disturbed
     * from the other shows. Once per section: a run resumed after a failure
     * goes on below it and does not come back to this. */
    if (r == 0 && previous != -2 && c->settings->marchTest != 0) {
        const PatternPass pass = patternPassOf(c);
        if (marchOverUnits(c, &pass, failure, relocation, home, 0, false) != 0 ||
            retentionOverUnits(c, &pass, failure, relocation, home) != 0 ||
            marchTopWithHome(c, &pass, failure, relocation, home) != 0)
            r = -1;
    }
    /* Said once the program is home and every step passed. */
    if (r == 0)
        printSectionComplete("\rBase");
    result.status = r == 0 ? (int16_t)(0) : (int16_t)(-2);
    return result;
}
