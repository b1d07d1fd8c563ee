/* Expanded memory: all pages go to one handle of the engine's own, each is
 * mapped into the page frame, written, and afterwards mapped and verified. */
#include "engines/engines.h"
#include "engines/march_test.h"
#include "engines/test_pattern.h"
#include "machine/machine.h"
#include "screen/console.h"

enum { kPageWords = 0x2000 };
enum { kWindowBytes = 0x4000 };
enum { kHandleEntryBytes = 4 }; /* handle word, page-count word */
enum { kOperatingSystemHandle = 0x0000 };
/* The manager's saved state is small; this is how much of the top block
 * the engine reserves for it. Its list of handles (255 at most) follows. */
enum { kSavedMapParagraphs = 0x100 };
enum { kReservedParagraphs = kSavedMapParagraphs + 0x40 };

/* Published EMS status: the handle still has a saved mapping context. */
enum { kStatusContextSaved = 0x86 };
/* A manager that keeps answering 86h after every restore would hold the
 * engine forever; after this many deallocation calls it counts as an error. */
enum { kDeallocateTries = 16 };

/* No page has been reached: the lowered value stays below 1, so the driver
 * ends the expanded section instead of resuming. */
enum { kNoPage = -1 };

static int16_t managerError(FailureRecord* failure, uint8_t status, int16_t page) {
    failure->resumeUnit = page;
    failure->kind = (uint16_t)((uint16_t)status << 8);
    return (int16_t)failure->kind;
}

/* 0, or the status that ends the run. */
static uint8_t freeHandle(uint16_t handle) {
    uint8_t status = 0;
    uint16_t tries;
    for (tries = 0; tries < kDeallocateTries; ++tries) {
        status = emmDeallocatePages(handle);
        if (status != kStatusContextSaved)
            return status;
        emmRestorePageMap(handle);
    }
    return status;
}

static uint16_t windowOffset(int16_t page) {
    return (uint16_t)(((uint16_t)(page)&3) * kWindowBytes);
}

/* With the march test, a page that passed the pattern is marched where it
 * is mapped: 0, or -1 with failure filled as the pattern test fills it. */
static int16_t marchPage(const EngineContext* c, const PatternPass* pass, uint16_t frame, int16_t page,
                         FailureRecord* failure) {
    MarchStop stop;
    if (c->settings->marchTest == 0)
        return 0;
    putString("\rMarching Expanded memory:       ");
    showProgress((uint16_t)((uint16_t)page * 16u));
    if (marchWords(pass, frame, windowOffset(page), kPageWords, &stop)) {
        putString("\rReading Expanded memory:        ");
        return 0;
    }
    failure->addressHigh = (uint16_t)(page);
    if (stop.parity != 0) {
        failure->dataFound = stop.parity;
        failure->kind = kindExpandedParity;
        return -1;
    }
    failure->kind = kindExpandedMismatch;
    failure->dataExpected = stop.at.expected;
    failure->dataFound = stop.at.found;
    failure->addressLow = stop.at.offset;
    return -1;
}

