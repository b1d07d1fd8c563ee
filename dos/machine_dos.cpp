// src/machine for a real PC under DOS: each operation is the firmware,
// DOS or processor call its declaration names. Built with -m16 for a 386 or
// later, tiny model (CS = DS = SS at start). FS is used for far accesses
// because the compiler assumes ES = DS for its own string instructions.
#include "machine/host_notes.h"
#include "machine/machine.h"
#include "machine/pattern_chain.h"

extern "C" ::ImageCheckBlock imageCheckResult;  // precheck.cpp, filled at start-up
extern "C" uint8_t entry_latches;               // start.S, before the image check

namespace {

// Blocks the firmware and the manager read from the program's data.
uint8_t moveDescriptorTable[48];
uint8_t handleList[1024];

inline uint16_t dataSegment() {
    uint16_t ds;
    asm volatile("movw %%ds, %0" : "=r"(ds));
    return ds;
}

}  // namespace

FarPointer dosGetVector(uint8_t vector) {
    uint16_t segment, offset;
    asm volatile(
        "pushw %%es\n\t"
        "int $0x21\n\t"
        "movw %%es, %%ax\n\t"
        "popw %%es"
        : "=a"(segment), "=b"(offset)
        : "a"(uint16_t(0x3500 | vector))
        : "cc", "memory");
    return FarPointer{segment, offset};
}

void dosExit(uint8_t code) {
    asm volatile("int $0x21" : : "a"(uint16_t(0x4C00 | code)) : "memory");
    __builtin_unreachable();
}

// Some firmware destroys BP in INT 10h (scrolls); keep it.
#define VIDEO_INT "pushw %%bp\n\tint $0x10\n\tpopw %%bp"

void biosSetVideoMode(uint8_t mode) {
    asm volatile(VIDEO_INT : : "a"(uint16_t(mode)) : "cc", "memory", "bx", "cx", "dx", "si", "di");
}

void biosSetCursorShape(uint16_t shape) {
    asm volatile(VIDEO_INT : : "a"(uint16_t(0x0100)), "c"(shape) : "cc", "memory", "bx", "dx", "si", "di");
}

void biosSetCursorPosition(uint8_t page, uint8_t row, uint8_t column) {
    asm volatile(VIDEO_INT
                 :
                 : "a"(uint16_t(0x0200)), "b"(uint16_t(page << 8)), "d"(uint16_t((row << 8) | column))
                 : "cc", "memory", "cx", "si", "di");
}

CursorState biosReadCursor(uint8_t page) {
    uint16_t shape, position;
    uint16_t ax = 0x0300, bx = uint16_t(page << 8);
    asm volatile(VIDEO_INT : "+a"(ax), "+b"(bx), "=c"(shape), "=d"(position) : : "cc", "memory", "si", "di");
    return CursorState{shape, uint8_t(position >> 8), uint8_t(position)};
}

void biosSelectDisplayPage(uint8_t page) {
    asm volatile(VIDEO_INT : : "a"(uint16_t(0x0500 | page)) : "cc", "memory", "bx", "cx", "dx", "si", "di");
}

void biosBlankWindow(uint8_t attribute, uint8_t top, uint8_t left, uint8_t bottom, uint8_t right) {
    asm volatile(VIDEO_INT
                 :
                 : "a"(uint16_t(0x0600)), "b"(uint16_t(attribute << 8)), "c"(uint16_t((top << 8) | left)),
                   "d"(uint16_t((bottom << 8) | right))
                 : "cc", "memory", "si", "di");
}

void biosTeletype(uint8_t character, uint8_t page, uint8_t colour) {
    asm volatile(VIDEO_INT
                 :
                 : "a"(uint16_t(0x0E00 | character)), "b"(uint16_t((page << 8) | colour))
                 : "cc", "memory", "cx", "dx", "si", "di");
}

VideoState biosGetVideoState() {
    uint16_t ax = 0x0F00, bx;
    asm volatile(VIDEO_INT : "+a"(ax), "=b"(bx) : : "cc", "memory", "cx", "dx", "si", "di");
    return VideoState{uint8_t(ax), uint8_t(ax >> 8), uint8_t(bx >> 8)};
}

KeyPress biosReadKey() {
    uint16_t ax = 0x0000;
    asm volatile("int $0x16" : "+a"(ax) : : "cc", "memory");
    return KeyPress{uint8_t(ax >> 8), uint8_t(ax)};
}

