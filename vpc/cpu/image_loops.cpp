// The program's image natively: the start-up's check of its bytes and
// the placement check before it moves.
#include <algorithm>
#include <iterator>

#include "vpc/common/image_checks.h"
#include "vpc/cpu/loop_patterns.h"
#include "vpc/cpu/loop_run.h"
#include "vpc/cpu/processor_engine.h"
#include "vpc/cpu/x86_flags.h"

namespace vpc {

#if MEMSIFT_HAVE_UNICORN

using namespace processor_engine;
using namespace loop_patterns;
using namespace x86;
using WordAccess = LoopRun::WordAccess;
using LoopRegisters = LoopRun::LoopRegisters;

bool runPlaceLoop(LoopRun& run) {
    const uint32_t head = run.head;
    // The called functions' bytes, too: a fault there is the emulator's.
    const uint16_t cs = run.reg(UC_X86_REG_CS);
    const uint32_t esp = run.reg32(UC_X86_REG_ESP), ebp = run.reg32(UC_X86_REG_EBP);
    if (esp < 0x40 || esp > 0xFFFF || ebp < 0x40 || ebp > 0xFFFF)
        return false;
    const uint16_t headIp = uint16_t(head - uint32_t(cs) * 16);
    for (uint32_t call : kPlaceCalls) {
        const uint32_t target = linearOf(
            cs,
            uint16_t(headIp + call + 6 + (run.host()[head + call + 2] | (run.host()[head + call + 3] << 8))));
        if (run.watchedWithin(target, sizeof kPokeWord))
            return false;
    }
    // Its data: the frames the calls push below ESP, its locals below EBP.
    const uint16_t ss = run.reg(UC_X86_REG_SS);
    const uint32_t frameLow = std::min(esp - 28, ebp - 0x24), frameHigh = std::max(esp, ebp - 0x18);
    const uint32_t dataLow = linearOf(ss, uint16_t(frameLow)), dataHigh = dataLow + (frameHigh - frameLow);
    if (frameHigh - frameLow > 0x100 || !run.plainData(dataLow, dataHigh - dataLow))
        return false;
    uint8_t* host = run.host();
    const auto at = [&](uint32_t offset) { return host + linearOf(ss, uint16_t(offset)); };
    const uint32_t source32 = load32(at(ebp - 0x20));
    const uint16_t source = uint16_t(source32);

    uint32_t eax = run.reg32(UC_X86_REG_EAX), esi = run.reg32(UC_X86_REG_ESI),
             edx = run.reg32(UC_X86_REG_EDX);
    const uint32_t ecx = run.reg32(UC_X86_REG_ECX), ebx = run.reg32(UC_X86_REG_EBX);
    const uint16_t target = uint16_t(ebx);
    const uint16_t flags = run.reg(UC_X86_REG_EFLAGS);
    uint16_t flagsOut = flags;
    // What the last iteration leaves at ESP-8 and ESP-20 (the value it
    // pushed last and the return address of its last call) and its locals.
    uint32_t slot8 = 0, slot20 = 0, slot24 = 0;
    uint16_t slot1A = 0;
    const uint64_t budget = run.budget();
    uint64_t iterations = 0, extra = 0;
    uint32_t resumeAt = head;
    while ((iterations + 1) * kPlaceInstructions <= budget) {
        const uint16_t offset = uint16_t(esi);
        if (esi > 0xFFFC)
            break;
        const uint32_t from = linearOf(source, offset), to = linearOf(target, offset);
        const WordAccess fromAccess = run.wordAccess(from, false, dataLow, dataHigh);
        const WordAccess toWrite = run.wordAccess(to, true, dataLow, dataHigh);
        const WordAccess toRead = run.wordAccess(to, false, dataLow, dataHigh);
        if (fromAccess == WordAccess::emulated || toWrite == WordAccess::emulated ||
            toRead == WordAccess::emulated)
            break;
        const uint16_t word = run.readWord(from, fromAccess);
        slot1A = word;
        slot24 = ~((source32 & 0xFFFF0000u) | word);
        run.writeWord(to, toWrite, uint16_t(~word));
        const uint16_t first = run.readWord(to, toRead);
        eax = (ebx & 0xFFFF0000u) | first;
        edx = slot24;
        slot8 = uint16_t(~word);
        if (uint16_t(edx) != first) {
            slot20 = uint16_t(headIp + kPlaceReturns[2]);
            flagsOut = flagsAfterCompare<uint16_t>(flags, uint16_t(edx), first);
            extra = kPlaceToFirstFails;
            resumeAt = head + kPlaceFirstFails;
            break;
        }
        run.writeWord(to, toWrite, word);
        const uint16_t second = run.readWord(to, toRead);
        eax = (ebx & 0xFFFF0000u) | second;
        edx = esi;
        slot8 = word;
        slot20 = uint16_t(headIp + kPlaceReturns[4]);
        if (second != word) {
            flagsOut = flagsAfterCompare<uint16_t>(flags, word, second);
            extra = kPlaceToSecondFails;
            resumeAt = head + kPlaceSecondFails;
            break;
        }
        esi += 2;
        flagsOut = flagsAfterCompare<uint32_t>(flags, esi, 0xFFFE);
        ++iterations;
        if (esi == 0xFFFE) {
            resumeAt = head + kPlaceDone;
            break;
        }
    }
    if (iterations == 0 && extra == 0)
        return false;
    run.count(iterations * kPlaceInstructions + extra);
    // What the pushes and the calls' frames left below ESP, and the locals.
    // A whole iteration pushed the offset before it went up by 2.
    const uint32_t offsetNow = extra == 0 ? esi - 2 : esi;
    store32(at(esp - 4), ecx);
    store32(at(esp - 8), slot8);
    store32(at(esp - 12), offsetNow);
    store32(at(esp - 16), ebx);
    store32(at(esp - 20), slot20);
    store32(at(esp - 24), ebp);
    store32(at(esp - 28), ebx);
    store16(at(ebp - 0x1A), slot1A);
    store32(at(ebp - 0x24), slot24);
    run.setReg32(UC_X86_REG_EAX, eax);
    run.setReg32(UC_X86_REG_ESI, esi);
    run.setReg32(UC_X86_REG_EDX, edx);
    run.setReg(UC_X86_REG_FS, target);
    run.setReg(UC_X86_REG_EFLAGS, flagsOut);
    return run.goOnAt(resumeAt);
}

bool runCheckLoop(LoopRun& run) {
    const uint32_t head = run.head;
    // The end of the bytes it checks, and where the program keeps a block's differences.
    const uint32_t kCheckEnd = run.operands[loop_patterns::kCheckEnd];
    const uint32_t kCheckDifferences = uint32_t(run.operands[kCheckResult] + 0xC);
    const uint32_t ebp = run.reg32(UC_X86_REG_EBP);
    if (ebp < 0x34 || ebp > 0xFFFF)
        return false;
    // Its sums: one at [EBP-30h], eight at [EBP-1Ch]; between blocks also
    // the offset at [EBP-34h] and the nine words at [EBP-1Eh].
    const uint16_t ss = run.reg(UC_X86_REG_SS);
    const uint32_t sums = linearOf(ss, uint16_t(ebp - 0x30));
    if (!run.plainData(sums, 0x24))
        return false;
    uint8_t* host = run.host();
    const auto xorInto = [host](uint32_t a, uint16_t v) {
        store16(host + a, uint16_t(load16(host + a) ^ v));
    };
    const uint16_t ds = run.reg(UC_X86_REG_DS), es = run.reg(UC_X86_REG_ES);
    uint32_t eax = run.reg32(UC_X86_REG_EAX), ebx = run.reg32(UC_X86_REG_EBX),
             ecx = run.reg32(UC_X86_REG_ECX);
    uint32_t edx = run.reg32(UC_X86_REG_EDX), esi = run.reg32(UC_X86_REG_ESI),
             edi = run.reg32(UC_X86_REG_EDI);
    uint16_t flags = run.reg(UC_X86_REG_EFLAGS);
    const uint32_t frame = linearOf(ss, uint16_t(ebp - 0x34));
    const bool betweenBlocks =
        run.checkBlocks() && es == ss && !(flags & kFlagDirection) && run.plainData(frame, 0x28);
    uint16_t flagsOut = flags;
    const uint64_t budget = run.budget();
    uint64_t spent = 0;
    uint32_t resumeAt = head;
    bool ran = false;
    for (;;) {
        while (edi < kCheckEnd && eax <= 0xFF && eax != 0) {
            // A run of words that go on to the next, in a plain stretch of one
            // page: their checks at once, as the word-by-word way below does.
            const uint32_t first = linearOf(ds, uint16_t(edi));
            const uint32_t pageEnd = (first | (kPage - 1)) - 1;  // a word at the page's last byte is split
            if (edi <= 0xFFFD && eax < 0xFF && first <= pageEnd) {
                uint32_t words = 0;
                uint64_t cost = 0;
                while (eax + words < 0xFF && edi + 2 * (words + 1) < kCheckEnd &&
                       first + 2 * words <= pageEnd && edi + 2 * words <= 0xFFFD) {
                    const uint64_t next = 67 + uint64_t(__builtin_popcount((eax + words) & 0xFF));
                    if (spent + cost + next > budget)
                        break;
                    cost += next;
                    ++words;
                }
                const LoopRun::Engine::PageBytes& page = run.pageAt(first);
                const uint32_t end = first + 2 * words;
                // wordAccess's own data and code margins, for the whole run.
                const bool clear = (end <= sums || first >= sums + 0x24) &&
                                   (end - 2 + kLoopMargin < head || first >= head + kLoopMargin);
                if (words > 1 && clear && page.bytes && !run.watchedWithin(first, 2 * words)) {
                    using Lanes = uint16_t __attribute__((vector_size(16)));
                    const uint8_t* at = page.bytes + (first & (kPage - 1));
                    Lanes bits{};
                    uint16_t all = 0, value = 0;
                    for (uint32_t k = 0; k < words; ++k) {
                        value = load16(at + 2 * k);
                        all = uint16_t(all ^ value);
                        Lanes selected;
                        __builtin_memcpy(&selected, kCheckSelections.of[(eax + k) & 0xFF], sizeof selected);
                        bits ^= (Lanes{} + value) & selected;
                    }
                    xorInto(sums, all);
                    for (uint32_t b = 0; b < 8; ++b)
                        xorInto(sums + 0x14 + 2 * b, bits[b]);
                    ran = true;
                    const uint32_t last = eax + words - 1;
                    esi = withLowWord(esi, value);
                    ebx = ((last >> 7) & 0xFFFFFF00u) | ((last >> 7) & 1);
                    edi += 2 * words;
                    eax += words;
                    ecx = eax;
                    spent += cost;
                    flagsOut = flagsAfterCompare<uint32_t>(flags, edi, kCheckEnd);
                    continue;
                }
            }
            const uint64_t bits = uint64_t(__builtin_popcount(eax & 0xFF));
            // The longest way through a word: on to the next one.
            if (spent + 67 + bits > budget)
                break;
            const uint32_t word = linearOf(ds, uint16_t(edi));
            const WordAccess access = run.wordAccess(word, false, sums, sums + 0x24);
            if (access == WordAccess::emulated || edi > 0xFFFD)
                break;
            const uint16_t value = run.readWord(word, access);
            ran = true;
            esi = withLowWord(esi, value);
            xorInto(sums, value);
            for (uint32_t k = 0; k < 8; ++k) {
                if ((eax >> k) & 1)
                    xorInto(sums + 0x14 + 2 * k, value);
            }
            ebx = ((eax >> 7) & 0xFFFFFF00u) | ((eax >> 7) & 1);
            edi += 2;
            if (eax == 0xFF) {
                ecx = 8;
                spent += 62 + bits;
                flagsOut = flagsAfterCompare<uint32_t>(flags, eax, 0xFF);
                resumeAt = head + kCheckBlockDone;
                break;
            }
            ecx = eax + 1;
            if (edi >= kCheckEnd) {
                spent += 65 + bits;
                flagsOut = flagsAfterCompare<uint32_t>(flags, edi, kCheckEnd);
                resumeAt = head + kCheckImageDone;
                break;
            }
            eax = ecx;
            spent += 67 + bits;
            flagsOut = flagsAfterCompare<uint32_t>(flags, edi, kCheckEnd);
        }
        const bool blockDone = resumeAt == head + kCheckBlockDone,
                   imageDone = resumeAt == head + kCheckImageDone;
        if (!betweenBlocks || !(blockDone || imageDone) || spent + kCheckTailToHead > budget ||
            edx > 0xFFFF - 0x12)
            break;
        // The block's check words against the stored ones, each access as
        // the emulator would make it; anything unusual stays the emulator's.
        WordAccess stored[9], differences[9];
        bool usual = true;
        for (uint32_t k = 0; k < 9 && usual; ++k) {
            stored[k] = run.wordAccess(linearOf(ds, uint16_t(edx + 2 * k)), false, frame, frame + 0x28);
            differences[k] =
                run.wordAccess(linearOf(ds, uint16_t(kCheckDifferences + 2 * k)), true, frame, frame + 0x28);
            usual = stored[k] != WordAccess::emulated && differences[k] != WordAccess::emulated;
        }
        if (!usual)
            break;
        const uint64_t fromHere = blockDone ? 0 : 1;
        if (blockDone)
            eax = 0xFF;
        esi = load32(host + sums);
        store16(host + sums + 0x12, uint16_t(esi));  // [EBP-1Eh]
        uint32_t any = 0;
        for (uint32_t k = 0; k < 9; ++k) {
            const uint16_t value = run.readWord(linearOf(ds, uint16_t(edx + 2 * k)), stored[k]);
            const uint16_t difference = uint16_t(value ^ load16(host + sums + 0x12 + 2 * k));
            ebx = withLowWord(ebx, difference);
            run.writeWord(linearOf(ds, uint16_t(kCheckDifferences + 2 * k)), differences[k], difference);
            any |= ebx;
        }
        ecx = 0x12;
        esi = any;
        if (uint16_t(esi) != 0) {
            spent += kCheckTailToDiffers - fromHere;
            flagsOut = flagsAfterLogic<uint16_t>(flags, uint16_t(esi));
            resumeAt = head + kCheckDiffers;
            break;
        }
        edx += 0x12;
        store32(host + frame, edi);
        if (edi >= kCheckEnd) {
            spent += kCheckTailToImageDone - fromHere;
            flagsOut = flagsAfterCompare<uint32_t>(flags, edi, kCheckEnd);
            resumeAt = head + kCheckTopDone;
            break;
        }
        // REP STOSB clears the nine words with DI and CX; then the next block.
        std::fill(host + sums + 0x12, host + sums + 0x24, uint8_t(0));
        ecx = 0;
        edi = load32(host + frame);
        eax = 1;
        store16(host + sums, 0);
        flagsOut = flagsAfterLogic<uint32_t>(flags, 0);
        spent += kCheckTailToHead - fromHere;
        resumeAt = head;
    }
    if (!ran)
        return false;
    return run.end(spent, resumeAt, LoopRegisters{eax, ebx, ecx, edx, esi, edi, ebp, es, flagsOut}, es);
}

#endif

}  // namespace vpc