/* The run itself; failure is the record the caller gets back. */
static int16_t runExpanded(const EngineContext* c, FailureRecord* failure, int16_t resume) {
    const PatternPass pass = patternPassOf(c);
    uint16_t topBlock;
    FarPointer savedPageMap;
    FarPointer list;
    uint8_t status;
    EmmFrame frame;
    EmmHandleCount handles;
    EmmPageCounts pages;
    EmmAllocation ours;
    uint16_t count, i, ourPages;
    int16_t highest, start, p;
    int16_t result = 0;
    bool writePhase = true;
    putString("\rWriting Expanded memory:        ");
    topBlock = (uint16_t)(probeBaseMemoryTop() - 0x1000);
    /* The saved state would land on a program loaded into the top block. */
    if (imageOverlaps(topBlock, kReservedParagraphs)) {
        putString("\rExpanded memory not tested: MEMSIFT lies in the top 64K of base memory.\n");
        return 0;
    }
    savedPageMap.segment = topBlock;
    savedPageMap.offset = 0;
    status = emmGetPageMap(&savedPageMap);
    if (status != 0)
        return managerError(failure, status, kNoPage);

    frame = emmGetPageFrame();
    if (frame.status != 0)
        return managerError(failure, frame.status, kNoPage);

    list.segment = (uint16_t)(topBlock + kSavedMapParagraphs);
    list.offset = 0;
    handles = emmGetAllHandlePages(&list);
    if (handles.status != 0)
        return managerError(failure, handles.status, kNoPage);
    count = (uint16_t)(handles.count & 0xFF);
    for (i = 0; i < count; ++i) {
        const uint16_t handle = peekWord(list.segment, (uint16_t)(list.offset + i * kHandleEntryBytes));
        /* EMS 4.0 lists the operating system's handle 0000h; freeing it would
         * take the memory DOS maps through it. Its pages are not free, so the
         * allocation below leaves them out. */
        if (handle == kOperatingSystemHandle)
            continue;
        status = freeHandle(handle);
        if (status != 0)
            return managerError(failure, status, kNoPage);
    }

    pages = emmGetPageCounts();
    if (pages.status != 0)
        return managerError(failure, pages.status, kNoPage);
    /* A manager with no pages would refuse to allocate none (89h); with
     * nothing to test the phases are simply empty.
     * Some managers count pages that no handle reports and none can free
     * (DOSBox's own, or pages kept for conventional memory): asking for the
     * total would fail with 88h and read as a software error, so take every
     * page that can be had. With none free the request for all shows why. */
    ourPages = pages.totalPages;
    if (pages.freePages != 0 && pages.freePages < ourPages)
        ourPages = pages.freePages;
    ours.status = 0;
    ours.handle = 0;
    if (ourPages != 0)
        ours = emmAllocatePages(ourPages);
    if (ours.status != 0)
        return managerError(failure, ours.status, kNoPage);
    highest = (int16_t)(ourPages - 1);

    start = highest;
    if (resume != 0) {
        start = failure->resumeUnit;
        if (failure->kind == kindExpandedMismatch || failure->kind == kindExpandedParity) {
            writePhase = false;
        }
    }

    if (writePhase) {
        for (p = start; p >= 0; --p) {
            showProgress((uint16_t)((uint16_t)p * 16u));
            status = emmMapPage((uint8_t)(p & 3), (uint16_t)(p), ours.handle);
            if (status != 0)
                return managerError(failure, status, p);
            writePattern(&pass, frame.segment, windowOffset(p), kPageWords, (uint16_t)(p + 1));
        }
    }

    putString("\rReading Expanded memory:        ");
    for (p = start; p >= 0; --p) {
        PatternMismatch m;
        uint8_t latched;
        showProgress((uint16_t)((uint16_t)p * 16u));
        status = emmMapPage((uint8_t)(p & 3), (uint16_t)(p), ours.handle);
        if (status != 0)
            return managerError(failure, status, p);
        m = findPatternMismatch(&pass, frame.segment, windowOffset(p), kPageWords, (uint16_t)(p + 1));
        if (m.found) {
            failure->kind = kindExpandedMismatch;
            failure->dataExpected = m.dataExpected;
            failure->dataFound = m.dataFound;
            failure->addressHigh = (uint16_t)(p);
            failure->addressLow = m.offset;
            result = -1;
            break;
        }
        latched = parityErrorLatched(&pass);
        if (latched != 0) {
            failure->dataFound = latched; /* which check fired, for the verdict */
            failure->kind = kindExpandedParity;
            failure->addressHigh = (uint16_t)(p);
            result = -1;
            break;
        }
        result = marchPage(c, &pass, frame.segment, p, failure);
        if (result != 0)
            break;
    }
    if (result == 0)
        printSectionComplete("\rExpanded");

    emmSetPageMap(&savedPageMap);
    failure->resumeUnit = result == 0 ? (int16_t)(-1) : p;
    return result;
}

EngineResult testExpandedMemory(EngineContext* context, const FailureRecord* record, int16_t resume) {
    EngineResult result;
    result.failure = *record;
    result.status = runExpanded(context, &result.failure, resume);
    return result;
}
