/* Extended memory: every 4 KB block is built in a staging buffer in base
 * memory and moved up through the AT BIOS block move, then moved back down
 * and compared there. */

#include "engines/board_probe.h"
#include "engines/engines.h"
#include "engines/march_test.h"
#include "engines/move_descriptor_table.h"
#include "engines/test_pattern.h"
#include "machine/machine.h"
#include "screen/console.h"

enum { kBlockWords = 0x800 };
enum { kAttemptsPerBlock = 3 };
enum { kBufferParagraphs = 0x100 }; /* 4 KB */

/* The 4 KB blocks below the 16 MB line, which the 80286's 24-bit descriptor
 * base reaches; above it only a firmware that takes byte 7 of the descriptor
 * (bits 24-31, as 386 firmware does) moves to the address asked for. */
enum { kBlocksBelow16M = 3840 };

typedef struct BlockAddress {
    uint16_t low; /* bits 0-15 */
    uint8_t high; /* bits 16-23 */
    uint8_t top;  /* bits 24-31 */
} BlockAddress;

static uint32_t blockStart(int16_t block) {
    return 0x100000UL + (uint32_t)((uint16_t)(block)) * 0x1000u;
}

static BlockAddress blockBase(int16_t block) {
    const uint32_t address = blockStart(block);
    BlockAddress base;
    base.low = (uint16_t)(address);
    base.high = (uint8_t)(address >> 16);
    base.top = (uint8_t)(address >> 24);
    return base;
}

/* The table lives in the program's data, where the firmware reads it; the
 * engine writes it there field by field. */
typedef struct DescriptorTable {
    FarPointer where;
} DescriptorTable;

static void pokeTableWord(const DescriptorTable* table, uint16_t at, uint16_t value) {
    pokeWord(table->where.segment, (uint16_t)(table->where.offset + at), value);
}

static void pokeTableByte(const DescriptorTable* table, uint16_t at, uint8_t value) {
    pokeByte(table->where.segment, (uint16_t)(table->where.offset + at), value);
}

static void storeDescriptorHead(const DescriptorTable* table, uint16_t at) {
    pokeTableWord(table, (uint16_t)(at + offsetof(SegmentDescriptor, limit)), kMoveLimit);
    pokeTableByte(table, (uint16_t)(at + offsetof(SegmentDescriptor, access)), kMoveAccess);
}

static void storeBase(const DescriptorTable* table, uint16_t at, const BlockAddress* base) {
    pokeTableWord(table, (uint16_t)(at + offsetof(SegmentDescriptor, baseLow)), base->low);
    pokeTableByte(table, (uint16_t)(at + offsetof(SegmentDescriptor, baseHigh)), base->high);
    pokeTableByte(table, (uint16_t)(at + offsetof(SegmentDescriptor, baseTop)), base->top);
}

static void initialiseTable(const DescriptorTable* table) {
    uint16_t i;
    for (i = 0; i < sizeof(MoveDescriptorTable); i += 2)
        pokeTableWord(table, i, 0);
    storeDescriptorHead(table, offsetof(MoveDescriptorTable, source));
    storeDescriptorHead(table, offsetof(MoveDescriptorTable, target));
}

static void setSource(const DescriptorTable* table, int16_t block) {
    const BlockAddress base = blockBase(block);
    storeBase(table, offsetof(MoveDescriptorTable, source), &base);
}

static void setTarget(const DescriptorTable* table, int16_t block) {
    const BlockAddress base = blockBase(block);
    storeBase(table, offsetof(MoveDescriptorTable, target), &base);
}

static void setSourceHigh(const DescriptorTable* table, uint8_t high) {
    pokeTableByte(table, offsetof(MoveDescriptorTable, source) + 4, high);
}

static void setTargetHigh(const DescriptorTable* table, uint8_t high) {
    pokeTableByte(table, offsetof(MoveDescriptorTable, target) + 4, high);
}

static uint8_t moveBlock(const DescriptorTable* table) {
    return biosMoveBlock(kBlockWords, &table->where);
}

static int16_t recordFailure(FailureRecord* failure, uint16_t kind, int16_t block, uint16_t byteOffset) {
    BlockAddress base = blockBase(block);
    failure->kind = kind;
    failure->resumeUnit = block;
    failure->addressHigh = (uint16_t)(base.high | ((uint16_t)base.top << 8));
    failure->addressLow = (uint16_t)(base.low + byteOffset);
    enableInterrupts();
    return -1;
}