KeyStatus biosKeyStatus() {
    uint16_t ax = 0x0100;
    uint8_t none;
    asm volatile("int $0x16\n\tsetz %1" : "+a"(ax), "=qm"(none) : : "cc", "memory");
    return KeyStatus{none == 0, KeyPress{uint8_t(ax >> 8), uint8_t(ax)}};
}

uint8_t biosSerialSend(uint8_t unit, uint8_t character) {
    uint16_t ax = uint16_t(0x0100 | character);
    asm volatile("int $0x14" : "+a"(ax) : "d"(uint16_t(unit)) : "cc", "memory");
    return uint8_t(ax >> 8);
}

uint8_t biosPrinterSend(uint8_t unit, uint8_t character) {
    uint16_t ax = uint16_t(character);
    // The published interface preserves everything but AH; print spoolers
    // are known to change BX.
    asm volatile("int $0x17" : "+a"(ax) : "d"(uint16_t(unit)) : "cc", "memory", "bx");
    return uint8_t(ax >> 8);
}

uint32_t biosTickCount() {
    uint16_t ax = 0x0000, high, low;
    asm volatile("int $0x1A" : "+a"(ax), "=c"(high), "=d"(low) : : "cc", "memory");
    return (uint32_t(high) << 16) | low;
}

void biosSetTickCount(uint32_t ticks) {
    uint16_t ax = 0x0100;
    asm volatile("int $0x1A" : "+a"(ax) : "c"(uint16_t(ticks >> 16)), "d"(uint16_t(ticks)) : "cc", "memory");
}

ClockTime biosReadRealTimeClock() {
    // STC first: a firmware without the function returns with the caller's flags.
    uint16_t ax = 0x0200, cx = 0, dx = 0;
    uint8_t carry;
    asm volatile("stc\n\tint $0x1A\n\tsetc %3"
                 : "+a"(ax), "+c"(cx), "+d"(dx), "=qm"(carry)
                 :
                 : "cc", "memory");
    return ClockTime{carry == 0, uint8_t(cx >> 8), uint8_t(cx), uint8_t(dx >> 8)};
}

ExtendedSize biosExtendedMemorySize() {
    uint16_t ax = 0x8800;
    uint8_t carry;
    asm volatile("stc\n\tint $0x15\n\tsetc %1" : "+a"(ax), "=qm"(carry) : : "cc", "memory", "bx", "cx", "dx");
    return ExtendedSize{carry == 0, ax};
}

uint8_t biosMoveBlock(uint16_t wordCount, const FarPointer* table) {
    uint16_t ax = 0x8700;
    uint16_t segment = table->segment, count = wordCount, offset = table->offset;
    asm volatile(
        "pushw %%es\n\t"
        "movw %%dx, %%es\n\t"
        "int $0x15\n\t"
        "popw %%es"
        : "+a"(ax), "+d"(segment), "+c"(count), "+S"(offset)
        :
        : "cc", "memory", "bx", "di");
    return uint8_t(ax >> 8);
}

EmmFrame emmGetPageFrame() {
    uint16_t ax = 0x4100, bx;
    asm volatile("int $0x67" : "+a"(ax), "=b"(bx) : : "cc", "memory");
    return EmmFrame{uint8_t(ax >> 8), bx};
}

EmmPageCounts emmGetPageCounts() {
    uint16_t ax = 0x4200, bx, dx;
    asm volatile("int $0x67" : "+a"(ax), "=b"(bx), "=d"(dx) : : "cc", "memory");
    return EmmPageCounts{uint8_t(ax >> 8), bx, dx};
}

EmmAllocation emmAllocatePages(uint16_t pages) {
    uint16_t ax = 0x4300, dx;
    asm volatile("int $0x67" : "+a"(ax), "=d"(dx) : "b"(pages) : "cc", "memory");
    return EmmAllocation{uint8_t(ax >> 8), dx};
}

uint8_t emmMapPage(uint8_t physicalPage, uint16_t logicalPage, uint16_t handle) {
    uint16_t ax = uint16_t(0x4400 | physicalPage);
    asm volatile("int $0x67" : "+a"(ax) : "b"(logicalPage), "d"(handle) : "cc", "memory");
    return uint8_t(ax >> 8);
}

uint8_t emmDeallocatePages(uint16_t handle) {
    uint16_t ax = 0x4500;
    asm volatile("int $0x67" : "+a"(ax) : "d"(handle) : "cc", "memory");
    return uint8_t(ax >> 8);
}

uint8_t emmRestorePageMap(uint16_t handle) {
    uint16_t ax = 0x4800;
    asm volatile("int $0x67" : "+a"(ax) : "d"(handle) : "cc", "memory");
    return uint8_t(ax >> 8);
}

