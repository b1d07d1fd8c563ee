// src/machine on the virtual PC: every operation goes to the machine that
// VirtualPc::run has made current.
#include <cstdio>
#include <cstdlib>

#include "src/machine/machine.h"
#include "src/machine/system_ports.h"
#include "vpc/board/virtual_pc_impl.h"

namespace {

vpc::VirtualPcImpl& pc() {
    vpc::VirtualPcImpl* p = vpc::VirtualPcImpl::current();
    if (!p) {
        std::fputs("memsift: a platform operation was called outside VirtualPc::run\n", stderr);
        std::abort();
    }
    return *p;
}

uint32_t linear(FarPointer p) {
    return vpc::linearOf(p.segment, p.offset);
}

}  // namespace

FarPointer dosGetVector(uint8_t vector) {
    return pc().dosGetVector(vector);
}
void dosExit(uint8_t code) {
    pc().dosExit(code);
}

void biosSetVideoMode(uint8_t mode) {
    pc().biosSetVideoMode(mode);
}
void biosSetCursorShape(uint16_t shape) {
    pc().biosSetCursorShape(shape);
}
void biosSetCursorPosition(uint8_t page, uint8_t row, uint8_t column) {
    pc().biosSetCursorPosition(page, row, column);
}
CursorState biosReadCursor(uint8_t page) {
    return pc().biosReadCursor(page);
}
void biosSelectDisplayPage(uint8_t page) {
    pc().biosSelectDisplayPage(page);
}
void biosBlankWindow(uint8_t attribute, uint8_t top, uint8_t left, uint8_t bottom, uint8_t right) {
    pc().biosBlankWindow(attribute, top, left, bottom, right);
}
void biosTeletype(uint8_t character, uint8_t page, uint8_t colour) {
    pc().biosTeletype(character, page, colour);
}
VideoState biosGetVideoState() {
    return pc().biosGetVideoState();
}

KeyPress biosReadKey() {
    return pc().biosReadKey();
}
KeyStatus biosKeyStatus() {
    return pc().biosKeyStatus();
}

uint8_t biosSerialSend(uint8_t unit, uint8_t character) {
    return pc().biosSerialSend(unit, character);
}
uint8_t biosPrinterSend(uint8_t unit, uint8_t character) {
    return pc().biosPrinterSend(unit, character);
}
uint32_t biosTickCount() {
    return pc().biosTickCount();
}
void biosSetTickCount(uint32_t ticks) {
    pc().biosSetTickCount(ticks);
}
ClockTime biosReadRealTimeClock() {
    return pc().biosReadRealTimeClock();
}

ExtendedSize biosExtendedMemorySize() {
    return pc().biosExtendedMemorySize();
}
uint8_t biosMoveBlock(uint16_t wordCount, const FarPointer* descriptorTable) {
    return pc().biosMoveBlock(wordCount, *descriptorTable);
}

// Without a manager the call meets an IRET and AH keeps the function number.
EmmFrame emmGetPageFrame() {
    vpc::ExpandedMemoryManager* m = pc().manager();
    return m ? m->getPageFrame() : EmmFrame{0x41, 0};
}
EmmPageCounts emmGetPageCounts() {
    vpc::ExpandedMemoryManager* m = pc().manager();
    return m ? m->getPageCounts() : EmmPageCounts{0x42, 0, 0};
}
EmmAllocation emmAllocatePages(uint16_t pages) {
    vpc::ExpandedMemoryManager* m = pc().manager();
    return m ? m->allocatePages(pages) : EmmAllocation{0x43, 0};
}
uint8_t emmMapPage(uint8_t physicalPage, uint16_t logicalPage, uint16_t handle) {
    vpc::ExpandedMemoryManager* m = pc().manager();
    return m ? m->mapPage(physicalPage, logicalPage, handle) : 0x44;
}
uint8_t emmDeallocatePages(uint16_t handle) {
    vpc::ExpandedMemoryManager* m = pc().manager();
    return m ? m->deallocatePages(handle) : 0x45;
}
uint8_t emmRestorePageMap(uint16_t handle) {
    vpc::ExpandedMemoryManager* m = pc().manager();
    return m ? m->restorePageMap(handle) : 0x48;
}
EmmHandleCount emmGetAllHandlePages(const FarPointer* table) {
    vpc::ExpandedMemoryManager* m = pc().manager();
    return m ? m->getAllHandlePages(linear(*table)) : EmmHandleCount{0x4D, 0};
}
uint8_t emmGetPageMap(const FarPointer* destination) {
    vpc::ExpandedMemoryManager* m = pc().manager();
    return m ? m->getPageMap(linear(*destination)) : 0x4E;
}
uint8_t emmSetPageMap(const FarPointer* source) {
    vpc::ExpandedMemoryManager* m = pc().manager();
    return m ? m->setPageMap(linear(*source)) : 0x4E;
}