/* The buffer and the end of the blocks the last run tested, for the probes
 * after its failure. */
static uint16_t probeBuffer;
static uint32_t probeEnd;

uint32_t extendedProbeEnd(void) {
    return probeEnd;
}

/* words words between the buffer at offset and extended memory at
 * physical, up into extended memory or down from it: the move's status. */
static uint8_t moveWords(const DescriptorTable* table, uint8_t bufferHigh, uint32_t physical, uint16_t offset,
                         uint16_t words, bool up) {
    const uint16_t there = up ? offsetof(MoveDescriptorTable, target) : offsetof(MoveDescriptorTable, source);
    const uint16_t here =
        (uint16_t)(offsetof(MoveDescriptorTable, source) + offsetof(MoveDescriptorTable, target) - there);
    initialiseTable(table);
    pokeTableWord(table, (uint16_t)(here + offsetof(SegmentDescriptor, baseLow)), offset);
    pokeTableByte(table, (uint16_t)(here + offsetof(SegmentDescriptor, baseHigh)), bufferHigh);
    pokeTableWord(table, (uint16_t)(there + offsetof(SegmentDescriptor, baseLow)), (uint16_t)(physical));
    pokeTableByte(table, (uint16_t)(there + offsetof(SegmentDescriptor, baseHigh)),
                  (uint8_t)(physical >> 16));
    pokeTableByte(table, (uint16_t)(there + offsetof(SegmentDescriptor, baseTop)), (uint8_t)(physical >> 24));
    return biosMoveBlock(words, &table->where);
}

uint16_t extendedWord(uint32_t physical, uint16_t value, bool write) {
    DescriptorTable table;
    table.where = programBlockAddress(programBlockMoveDescriptorTable);
    pokeWord(probeBuffer, 0, value);
    moveWords(&table, (uint8_t)(probeBuffer >> 12), physical, 0, 1, write);
    return peekWord(probeBuffer, 0);
}

/* Whether the firmware's move reaches above 16 MB. One that ignores byte 7
 * wraps at the 16 MB line, so a read from 16 MB brings the first 4 KB of
 * memory instead: the vector table and BIOS data, which do not change while
 * interrupts are off. Reading is harmless either way; a write would not be. */
static bool movesAbove16M(const DescriptorTable* table, uint16_t buffer, uint8_t bufferHigh) {
    uint16_t i;
    setSource(table, kBlocksBelow16M);
    setTargetHigh(table, bufferHigh);
    if (moveBlock(table) != 0)
        return false;
    for (i = 0; i < kBlockWords; ++i) {
        if (peekWord(buffer, (uint16_t)(i * 2)) != peekWord(0, (uint16_t)(i * 2)))
            return true;
    }
    return false;
}

/* The buffer's words, all of them value, or the first that is not. */
static bool bufferHolds(uint16_t buffer, uint16_t value, WordMismatch* first) {
    MarchSpan span;
    span.segment = buffer;
    span.offset = 0;
    span.words = kBlockWords;
    span.expected = value;
    span.value = 0;
    span.flags = marchRead;
    return marchStep(&span, first);
}

static void fillBuffer(uint16_t buffer, uint16_t value) {
    MarchSpan span;
    WordMismatch unused;
    span.segment = buffer;
    span.offset = 0;
    span.words = kBlockWords;
    span.expected = 0;
    span.value = value;
    span.flags = marchWrite;
    marchStep(&span, &unused);
}

/* One move of block b down into the buffer (up: from it), its status. */
static uint8_t moveOnce(const DescriptorTable* table, uint8_t bufferHigh, int16_t b, bool up) {
    return moveWords(table, bufferHigh, blockStart(b), 0, kBlockWords, up);
}

/* Block b moved up from the buffer; for a downward element in 256-byte
 * pieces from its top down. Each move writes upward, so a cell whose write
 * disturbs one above it in another piece then does so after that one was
 * written, as it would be in a march. The move's status. */
enum { kPieceBytes = 0x100 };
static uint8_t moveUp(const DescriptorTable* table, uint8_t bufferHigh, int16_t b, bool down) {
    const uint32_t base = blockStart(b);
    uint16_t piece = kBlockWords * 2;
    uint8_t status;
    if (!down)
        return moveOnce(table, bufferHigh, b, true);
    do {
        piece = (uint16_t)(piece - kPieceBytes);
        status = moveWords(table, bufferHigh, base + piece, piece, kPieceBytes / 2, true);
    } while (status == 0 && piece != 0);
    return status;
}