EmmHandleCount emmGetAllHandlePages(const FarPointer* table) {
    uint16_t ax = 0x4D00, bx;
    asm volatile(
        "pushw %%es\n\t"
        "movw %3, %%es\n\t"
        "int $0x67\n\t"
        "popw %%es"
        : "+a"(ax), "=b"(bx)
        : "D"(table->offset), "r"(table->segment)
        : "cc", "memory");
    return EmmHandleCount{uint8_t(ax >> 8), bx};
}

uint8_t emmGetPageMap(const FarPointer* destination) {
    uint16_t ax = 0x4E00;
    asm volatile(
        "pushw %%es\n\t"
        "movw %2, %%es\n\t"
        "int $0x67\n\t"
        "popw %%es"
        : "+a"(ax)
        : "D"(destination->offset), "r"(destination->segment)
        : "cc", "memory");
    return uint8_t(ax >> 8);
}

uint8_t emmSetPageMap(const FarPointer* source) {
    uint16_t ax = 0x4E01;
    asm volatile(
        "pushw %%ds\n\t"
        "movw %2, %%ds\n\t"
        "int $0x67\n\t"
        "popw %%ds"
        : "+a"(ax)
        : "S"(source->offset), "r"(source->segment)
        : "cc", "memory");
    return uint8_t(ax >> 8);
}

uint8_t peekByte(uint16_t segment, uint16_t offset) {
    uint8_t value;
    asm volatile("movw %1, %%fs\n\tmovb %%fs:(%2), %0" : "=q"(value) : "r"(segment), "b"(offset) : "memory");
    return value;
}

uint16_t peekWord(uint16_t segment, uint16_t offset) {
    uint16_t value;
    asm volatile("movw %1, %%fs\n\tmovw %%fs:(%2), %0" : "=r"(value) : "r"(segment), "b"(offset) : "memory");
    return value;
}

void pokeByte(uint16_t segment, uint16_t offset, uint8_t value) {
    asm volatile("movw %0, %%fs\n\tmovb %2, %%fs:(%1)" : : "r"(segment), "b"(offset), "q"(value) : "memory");
}

void pokeWord(uint16_t segment, uint16_t offset, uint16_t value) {
    asm volatile("movw %0, %%fs\n\tmovw %2, %%fs:(%1)" : : "r"(segment), "b"(offset), "r"(value) : "memory");
}

uint16_t fillPattern(const PatternSpan* span) {
    uint16_t word = span->seed;
    uint16_t offset = span->offset;
    for (uint16_t i = 0; i < span->words; ++i) {
        pokeWord(span->segment, offset, uint16_t(word ^ span->complement));
        offset = uint16_t(offset + 2);
        word = nextPatternWord(word);
    }
    return word;
}

PatternComparison comparePattern(const PatternSpan* span) {
    uint16_t word = span->seed;
    uint16_t offset = span->offset;
    for (uint16_t i = 0; i < span->words; ++i) {
        const uint16_t expected = uint16_t(word ^ span->complement);
        const uint16_t found = peekWord(span->segment, offset);
        if (found != expected)
            return PatternComparison{true, offset, found, expected, 0};
        offset = uint16_t(offset + 2);
        word = nextPatternWord(word);
    }
    return PatternComparison{false, 0, 0, 0, word};
}

// The 8086 build's loop, to the byte: one native loop serves both builds.
bool imageWordsHold(uint16_t from, uint16_t to, WordMismatch* first) {
    uint16_t offset, found, expected;
    uint8_t held;
    asm volatile(
        "push %%ds\n\t"
        "push %%es\n\t"
        "movw %[to], %%es\n\t"
        "movw %[from], %%ds\n\t"
        "xorw %%si, %%si\n"
        "1:\n\t"
        "movw (%%si), %%ax\n\t"
        "notw %%ax\n\t"
        "movw %%ax, %%es:(%%si)\n\t"
        "movw %%es:(%%si), %%dx\n\t"
        "cmpw %%ax, %%dx\n\t"
        "jne 2f\n\t"
        "notw %%ax\n\t"
        "movw %%ax, %%es:(%%si)\n\t"
        "movw %%es:(%%si), %%dx\n\t"
        "cmpw %%ax, %%dx\n\t"
        "jne 2f\n\t"
        "addw $2, %%si\n\t"
        "cmpw $-2, %%si\n\t"
        "jne 1b\n"
        "2:\n\t"
        "pop %%es\n\t"
        "pop %%ds\n\t"
        "sete %[held]"
        : "=&S"(offset), "=&d"(found), "=&a"(expected), [held] "=&q"(held)
        : [from] "r"(from), [to] "r"(to)
        : "memory", "cc");
    if (held)
        return true;
    *first = WordMismatch{offset, found, expected};
    return false;
}

