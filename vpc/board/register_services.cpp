// The services at register level, for a program that calls them with INT
// instructions (CPU mode): each function of the published interface the
// program uses goes to the same model the native build's platform
// operations reach, so both modes meet the same machine.
#include "src/machine/host_notes.h"
#include "vpc/board/virtual_pc_impl.h"
#include "vpc/common/hex_text.h"
#include "vpc/firmware/bios_data.h"
#include "vpc/floppy_formats.h"

namespace vpc {

namespace {

// Names a call for the crash message: vector 10h with AX 1234h gives "INT 10h AX=1234h".
std::string functionName(uint8_t vector, uint16_t ax) {
    return "INT " + hex(vector, 2) + "h AX=" + hex(ax, 4) + "h";
}

}  // namespace

// Arguments come from the caller's registers and results go back into them. False means the
// function is not modelled, which serveInterrupt turns into a crash, so a new function must return
// true once its registers are set.
bool VirtualPcImpl::serveVideo(ProcessorRegisters& r) {
    switch (r.ah()) {
        case 0x00:
            biosSetVideoMode(r.al());
            return true;
        case 0x01:
            biosSetCursorShape(r.cx);
            return true;
        case 0x02:
            biosSetCursorPosition(r.bh(), r.dh(), r.dl());
            return true;
        // CX gets the shape, DH the row and DL the column: row 5, column 10 comes back as
        // DX=050Ah.
        case 0x03: {
            const ::CursorState c = biosReadCursor(r.bh());
            r.cx = c.shape;
            r.dx = uint16_t((c.row << 8) | c.column);
            return true;
        }
        case 0x05:
            biosSelectDisplayPage(r.al());
            return true;
        // AL is the number of lines to scroll, and 0 means the whole window: BH is the attribute,
        // CH,CL the top left corner and DH,DL the bottom right.
        case 0x06:
            if (r.al() != 0)
                return false;  // only blanking is modelled, scrolling is not
            biosBlankWindow(r.bh(), r.ch(), r.cl(), r.dh(), r.dl());
            return true;
        case 0x0E:
            biosTeletype(r.al(), r.bh(), r.bl());
            return true;
        // AH gets the columns, AL the mode and BH the page; 80 columns in mode 3 give AX=5003h. BL
        // is merged back in because the call must not change it.
        case 0x0F: {
            const ::VideoState v = biosGetVideoState();
            r.ax = uint16_t((v.columns << 8) | v.mode);
            r.bx = uint16_t((v.page << 8) | r.bl());
            return true;
        }
        default:
            return false;
    }
}

bool VirtualPcImpl::serveTimeOfDay(ProcessorRegisters& r) {
    switch (r.ah()) {
        // The 32 bit count is split with its high word in CX: 00012345h gives CX=0001h, DX=2345h.
        // AL is the midnight flag, which is always reported as clear here.
        case 0x00: {
            const uint32_t ticks = biosTickCount();
            r.cx = uint16_t(ticks >> 16);
            r.dx = uint16_t(ticks);
            r.setAl(0);
            return true;
        }
        case 0x01:
            biosSetTickCount((uint32_t(r.cx) << 16) | r.dx);
            return true;
        // The clock's values are packed as they come, hours in CH, minutes in CL, seconds in DH,
        // and DL is 0.
        case 0x02: {
            const ::ClockTime t = biosReadRealTimeClock();
            if (!t.present)
                return true;  // PC/XT firmware: returns with the caller's flags (CF set)
            // Carry has to be cleared explicitly, since a caller that set it beforehand takes a
            // carry still set as the sign of no clock.
            r.carry = false;
            r.cx = uint16_t((t.hours << 8) | t.minutes);
            r.dx = uint16_t(t.seconds << 8);
            return true;
        }
        default:
            return false;
    }
}

bool VirtualPcImpl::serveSystem(ProcessorRegisters& r) {
    switch (r.ah()) {
        // AX is loaded in both cases, so carry is what tells a machine without this function from
        // one with no extended memory.
        case 0x88: {
            const ::ExtendedSize size = biosExtendedMemorySize();
            r.ax = size.sizeK;
            r.carry = !size.supported;
            return true;
        }
        // CX is the count of words and ES:SI the descriptor table. The status sets AH and both
        // flags together: 0 gives carry clear and zero set, anything else the reverse.
        case 0x87: {
            const uint8_t status = biosMoveBlock(r.cx, ::FarPointer{r.es, r.si});
            r.setAh(status);
            r.carry = status != 0;
            r.zero = status == 0;
            return true;
        }
        default:
            return false;
    }
}

bool VirtualPcImpl::serveManager(ProcessorRegisters& r) {
    // Without a manager the call still counts as served, so a program probing for one is not
    // stopped by the crash in serveInterrupt. No register changes, and a function number such as
    // 41h left in AH does not read as the success status 0.
    ExpandedMemoryManager* m = manager();
    if (!m)
        return true;  // the vector meets an IRET: AH keeps the function number
    switch (r.ah()) {
        case 0x41: {
            // The status goes to AH and the result registers are loaded whatever it says, so a
            // caller has to look at AH first. The other calls below that return values work the
            // same way.
            const ::EmmFrame f = m->getPageFrame();
            r.setAh(f.status);
            r.bx = f.segment;
            return true;
        }
        case 0x42: {
            const ::EmmPageCounts c = m->getPageCounts();
            r.setAh(c.status);
            r.bx = c.freePages;
            r.dx = c.totalPages;
            return true;
        }
        case 0x43: {
            const ::EmmAllocation a = m->allocatePages(r.bx);
            r.setAh(a.status);
            r.dx = a.handle;
            return true;
        }
        // AL is the physical page, BX the logical page and DX the handle.
        case 0x44:
            r.setAh(m->mapPage(r.al(), r.bx, r.dx));
            return true;
        case 0x45:
            r.setAh(m->deallocatePages(r.dx));
            return true;
        case 0x48:
            r.setAh(m->restorePageMap(r.dx));
            return true;
        // The manager takes a linear address, so ES:DI is converted before the call.
        case 0x4D: {
            const ::EmmHandleCount h = m->getAllHandlePages(linearOf(r.es, r.di));
            r.setAh(h.status);
            r.bx = h.count;
            return true;
        }
        case 0x4E: {
            const EmmPageMapResult result =
                m->pageMapFunction(r.al(), linearOf(r.ds, r.si), linearOf(r.es, r.di));
            r.setAh(result.status);
            // Subfunction 3 asks for the size of a save area and gets it in AL. For the others AL
            // stays as the caller had it.
            if (r.al() == 3)
                r.setAl(result.sizeBytes);
            return true;
        }
        default:
            return false;
    }
}

bool VirtualPcImpl::serveDos(ProcessorRegisters& r) {
    switch (r.ah()) {
        // The vector comes back in ES:BX, so the caller's ES is overwritten.
        case 0x35: {
            const ::FarPointer v = dosGetVector(r.al());
            r.es = v.segment;
            r.bx = v.offset;
            return true;
        }
        case 0x4C:
            dosExit(r.al());
            return true;
        default:
            return false;
    }
}

// The program's diagnostic notes (host_notes.h), taken as the native
// build's platform operations take them.
bool VirtualPcImpl::serveNote(ProcessorRegisters& r) {
    // Copies a string from the program's DS into a host string and returns a pointer into it, so
    // that string must outlive the note. Offset 0 stands for no text and gives null. The copy
    // stops at 80 characters, so a missing terminator cannot make it run on.
    auto text = [&](uint16_t offset, std::string& into) -> const char* {
        if (offset == 0)
            return nullptr;
        for (uint16_t i = 0; i < 80; ++i) {
            // The offset wraps at 64K within DS, as the program's own 16 bit addressing would.
            const uint8_t c = memory_.settled(linearOf(r.ds, uint16_t(offset + i)));
            if (c == 0)
                break;
            into.push_back(char(c));
        }
        return into.c_str();
    };
    // These readers take field offsets from DS:SI, the start of the note in the program's memory.
    // Words and double words are little endian: the bytes 78 56 34 12 read as 12345678h.
    auto byteAt = [&](uint16_t at) { return memory_.settled(linearOf(r.ds, uint16_t(r.si + at))); };
    auto wordAt = [&](uint16_t at) { return uint16_t(byteAt(at) | (byteAt(uint16_t(at + 1)) << 8)); };
    auto dwordAt = [&](uint16_t at) {
        return uint32_t(wordAt(at)) | uint32_t(wordAt(uint16_t(at + 2))) << 16;
    };
    switch (r.ah()) {
        case ::kHostNoteSection:
            // The event is cast to an enum, so a number out of range is refused first. The memory
            // kind is brought into range by the modulo instead: BL=82h gives 2 before the modulo,
            // with the march test flag set.
            if (r.al() >= ::kSectionEvents)
                return false;
            // BL: the memory, and bit 7 the march test.
            noteSection(::SectionNote{::SectionEvent(r.al()), ::MemoryKind((r.bl() & 0x7F) % ::kMemoryKinds),
                                      r.cx, r.dx, r.bh(), uint8_t((r.bl() & 0x80) != 0)});
            return true;
        case ::kHostNoteFailure: {
            // These own the characters that note.address and note.bits point to, so they must stay
            // alive until noteFailureReport has returned.
            std::string address, bits;
            ::FailureNote note{};
            note.kind = wordAt(kFailureNoteKind);
            note.memory = ::MemoryKind(byteAt(kFailureNoteMemory) % ::kMemoryKinds);
            note.verdict = ::Verdict(byteAt(kFailureNoteVerdict) % ::kVerdicts);
            // The program's word is taken as signed, so FFFFh arrives as -1; the page below is
            // read the same way.
            note.bank = int16_t(wordAt(kFailureNoteBank));
            note.found = wordAt(kFailureNoteFound);
            note.expected = wordAt(kFailureNoteExpected);
            note.cycle = wordAt(kFailureNoteCycle);
            note.hasData = byteAt(kFailureNoteHasData) != 0;
            note.diagnosis = byteAt(kFailureNoteDiagnosis);
            note.diagnosisDetail = byteAt(kFailureNoteDiagnosisDetail);
            note.address = text(wordAt(kFailureNoteAddress), address);
            note.bits = text(wordAt(kFailureNoteBits), bits);
            note.page = int16_t(wordAt(kFailureNotePage));
            note.offset = wordAt(kFailureNoteOffset);
            // One byte holds the has-flags for the fields that follow. Those fields are read
            // whether or not their flag is set, so a reader must check the flag before using the
            // value.
            const uint8_t flags = byteAt(kFailureNoteFlags);
            note.hasLinear = (flags & kFailureNoteHasLinear) != 0;
            note.linear = dwordAt(kFailureNoteLinear);
            note.hasBank = (flags & kFailureNoteHasBank) != 0;
            note.bankStart = dwordAt(kFailureNoteBankStart);
            note.bankBytes = dwordAt(kFailureNoteBankBytes);
            note.bankOnOption = (flags & kFailureNoteBankOnOption) != 0;
            note.tableBits = wordAt(kFailureNoteTableBits);
            note.chipSizeK = wordAt(kFailureNoteChipSizeK);
            note.boardChoice = wordAt(kFailureNoteBoardChoice);
            noteFailureReport(note);
            return true;
        }
        case ::kHostNoteSettings:
            noteSettings(r.cx, r.dx, r.al() != 0);
            return true;
        case ::kHostNoteUsage:
            noteUsageShown(r.al());
            return true;
        default:
            return false;
    }
}

// INT 13h on the floppy image as drive 0, in the format of its size (the
// boot refuses any other): reset, read (into memory as the processor would
// store it, faults included), drive parameters; others are refused.
bool VirtualPcImpl::serveDisk(ProcessorRegisters& r) {
    if (!enter(0x13, Service::disk))
        return false;
    const FloppyFormat* format = floppyFormatOfSize(floppy_.size());
    // An unknown size falls back to the fourth row of the table, so that f refers to a format in
    // any case.
    const FloppyFormat& f = format ? *format : kFloppyFormats[3];
    const int kSectors = f.sectors, kHeads = f.heads, kCylinders = f.cylinders;
    // Ends a call with its status in AH and carry set on any error. It returns true even then:
    // status 04h is an answer the program can handle, while false would end in a crash.
    auto done = [&](uint8_t status) {
        r.setAh(status);
        r.carry = status != 0;
        return true;
    };
    // Checked ahead of the function number, so a reset of another drive times out too.
    if (r.dl() != 0)
        return done(0x80);  // no such drive: time-out
    switch (r.ah()) {
        case 0x00:
            return done(0);
        case 0x02: {
            // CL shares its bits: the low six are the sector, the top two are bits 8 and 9 of the
            // cylinder. CH=4Fh with CL=41h means cylinder 14Fh, which is 335, and sector 1.
            const int count = r.al(), sector = r.cl() & 0x3F, head = r.dh();
            const int cylinder = r.ch() | ((r.cl() & 0xC0) << 2);
            if (count == 0 || sector == 0 || sector > kSectors || head >= kHeads || cylinder >= kCylinders)
                return done(0x04);  // sector not found
            // Sectors count from 1, hence the last term, and the check above has already refused
            // sector 0. With 9 sectors and 2 heads, cylinder 1, head 0, sector 1 is block 18.
            const uint32_t lba = uint32_t((cylinder * kHeads + head) * kSectors + sector - 1);
            // A read may run on past the end of a track but not past the image. It is refused
            // whole, before a byte is stored.
            if ((lba + uint32_t(count)) * 512 > floppy_.size())
                return done(0x04);
            charge(uint64_t(count) * 512 * timing_.cycles(Op::pokeByte));
            // The offset wraps within ES: after FFFFh the next byte goes to offset 0 of the same
            // segment.
            for (uint32_t i = 0; i < uint32_t(count) * 512; ++i)
                memory_.write8(linearOf(r.es, uint16_t(r.bx + i)), floppy_[lba * 512 + i]);
            r.setAl(uint8_t(count));
            return done(0);
        }
        // CH and DH hold the last cylinder and head, not their counts, CL the sectors and DL the
        // number of drives, 1. With 40 cylinders and 9 sectors CX is 2709h.
        case 0x08:
            r.bx = f.driveType;
            r.cx = uint16_t(((kCylinders - 1) << 8) | kSectors);
            r.dx = uint16_t(((kHeads - 1) << 8) | 1);
            return done(0);
        default:
            return done(0x01);  // invalid function
    }
}

// Sends a call to its service by vector. Each case must set served, because whatever leaves it
// false ends in the crash at the bottom.
void VirtualPcImpl::serveInterrupt(uint8_t vector, ProcessorRegisters& r) {
    bool served = false;
    switch (vector) {
        case ::kHostNoteVector:
            served = serveNote(r);
            break;
        case 0x10:
            served = serveVideo(r);
            break;
        case 0x11:
        case 0x12: {
            // The words the power-on self test left in the data area.
            served = true;
            const bool equipment = vector == 0x11;
            // If enter returns false, AX keeps the caller's value, yet the call still counts as
            // served.
            if (enter(vector, equipment ? Service::equipment : Service::memorySize)) {
                const uint32_t at = equipment ? VPC_BDA(equipment) : VPC_BDA(memorySizeK);
                r.ax = uint16_t(memory_.settled(at) | (memory_.settled(at + 1) << 8));
            }
            break;
        }
        // Sending a character is the one function served: the low byte of DX picks the port, AL is
        // the character, and the status returns in AH.
        case 0x14:
            served = r.ah() == 0x01;
            if (served)
                r.setAh(biosSerialSend(uint8_t(r.dx), r.al()));
            break;
        case 0x15:
            served = serveSystem(r);
            break;
        case 0x16:
            if (r.ah() == 0x00) {
                const ::KeyPress k = biosReadKey();
                r.ax = uint16_t((k.scanCode << 8) | k.character);
                served = true;
            } else if (r.ah() == 0x01) {
                // Zero set means no key is waiting, and AX is then left as it was.
                const ::KeyStatus s = biosKeyStatus();
                r.zero = !s.waiting;
                if (s.waiting)
                    r.ax = uint16_t((s.key.scanCode << 8) | s.key.character);
                served = true;
            }
            break;
        case 0x17:
            served = r.ah() == 0x00;
            if (served)
                r.setAh(biosPrinterSend(uint8_t(r.dx), r.al()));
            break;
        case 0x1A:
            served = serveTimeOfDay(r);
            break;
        // INT 13h is modelled just for a machine started from a floppy. In a run without one it
        // ends in the crash.
        case 0x13:
            served = bootedFromFloppy() && serveDisk(r);
            break;
        case 0x19:
            // The bootstrap starts the machine again, as a restart does.
            if (bootedFromFloppy() && enter(0x19, Service::bootstrap))
                stop(RunResult{RunEnd::reboot, 0, {}, 0});
            break;
        case 0x21:
            served = serveDos(r);
            break;
        case 0x67:
            served = serveManager(r);
            break;
        default:
            break;
    }
    // The paths that refuse a function leave AX alone, so the message shows the function the
    // program asked for.
    if (!served)
        crash(functionName(vector, r.ax) + ": a function this virtual PC does not model");
}

// Serves the entry point the processor has reached. Timer and keyboard interrupts go to their
// handlers, a wait for a key is handled here, and the rest goes to serveInterrupt. False means the
// call is not finished.
bool VirtualPcImpl::serveEntry(const Entry& entry, ProcessorRegisters& r) {
    // Resets reachedEntry_ on every way out, an exception included, so it never points at an entry
    // after the call is over. The assignment in the initializer yields the member itself, which is
    // what slot then refers to.
    struct Reached {
        const Entry*& slot;
        ~Reached() { slot = nullptr; }
    } reached{reachedEntry_ = &entry};
    switch (entry.service) {
        case Service::timer:
            serveTimerTick();
            return true;
        case Service::keyboard:
            serveKeyboardInterrupt();
            return true;
        case Service::keyboardService:
            if (r.ah() == 0x00) {
                charge(timing_.cycles(Op::keyRead));
                ::KeyPress k;
                // Without a key AX is not touched, so AH still holds function 0. The time for the
                // read has been charged by then.
                if (!awaitKey(k))
                    return false;
                r.ax = uint16_t((k.scanCode << 8) | k.character);
                return true;
            }
            break;
        default:
            break;
    }
    // Other keyboard functions, such as the status check with AH=01h, arrive here as well and are
    // chosen by vector.
    serveInterrupt(entry.vector, r);
    return true;
}

}  // namespace vpc