uint8_t peekByte(uint16_t segment, uint16_t offset) {
    return pc().peekByte(segment, offset);
}
uint16_t peekWord(uint16_t segment, uint16_t offset) {
    return pc().peekWord(segment, offset);
}
void pokeByte(uint16_t segment, uint16_t offset, uint8_t value) {
    pc().pokeByte(segment, offset, value);
}
void pokeWord(uint16_t segment, uint16_t offset, uint16_t value) {
    pc().pokeWord(segment, offset, value);
}

uint16_t fillPattern(const PatternSpan* span) {
    return pc().fillPattern(*span);
}
PatternComparison comparePattern(const PatternSpan* span) {
    return pc().comparePattern(*span);
}
bool marchStep(const MarchSpan* span, WordMismatch* first) {
    return pc().marchStep(*span, first);
}

bool imageWordsHold(uint16_t from, uint16_t to, WordMismatch* first) {
    for (uint16_t offset = 0; offset < 0xFFFE; offset += 2) {
        const uint16_t word = pc().peekWord(from, offset);
        for (const uint16_t written : {uint16_t(~word), word}) {
            pc().pokeWord(to, offset, written);
            const uint16_t found = pc().peekWord(to, offset);
            if (found != written) {
                *first = WordMismatch{offset, found, written};
                return false;
            }
        }
    }
    // A later write may have changed an earlier word: below the stack area,
    // and the frames in use, as the DOS build compares them.
    const uint16_t frames = pc().currentStack().pointer;
    for (uint16_t offset = 0; offset < 0xFFFE; offset += 2) {
        if (offset == kStackAreaStart)
            offset = frames;
        const uint16_t word = pc().peekWord(from, offset), found = pc().peekWord(to, offset);
        if (found != word) {
            *first = WordMismatch{offset, found, word};
            return false;
        }
    }
    return true;
}

FarPointer programBlockAddress(ProgramBlock block) {
    return pc().programBlockAddress(block);
}

uint8_t inPort(uint16_t port) {
    return pc().inPort(port);
}
void outPort(uint16_t port, uint8_t value) {
    pc().outPort(port, value);
}

void ioDelay() {
    pc().charge(pc().timing().cycles(vpc::Op::ioDelay));
}

void disableInterrupts() {
    pc().disableInterrupts();
}
void enableInterrupts() {
    pc().enableInterrupts();
}
uint16_t currentCodeSegment() {
    return pc().currentCodeSegment();
}
StackPosition currentStack() {
    return pc().currentStack();
}
uint16_t runPrefetchProbe() {
    return pc().runPrefetchProbe();
}
ImageCheckBlock loadedImageCheck() {
    return pc().loadedImageCheck();
}
uint8_t maskNmiAtEntry() {
    maskNmi(atClassByModelByte());
    return checkLatchesNow();
}

void copyImageAndContinue(uint16_t targetSegment) {
    pc().copyImageAndContinue(targetSegment);
}
void jumpToResetEntry() {
    pc().jumpToResetEntry();
}
void spendInstructions(InstructionMix mix, uint16_t count) {
    pc().spendInstructions(mix, count);
}

void noteFailureReport(const FailureNote* note) {
    pc().noteFailureReport(*note);
}
void noteSettings(uint16_t chipSizeK, uint16_t boardChoice, bool continueOnError) {
    pc().noteSettings(chipSizeK, boardChoice, continueOnError);
}

void noteUsageShown(uint16_t refusedEntry) {
    pc().noteUsageShown(refusedEntry);
}
void noteSection(const SectionNote* note) {
    pc().noteSection(*note);
}