FarPointer programBlockAddress(ProgramBlock block) {
    const void* where = block == programBlockMoveDescriptorTable
                            ? static_cast<const void*>(moveDescriptorTable)
                            : static_cast<const void*>(handleList);
    return FarPointer{dataSegment(), uint16_t(reinterpret_cast<uintptr_t>(where))};
}

uint8_t inPort(uint16_t port) {
    uint8_t value;
    asm volatile("inb %%dx, %%al" : "=a"(value) : "d"(port));
    return value;
}

void outPort(uint16_t port, uint8_t value) {
    asm volatile("outb %%al, %%dx" : : "a"(value), "d"(port));
}

void ioDelay() {
    asm volatile("jmp 1f\n1:\n\tjmp 2f\n2:");
}

void disableInterrupts() {
    asm volatile("cli" ::: "memory");
}
void enableInterrupts() {
    asm volatile("sti" ::: "memory");
}

ImageCheckBlock loadedImageCheck() {
    return imageCheckResult;
}

uint8_t maskNmiAtEntry() {
    return entry_latches;  // start.S has masked it and read them, before the image check
}

uint16_t currentCodeSegment() {
    uint16_t cs;
    asm volatile("movw %%cs, %0" : "=r"(cs));
    return cs;
}

StackPosition currentStack() {
    uint16_t ss, sp;
    asm volatile("movw %%ss, %0\n\tmovw %%sp, %1" : "=r"(ss), "=r"(sp));
    return StackPosition{ss, sp};
}

uint16_t runPrefetchProbe() {
    uint16_t counter;
    // REP STOSB writes 90h backwards over bytes 6, 5 and 4 after itself.
    // Byte 5 (INC CX) still runs if the queue already held it.
    asm volatile(
        "pushw %%es\n\t"
        "pushw %%cs\n\t"
        "popw %%es\n\t"
        "std\n\t"
        "movw $3, %%cx\n\t"
        "movw $1f, %%di\n\t"
        "movb $0x90, %%al\n\t"
        "rep stosb\n\t"
        "nop\n\t"
        "nop\n\t"
        "nop\n\t"
        "nop\n\t"
        "incw %%cx\n\t"
        "1: nop\n\t"
        "cld\n\t"
        "popw %%es"
        : "=c"(counter)
        :
        : "ax", "di", "cc", "memory");
    return counter;
}

void copyImageAndContinue(uint16_t targetSegment) {
    // Copy CS:0000..FFFEh to target:0000, move DS/ES/SS by the same
    // displacement and jump into the copy; offsets are unchanged, so the
    // near return addresses on the (copied) stack stay valid.
    asm volatile(
        "pushw %%ds\n\t"
        "pushw %%cs\n\t"
        "popw %%ds\n\t"
        "movw %0, %%es\n\t"
        "xorw %%si, %%si\n\t"
        "xorw %%di, %%di\n\t"
        "movw $0xFFFF, %%cx\n\t"
        "cld\n\t"
        "rep movsb\n\t"
        "popw %%ds\n\t"
        "movw %%cs, %%ax\n\t"
        "movw %0, %%bx\n\t"
        "subw %%ax, %%bx\n\t"  // displacement in paragraphs
        "movw %%ds, %%ax\n\t"
        "addw %%bx, %%ax\n\t"
        "movw %%ax, %%ds\n\t"
        "movw %%ax, %%es\n\t"
        "movw %%ss, %%ax\n\t"
        "addw %%bx, %%ax\n\t"
        "movw %%ax, %%ss\n\t"
        // An indirect far jump rather than a far return: the same on any
        // processor, and emulators that sync IP around a hooked stack read
        // in RETF get it right too.
        "pushw %0\n\t"
        "pushw $1f\n\t"
        "movw %%sp, %%bx\n\t"
        "ljmpw *%%ss:(%%bx)\n\t"
        "1:\n\t"
        "addw $4, %%sp"
        :
        : "r"(targetSegment)
        : "ax", "bx", "cx", "si", "di", "cc", "memory");
}

void jumpToResetEntry() {
    asm volatile("ljmpw $0xFFFF, $0x0000");
    __builtin_unreachable();
}

// Count passes of the survey benchmark, the one mix there is.
uint16_t benchmarkOperand = 0x434C;
uint16_t benchmarkCounter;