/* Whether block b holds value throughout: 0 it does, else the move's
 * status, or kindExtendedMismatch with first filled. */
static uint16_t blockHolds(const DescriptorTable* table, uint16_t buffer, uint8_t bufferHigh, int16_t b,
                           uint16_t value, WordMismatch* first) {
    const uint8_t status = moveOnce(table, bufferHigh, b, false);
    if (status != 0)
        return (uint16_t)((uint16_t)status << 8);
    return (uint16_t)(bufferHolds(buffer, value, first) ? 0 : kindExtendedMismatch);
}

/* A block read wrong that reads FFFFh throughout: no chip of its bank
 * answered, the bank's /RAS or /CAS rather than its chips. */
static bool blockFloats(RunState* run, uint16_t buffer) {
    WordMismatch unused;
    if (!bufferHolds(buffer, 0xFFFFu, &unused))
        return false;
    run->diagnosis = diagnosisDeadBank;
    return true;
}

/* The i-th block in element e's order. */
static int16_t blockInOrder(uint16_t e, int16_t highest, int16_t i) {
    return marchElementGoesDown(e) ? (int16_t)(highest - i) : i;
}

/* Whether a block after the i-th of element e's order reads wrong too. */
static bool fadedAfter(const DescriptorTable* table, uint16_t buffer, uint8_t bufferHigh, int16_t highest,
                       int16_t i, uint16_t e, uint16_t value) {
    WordMismatch unused;
    while (++i <= highest) {
        if (blockHolds(table, buffer, bufferHigh, blockInOrder(e, highest, i), value, &unused) ==
            kindExtendedMismatch)
            return true;
    }
    return false;
}

static const char kMarchingExtendedLabel[] = "\rMarching Extended memory:       ";

/* The march test over the blocks, a block at a time through the buffer:
 * each element's reads and writes of a block are its words in turn, the
 * blocks in the element's order. The closing read waits the retention
 * time first, interrupts on for the clock. After a block reads wrong the
 * element reads on over the blocks it had not reached, which still hold the
 * last element's words: one wrong there too, far from the first, is the
 * refresh's doing, not a chip's. 0, or -1 with failure filled. */
static int16_t marchBlocks(const PatternPass* pass, const DescriptorTable* table, uint16_t buffer,
                           uint8_t bufferHigh, int16_t highest, FailureRecord* failure, RunState* run) {
    uint16_t k, e;
    putString(kMarchingExtendedLabel);
    for (k = 0; k < kMarchBackgrounds; ++k) {
        for (e = 0; e < kMarchElements; ++e) {
            const bool retention = k + 1 == kMarchBackgrounds && e + 1 == kMarchElements;
            MarchSpan element;
            int16_t i;
            marchElementSpan(pass, k, e, &element);
            if (retention) {
                enableInterrupts();
                waitForRetention("\rHolding Extended memory:        ");
                disableInterrupts();
                putString(kMarchingExtendedLabel);
            }
            for (i = 0; i <= highest; ++i) {
                const int16_t b = blockInOrder(e, highest, i);
                WordMismatch first;
                uint16_t kind = 0;
                if ((i & 15) == 0)
                    showProgress((uint16_t)(b * 4));
                if ((element.flags & marchRead) != 0)
                    kind = blockHolds(table, buffer, bufferHigh, b, element.expected, &first);
                if (kind == kindExtendedMismatch) {
                    if (!blockFloats(run, buffer) &&
                        fadedAfter(table, buffer, bufferHigh, highest, i, e, element.expected))
                        run->diagnosis = diagnosisRefresh;
                    failure->dataExpected = first.expected;
                    failure->dataFound = first.found;
                    run->extendedMarchFailed = 1;
                    return recordFailure(failure, kind, b, first.offset);
                }
                if (kind == 0 && (element.flags & marchWrite) != 0) {
                    fillBuffer(buffer, element.value);
                    kind = (uint16_t)((uint16_t)moveUp(table, bufferHigh, b, marchElementGoesDown(e)) << 8);
                }
                if (kind != 0) {
                    run->extendedMarchFailed = 1;
                    return recordFailure(failure, kind, b, 0);
                }
            }
        }
    }
    return 0;
}

