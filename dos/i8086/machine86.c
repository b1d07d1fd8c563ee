/* src/machine for a real PC under DOS, in 8086 code: each operation is the
 * firmware, DOS or processor call its declaration names, through the
 * register record of machine86.s. Tiny model: CS = DS = SS. */
#include "machine/host_notes.h"
#include "machine/machine.h"

typedef struct Registers {
    uint16_t ax, bx, cx, dx, si, di, ds, es, flags;
} Registers;

enum { kCarryFlag = 0x0001, kZeroFlag = 0x0040 };

typedef void (*InterruptStub)(void);
void callInterrupt(InterruptStub stub, Registers* r);
void int10(void);
void int14(void);
void int15Carry(void);
void int16(void);
void int17(void);
void int1A(void);
void int1ACarry(void);
void int21(void);
void int67(void);
void intF1(void);
void comparePatternInto(const PatternSpan* span, PatternComparison* out);
uint16_t currentDataSegment(void);
uint16_t currentStackSegment(void);
uint16_t currentStackPointer(void);
void continueInRepairedCopy(uint16_t target, uint16_t damaged, uint16_t repaired); /* start.s */

extern uint8_t entryLatches;             /* start.s, before anything read the image */
extern ImageCheckBlock imageCheckResult; /* precheck86.c, filled at start-up */

/* The block the firmware reads from the program's data. */
static uint8_t moveDescriptorTable[48];

/* A record with AX and the program's own segments, the rest zero; filled
 * in place, as the compiler copies a returned record byte by byte. */
static void setRegisters(Registers* r, uint16_t ax) {
    r->ax = ax;
    r->bx = r->cx = r->dx = r->si = r->di = r->flags = 0;
    r->ds = r->es = currentDataSegment();
}

static uint8_t high(uint16_t word) {
    return (uint8_t)(word >> 8);
}

FarPointer dosGetVector(uint8_t vector) {
    Registers r;
    FarPointer handler;
    setRegisters(&r, (uint16_t)(0x3500 | vector));
    callInterrupt(int21, &r);
    handler.segment = r.es;
    handler.offset = r.bx;
    return handler;
}

void dosExit(uint8_t code) {
    Registers r;
    setRegisters(&r, (uint16_t)(0x4C00 | code));
    callInterrupt(int21, &r);
}

void biosSetVideoMode(uint8_t mode) {
    Registers r;
    setRegisters(&r, mode);
    callInterrupt(int10, &r);
}

void biosSetCursorShape(uint16_t shape) {
    Registers r;
    setRegisters(&r, 0x0100);
    r.cx = shape;
    callInterrupt(int10, &r);
}

void biosSetCursorPosition(uint8_t page, uint8_t row, uint8_t column) {
    Registers r;
    setRegisters(&r, 0x0200);
    r.bx = (uint16_t)((uint16_t)page << 8);
    r.dx = (uint16_t)(((uint16_t)row << 8) | column);
    callInterrupt(int10, &r);
}

CursorState biosReadCursor(uint8_t page) {
    Registers r;
    CursorState cursor;
    setRegisters(&r, 0x0300);
    r.bx = (uint16_t)((uint16_t)page << 8);
    callInterrupt(int10, &r);
    cursor.shape = r.cx;
    cursor.row = high(r.dx);
    cursor.column = (uint8_t)r.dx;
    return cursor;
}

void biosSelectDisplayPage(uint8_t page) {
    Registers r;
    setRegisters(&r, (uint16_t)(0x0500 | page));
    callInterrupt(int10, &r);
}

void biosBlankWindow(uint8_t attribute, uint8_t top, uint8_t left, uint8_t bottom, uint8_t right) {
    Registers r;
    setRegisters(&r, 0x0600);
    r.bx = (uint16_t)((uint16_t)attribute << 8);
    r.cx = (uint16_t)(((uint16_t)top << 8) | left);
    r.dx = (uint16_t)(((uint16_t)bottom << 8) | right);
    callInterrupt(int10, &r);
}

/* biosTeletype: helpers86.s */

VideoState biosGetVideoState(void) {
    Registers r;
    VideoState state;
    setRegisters(&r, 0x0F00);
    callInterrupt(int10, &r);
    state.mode = (uint8_t)r.ax;
    state.columns = high(r.ax);
    state.page = high(r.bx);
    return state;
}

KeyPress biosReadKey(void) {
    Registers r;
    KeyPress key;
    setRegisters(&r, 0x0000);
    callInterrupt(int16, &r);
    key.scanCode = high(r.ax);
    key.character = (uint8_t)r.ax;
    return key;
}

KeyStatus biosKeyStatus(void) {
    Registers r;
    KeyStatus status;
    setRegisters(&r, 0x0100);
    callInterrupt(int16, &r);
    status.waiting = (r.flags & kZeroFlag) == 0;
    status.key.scanCode = high(r.ax);
    status.key.character = (uint8_t)r.ax;
    return status;
}