void spendInstructions(InstructionMix, uint16_t count) {
    if (count == 0)
        return;
    benchmarkCounter = count;
    asm volatile(
        "1:\n\t"
        "movw benchmarkOperand, %%ax\n\t"
        "xorw %%dx, %%dx\n\t"
        "imulw benchmarkOperand\n\t"
        "idivw benchmarkOperand\n\t"
        "movb $15, %%cl\n\t"
        "rolw %%cl, %%ax\n\t"
        "decw benchmarkCounter\n\t"
        "jnz 1b"
        :
        :
        : "ax", "cx", "dx", "cc", "memory");
}

namespace {

// Whether the ROM carries the virtual PC's note signature; asked once.
bool hostTakesNotes() {
    static int8_t known = -1;
    if (known < 0) {
        known = 1;
        for (uint16_t i = 0; i < kHostNoteSignatureBytes; ++i) {
            if (peekByte(kHostNoteSegment, uint16_t(kHostNoteOffset + i)) != uint8_t(kHostNoteSignature[i]))
                known = 0;
        }
    }
    return known == 1;
}

uint16_t nearOffset(const char* text) {
    return text ? uint16_t(reinterpret_cast<uintptr_t>(text)) : uint16_t(0);
}

void putWord(uint8_t* record, uint16_t at, uint16_t value) {
    record[at] = uint8_t(value);
    record[at + 1] = uint8_t(value >> 8);
}

}  // namespace

void noteFailureReport(const FailureNote* note) {
    if (!hostTakesNotes())
        return;
    static uint8_t record[kFailureNoteBytes];
    putWord(record, kFailureNoteKind, note->kind);
    record[kFailureNoteMemory] = uint8_t(note->memory);
    record[kFailureNoteVerdict] = uint8_t(note->verdict);
    putWord(record, kFailureNoteBank, uint16_t(note->bank));
    putWord(record, kFailureNoteFound, note->found);
    putWord(record, kFailureNoteExpected, note->expected);
    putWord(record, kFailureNoteCycle, note->cycle);
    record[kFailureNoteHasData] = note->hasData ? 1 : 0;
    putWord(record, kFailureNoteAddress, nearOffset(note->address));
    putWord(record, kFailureNoteBits, nearOffset(note->bits));
    putWord(record, kFailureNotePage, uint16_t(note->page));
    putWord(record, kFailureNoteOffset, note->offset);
    record[kFailureNoteFlags] =
        uint8_t((note->hasLinear ? kFailureNoteHasLinear : 0) | (note->hasBank ? kFailureNoteHasBank : 0) |
                (note->bankOnOption ? kFailureNoteBankOnOption : 0));
    putWord(record, kFailureNoteLinear, uint16_t(note->linear));
    putWord(record, kFailureNoteLinear + 2, uint16_t(note->linear >> 16));
    putWord(record, kFailureNoteBankStart, uint16_t(note->bankStart));
    putWord(record, kFailureNoteBankStart + 2, uint16_t(note->bankStart >> 16));
    putWord(record, kFailureNoteBankBytes, uint16_t(note->bankBytes));
    putWord(record, kFailureNoteBankBytes + 2, uint16_t(note->bankBytes >> 16));
    putWord(record, kFailureNoteTableBits, note->tableBits);
    putWord(record, kFailureNoteChipSizeK, note->chipSizeK);
    putWord(record, kFailureNoteBoardChoice, note->boardChoice);
    asm volatile("int %1"
                 :
                 : "a"(uint16_t(kHostNoteFailure << 8)), "i"(kHostNoteVector), "S"(record)
                 : "memory");
}

void noteSettings(uint16_t chipSizeK, uint16_t boardChoice, bool continueOnError) {
    if (hostTakesNotes())
        asm volatile("int %2"
                     :
                     : "a"(uint16_t(kHostNoteSettings << 8 | (continueOnError ? 1 : 0))), "c"(chipSizeK),
                       "i"(kHostNoteVector), "d"(boardChoice)
                     : "memory");
}

void noteUsageShown() {
    if (hostTakesNotes())
        asm volatile("int %1" : : "a"(uint16_t(kHostNoteUsage << 8)), "i"(kHostNoteVector) : "memory");
}

void noteSection(const SectionNote* note) {
    if (!hostTakesNotes())
        return;
    asm volatile("int %4"
                 :
                 : "a"(uint16_t((kHostNoteSection << 8) | uint8_t(note->event))),
                   "b"(uint16_t((note->mask << 8) | uint8_t(note->memory))), "c"(note->cycle),
                   "d"(note->repeatCount), "i"(kHostNoteVector)
                 : "memory");
}
