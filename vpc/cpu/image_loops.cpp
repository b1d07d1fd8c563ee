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

// The words come from DS:SI and go to ES:SI; the loop keeps nothing in
// memory of its own. A word of its own code (the source is the running
// image) or of a watched page is the emulator's.
bool runPlaceLoop(LoopRun& run) {
    const uint16_t ds = run.reg(UC_X86_REG_DS), es = run.reg(UC_X86_REG_ES);
    uint32_t eax = run.reg32(UC_X86_REG_EAX), edx = run.reg32(UC_X86_REG_EDX),
             esi = run.reg32(UC_X86_REG_ESI);
    uint16_t flags = run.reg(UC_X86_REG_EFLAGS);
    const uint64_t budget = run.budget();
    uint64_t instructions = 0;
    uint32_t resumeAt = run.head;
    while (instructions + kPlaceInstructions <= budget) {
        const uint16_t offset = uint16_t(esi);
        const uint32_t source = linearOf(ds, offset), target = linearOf(es, offset);
        const WordAccess from = run.wordAccess(source, false, 0, 0);
        const WordAccess to = run.wordAccess(target, true, 0, 0);
        const WordAccess back = run.wordAccess(target, false, 0, 0);  // a watched word reads otherwise
        if (from == WordAccess::emulated || to == WordAccess::emulated || back == WordAccess::emulated)
            break;
        const uint16_t word = run.readWord(source, from);
        bool fails = false;
        for (int pass = 0; pass < 2 && !fails; ++pass) {
            const uint16_t written = uint16_t(pass == 0 ? ~word : word);
            run.writeWord(target, to, written);
            const uint16_t found = run.readWord(target, back);
            eax = withLowWord(eax, written);
            edx = withLowWord(edx, found);
            flags = flagsAfterCompare<uint16_t>(flags, found, written);
            if (found != written) {
                fails = true;
                instructions += pass == 0 ? kPlaceToFirstFails : kPlaceToSecondFails;
            }
        }
        if (fails) {
            resumeAt = run.head + kPlaceOut;
            break;
        }
        instructions += kPlaceInstructions;
        esi = withLowWord(esi, uint16_t(offset + 2));
        flags = flagsAfterCompare<uint16_t>(flags, uint16_t(offset + 2), 0xFFFE);
        if (uint16_t(offset + 2) == 0xFFFE) {
            resumeAt = run.head + kPlaceOut;
            break;
        }
    }
    if (instructions == 0)
        return false;
    run.count(instructions);
    run.setReg32(UC_X86_REG_EAX, eax);
    run.setReg32(UC_X86_REG_EDX, edx);
    run.setReg32(UC_X86_REG_ESI, esi);
    run.setReg(UC_X86_REG_EFLAGS, flags);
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