uint8_t biosSerialSend(uint8_t unit, uint8_t character) {
    Registers r;
    setRegisters(&r, (uint16_t)(0x0100 | character));
    r.dx = unit;
    callInterrupt(int14, &r);
    return high(r.ax);
}

uint8_t biosPrinterSend(uint8_t unit, uint8_t character) {
    Registers r;
    setRegisters(&r, character);
    r.dx = unit;
    callInterrupt(int17, &r);
    return high(r.ax);
}

uint32_t biosTickCount(void) {
    Registers r;
    setRegisters(&r, 0x0000);
    callInterrupt(int1A, &r);
    return ((uint32_t)r.cx << 16) | r.dx;
}

void biosSetTickCount(uint32_t ticks) {
    Registers r;
    setRegisters(&r, 0x0100);
    r.cx = (uint16_t)(ticks >> 16);
    r.dx = (uint16_t)ticks;
    callInterrupt(int1A, &r);
}

ClockTime biosReadRealTimeClock(void) {
    Registers r;
    ClockTime time;
    setRegisters(&r, 0x0200);
    callInterrupt(int1ACarry, &r);
    time.present = (r.flags & kCarryFlag) == 0;
    time.hours = high(r.cx);
    time.minutes = (uint8_t)r.cx;
    time.seconds = high(r.dx);
    return time;
}

ExtendedSize biosExtendedMemorySize(void) {
    Registers r;
    ExtendedSize size;
    setRegisters(&r, 0x8800);
    callInterrupt(int15Carry, &r);
    size.supported = (r.flags & kCarryFlag) == 0;
    size.sizeK = r.ax;
    return size;
}

uint8_t biosMoveBlock(uint16_t wordCount, const FarPointer* table) {
    Registers r;
    setRegisters(&r, 0x8700);
    r.cx = wordCount;
    r.es = table->segment;
    r.si = table->offset;
    /* The carry the service answers with, not the caller's. */
    callInterrupt(int15Carry, &r);
    return high(r.ax);
}

EmmFrame emmGetPageFrame(void) {
    Registers r;
    EmmFrame frame;
    setRegisters(&r, 0x4100);
    callInterrupt(int67, &r);
    frame.status = high(r.ax);
    frame.segment = r.bx;
    return frame;
}

EmmPageCounts emmGetPageCounts(void) {
    Registers r;
    EmmPageCounts counts;
    setRegisters(&r, 0x4200);
    callInterrupt(int67, &r);
    counts.status = high(r.ax);
    counts.freePages = r.bx;
    counts.totalPages = r.dx;
    return counts;
}

EmmAllocation emmAllocatePages(uint16_t pages) {
    Registers r;
    EmmAllocation allocation;
    setRegisters(&r, 0x4300);
    r.bx = pages;
    callInterrupt(int67, &r);
    allocation.status = high(r.ax);
    allocation.handle = r.dx;
    return allocation;
}

uint8_t emmMapPage(uint8_t physicalPage, uint16_t logicalPage, uint16_t handle) {
    Registers r;
    setRegisters(&r, (uint16_t)(0x4400 | physicalPage));
    r.bx = logicalPage;
    r.dx = handle;
    callInterrupt(int67, &r);
    return high(r.ax);
}

/* A manager function that takes only a handle in DX: its status. */
static uint8_t emmHandleCall(uint16_t ax, uint16_t handle) {
    Registers r;
    setRegisters(&r, ax);
    r.dx = handle;
    callInterrupt(int67, &r);
    return high(r.ax);
}

uint8_t emmDeallocatePages(uint16_t handle) {
    return emmHandleCall(0x4500, handle);
}

uint8_t emmRestorePageMap(uint16_t handle) {
    return emmHandleCall(0x4800, handle);
}

EmmHandleCount emmGetAllHandlePages(const FarPointer* table) {
    Registers r;
    EmmHandleCount count;
    setRegisters(&r, 0x4D00);
    r.es = table->segment;
    r.di = table->offset;
    callInterrupt(int67, &r);
    count.status = high(r.ax);
    count.count = r.bx;
    return count;
}

uint8_t emmGetPageMap(const FarPointer* destination) {
    Registers r;
    setRegisters(&r, 0x4E00);
    r.es = destination->segment;
    r.di = destination->offset;
    callInterrupt(int67, &r);
    return high(r.ax);
}

uint8_t emmSetPageMap(const FarPointer* source) {
    Registers r;
    setRegisters(&r, 0x4E01);
    r.ds = source->segment;
    r.si = source->offset;
    callInterrupt(int67, &r);
    return high(r.ax);
}

PatternComparison comparePattern(const PatternSpan* span) {
    PatternComparison comparison;
    comparePatternInto(span, &comparison);
    return comparison;
}

FarPointer programBlockAddress(ProgramBlock block) {
    FarPointer where;
    (void)block;
    where.segment = currentDataSegment();
    where.offset = (uint16_t)moveDescriptorTable;
    return where;
}