/* The run itself; failure is the record the caller gets back. */
static int16_t runExtended(const EngineContext* c, FailureRecord* failure, int16_t resume) {
    const PatternPass pass = patternPassOf(c);
    DescriptorTable table;
    ExtendedSize size;
    uint16_t sizeK, buffer, attempts;
    uint8_t bufferHigh, status;
    int16_t highest, start, b;
    uint16_t untestedK = 0;
    bool writePhase = true;
    bool marchOnly;
    disableInterrupts();
    table.where = programBlockAddress(programBlockMoveDescriptorTable);
    initialiseTable(&table);
    putString("\rWriting Extended memory:        ");

    /* Without the service there is nothing to move blocks with. */
    size = biosExtendedMemorySize();
    sizeK = size.supported ? size.sizeK : 0;
    highest = (int16_t)((int16_t)(sizeK >> 2) - 1);
    buffer = (uint16_t)(probeBaseMemoryTop() - 0x1000);
    /* A program loaded into the top block would be overwritten by the buffer. */
    if (imageOverlaps(buffer, kBufferParagraphs)) {
        putString("\rExtended memory not tested: MEMSIFT lies in the top 64K of base memory.\n");
        enableInterrupts();
        return 0;
    }
    bufferHigh = (uint8_t)(buffer >> 12);
    if (highest >= kBlocksBelow16M) {
        if (!movesAbove16M(&table, buffer, bufferHigh)) {
            untestedK = (uint16_t)(sizeK - (uint16_t)(kBlocksBelow16M)*4);
            highest = kBlocksBelow16M - 1;
        }
        initialiseTable(&table);
    }
    setSourceHigh(&table, bufferHigh);
    probeBuffer = buffer;
    probeEnd = 0x100000UL + ((uint32_t)(highest) + 1) * 0x1000u;

    start = highest;
    if (resume != 0) {
        start = failure->resumeUnit;
        if (failure->kind == kindExtendedMismatch)
            writePhase = false;
    }
    /* The blocks below a march's failure hold the march's words, not the
     * pattern: the run goes on with the march over them alone, which
     * writes before it reads. */
    marchOnly = resume != 0 && c->run->extendedMarchFailed != 0;
    c->run->extendedMarchFailed = 0;
    if (marchOnly)
        writePhase = false;

    if (writePhase) {
        for (b = start; b >= 0; --b) {
            showProgress((uint16_t)(b * 4));
            writePattern(&pass, buffer, 0, kBlockWords, (uint16_t)(b + 1));
            for (attempts = 0;;) {
                setTarget(&table, b);
                status = moveBlock(&table);
                if (status == 0)
                    break;
                initialiseTable(&table);
                setSourceHigh(&table, bufferHigh);
                if (++attempts == kAttemptsPerBlock)
                    return recordFailure(failure, (uint16_t)((uint16_t)status << 8), b, 0);
            }
        }
    }

    putString("\rReading Extended memory:        ");
    /* The target low word is 0 here: block 0's after the write phase, the
     * fresh table's otherwise. */
    setTargetHigh(&table, bufferHigh);
    for (b = marchOnly ? -1 : start; b >= 0; --b) {
        showProgress((uint16_t)(b * 4));
        /* Failed moves and failed comparisons share the block's attempts. */
        for (attempts = 0;;) {
            setSource(&table, b);
            status = moveBlock(&table);
            if (status == 0) {
                PatternMismatch m = findPatternMismatch(&pass, buffer, 0, kBlockWords, (uint16_t)(b + 1));
                if (!m.found)
                    break;
                initialiseTable(&table);
                setTargetHigh(&table, bufferHigh);
                if (++attempts == kAttemptsPerBlock) {
                    failure->dataExpected = m.dataExpected;
                    failure->dataFound = m.dataFound;
                    blockFloats(c->run, buffer);
                    return recordFailure(failure, kindExtendedMismatch, b, m.offset);
                }
                continue;
            }
            initialiseTable(&table);
            setTargetHigh(&table, bufferHigh);
            if (++attempts == kAttemptsPerBlock)
                return recordFailure(failure, (uint16_t)((uint16_t)status << 8), b, 0);
        }
    }

    if (c->settings->marchTest != 0 &&
        marchBlocks(&pass, &table, buffer, bufferHigh, marchOnly ? start : highest, failure, c->run) != 0)
        return -1;
    printSectionComplete("\rExtended");
    if (untestedK != 0)
        screenPrintf("%uk of extended memory above 16M not tested: the BIOS moves reach 16M only.\n",
                     (unsigned)(untestedK));
    enableInterrupts();
    return 0;
}

EngineResult testExtendedMemory(EngineContext* context, const FailureRecord* record, int16_t resume) {
    EngineResult result;
    result.failure = *record;
    result.status = runExtended(context, &result.failure, resume);
    return result;
}