/* The start-up's move into a sound copy, with a word the copy takes as it is. */
void copyImageAndContinue(uint16_t targetSegment) {
    continueInRepairedCopy(targetSegment, 0, peekWord(currentCodeSegment(), 0));
}

StackPosition currentStack(void) {
    StackPosition stack;
    stack.segment = currentStackSegment();
    stack.pointer = currentStackPointer();
    return stack;
}

ImageCheckBlock loadedImageCheck(void) {
    return imageCheckResult;
}

uint8_t maskNmiAtEntry(void) {
    return entryLatches;
}

/* ---------------------------------------------------------------- notes to a virtual PC's host */

/* Whether the ROM carries the virtual PC's note signature; asked once. */
static bool hostTakesNotes(void) {
    static const char signature[] = kHostNoteSignature;
    static uint8_t known; /* 0 not asked yet, 1 it does, 2 it does not */
    if (known == 0) {
        uint16_t i;
        known = 1;
        for (i = 0; i < kHostNoteSignatureBytes; ++i) {
            if (peekByte(kHostNoteSegment, (uint16_t)(kHostNoteOffset + i)) != (uint8_t)signature[i])
                known = 2;
        }
    }
    return known == 1;
}

static void putNoteWord(uint8_t* record, uint16_t at, uint16_t value) {
    record[at] = (uint8_t)value;
    record[at + 1] = high(value);
}

static void putNoteDword(uint8_t* record, uint16_t at, uint32_t value) {
    putNoteWord(record, at, (uint16_t)value);
    putNoteWord(record, (uint16_t)(at + 2), (uint16_t)(value >> 16));
}

void noteFailureReport(const FailureNote* note) {
    static uint8_t record[kFailureNoteBytes];
    Registers r;
    if (!hostTakesNotes())
        return;
    putNoteWord(record, kFailureNoteKind, note->kind);
    record[kFailureNoteMemory] = (uint8_t)note->memory;
    record[kFailureNoteVerdict] = (uint8_t)note->verdict;
    putNoteWord(record, kFailureNoteBank, (uint16_t)note->bank);
    putNoteWord(record, kFailureNoteFound, note->found);
    putNoteWord(record, kFailureNoteExpected, note->expected);
    putNoteWord(record, kFailureNoteCycle, note->cycle);
    record[kFailureNoteHasData] = (uint8_t)(note->hasData ? 1 : 0);
    record[kFailureNoteDiagnosis] = note->diagnosis;
    record[kFailureNoteDiagnosisDetail] = note->diagnosisDetail;
    putNoteWord(record, kFailureNoteAddress, (uint16_t)note->address);
    putNoteWord(record, kFailureNoteBits, (uint16_t)note->bits);
    putNoteWord(record, kFailureNotePage, (uint16_t)note->page);
    putNoteWord(record, kFailureNoteOffset, note->offset);
    record[kFailureNoteFlags] =
        (uint8_t)((note->hasLinear ? kFailureNoteHasLinear : 0) | (note->hasBank ? kFailureNoteHasBank : 0) |
                  (note->bankOnOption ? kFailureNoteBankOnOption : 0));
    putNoteDword(record, kFailureNoteLinear, note->linear);
    putNoteDword(record, kFailureNoteBankStart, note->bankStart);
    putNoteDword(record, kFailureNoteBankBytes, note->bankBytes);
    putNoteWord(record, kFailureNoteTableBits, note->tableBits);
    putNoteWord(record, kFailureNoteChipSizeK, note->chipSizeK);
    putNoteWord(record, kFailureNoteBoardChoice, note->boardChoice);
    setRegisters(&r, (uint16_t)((uint16_t)kHostNoteFailure << 8));
    r.si = (uint16_t)record;
    callInterrupt(intF1, &r);
}

void noteSettings(uint16_t chipSizeK, uint16_t boardChoice, bool continueOnError) {
    Registers r;
    if (!hostTakesNotes())
        return;
    setRegisters(&r, (uint16_t)(((uint16_t)kHostNoteSettings << 8) | (continueOnError ? 1 : 0)));
    r.cx = chipSizeK;
    r.dx = boardChoice;
    callInterrupt(intF1, &r);
}

void noteUsageShown(uint16_t refusedEntry) {
    Registers r;
    if (!hostTakesNotes())
        return;
    setRegisters(&r, (uint16_t)(((uint16_t)kHostNoteUsage << 8) | (refusedEntry & 0xFF)));
    callInterrupt(intF1, &r);
}

void noteSection(const SectionNote* note) {
    Registers r;
    if (!hostTakesNotes())
        return;
    setRegisters(&r, (uint16_t)(((uint16_t)kHostNoteSection << 8) | (uint8_t)note->event));
    r.bx = (uint16_t)(((uint16_t)note->mask << 8) | (uint8_t)note->memory | (note->march != 0 ? 0x80 : 0));
    r.cx = note->cycle;
    r.dx = note->repeatCount;
    callInterrupt(intF1, &r);
}
