// The check of the loaded image, run by the start-up before any other code
// of the program: it lies right after the entry, in the few bytes that run
// unchecked, and calls nothing. DS = CS here, so the image is reached with
// near pointers.
//
// One damaged word is set right in a copy of the image in a sound block at
// the top of the program's memory, and the program goes on there: the
// report that follows then runs from sound bytes, not from the damage.
#include "machine/image_check.h"
#include "machine/machine.h"

extern "C" {
extern const uint16_t __check_start[], __check_end[], __check_table[], __image_end[], __bss_end[];
::ImageCheckBlock imageCheckResult;
}

namespace {

// The header's check, in the form the virtual PC's native run of this loop
// was built from (its bytes are matched there).
inline __attribute__((always_inline)) void addCheckWord(uint16_t (&check)[kImageCheckWords], uint16_t index,
                                                        uint16_t word) {
    check[0] = uint16_t(check[0] ^ word);
    const uint16_t position = uint16_t(index + 1);
    for (uint16_t b = 0; b < kImageCheckWords - 1; ++b) {
        if ((position >> b) & 1)
            check[1 + b] = uint16_t(check[1 + b] ^ word);
    }
}

inline __attribute__((always_inline)) ImageDamage locateDamage(const uint16_t (&difference)[kImageCheckWords],
                                                               uint16_t blockWords) {
    const uint16_t d = difference[0];
    uint16_t position = 0, changed = 0, lastChanged = 0;
    bool consistent = true;
    for (uint16_t b = 0; b < kImageCheckWords - 1; ++b) {
        const uint16_t p = difference[1 + b];
        if (p == 0)
            continue;
        ++changed;
        lastChanged = uint16_t(1 + b);
        if (p == d)
            position = uint16_t(position | (1u << b));
        else
            consistent = false;
    }
    if (d == 0 && changed == 0)
        return ImageDamage{damageNone, 0, 0};
    if (d == 0 && changed == 1)
        return ImageDamage{damageCheckWord, lastChanged, difference[lastChanged]};
    if (d != 0 && changed == 0)
        return ImageDamage{damageCheckWord, 0, d};
    if (d != 0 && consistent && position >= 1 && position <= blockWords)
        return ImageDamage{damageDataWord, uint16_t(position - 1), d};
    return ImageDamage{damageSeveral, 0, d != 0 ? d : difference[lastChanged]};
}

constexpr uint16_t kBlockParagraphs = 0x1000;

#define PRECHECK __attribute__((section(".text.start.check"), always_inline)) inline

PRECHECK uint16_t farWord(uint16_t segment, uint16_t offset) {
    uint16_t value;
    asm volatile("movw %1, %%fs\n\tmovw %%fs:(%2), %0" : "=r"(value) : "r"(segment), "b"(offset) : "memory");
    return value;
}

PRECHECK void putFarWord(uint16_t segment, uint16_t offset, uint16_t value) {
    asm volatile("movw %0, %%fs\n\tmovw %1, %%fs:(%2)" : : "r"(segment), "r"(value), "b"(offset) : "memory");
}

// Both values of every bit of the repaired image hold in the block at target.
PRECHECK bool blockHolds(uint16_t here, uint16_t target, uint16_t damaged, uint16_t repaired) {
    for (uint16_t off = 0; off < 0xFFFE; off += 2) {
        const uint16_t w = off == damaged ? repaired : farWord(here, off);
        const uint16_t values[2] = {uint16_t(~w), w};
        for (uint16_t v : values) {
            putFarWord(target, off, v);
            if (farWord(target, off) != v)
                return false;
        }
    }
    return true;
}

// Copies CS:0000..FFFEh to target, sets the damaged word right in the copy,
// moves DS, ES and SS and goes on in the copy (as copyImageAndContinue).
PRECHECK void continueInRepairedCopy(uint16_t target, uint16_t damaged, uint16_t repaired) {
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
        "movw %1, %%di\n\t"
        "movw %2, %%ax\n\t"
        "movw %%ax, %%es:(%%di)\n\t"
        "movw %%cs, %%ax\n\t"
        "movw %0, %%bx\n\t"
        "subw %%ax, %%bx\n\t"
        "movw %%ds, %%ax\n\t"
        "addw %%bx, %%ax\n\t"
        "movw %%ax, %%ds\n\t"
        "movw %%ax, %%es\n\t"
        "movw %%ss, %%ax\n\t"
        "addw %%bx, %%ax\n\t"
        "movw %%ax, %%ss\n\t"
        "pushw %0\n\t"
        "pushw $1f\n\t"
        "movw %%sp, %%bx\n\t"
        "ljmpw *%%ss:(%%bx)\n\t"
        "1:\n\t"
        "addw $4, %%sp"
        :
        : "r"(target), "m"(damaged), "m"(repaired)
        : "ax", "bx", "cx", "si", "di", "cc", "memory");
}

// The top 64 KB block of the program's memory, when it lies clear above
// the program's own segment: where a sound copy can go on. 0: none.
PRECHECK uint16_t topBlock(uint16_t cs) {
    // The program segment prefix holds the segment past the program's memory.
    const uint16_t top = farWord(cs, 2);
    if (top < kBlockParagraphs || uint32_t(top) - kBlockParagraphs < uint32_t(cs) + kBlockParagraphs)
        return 0;
    return uint16_t(top - kBlockParagraphs);
}

// The data and stack the program relies on, after the image check: its
// uninitialised data and the top 6 KB, where its stack lies (the bytes
// between are left to the base test). Each word written with 0000h and
// FFFFh and read back, then put back, with the interrupts held: the words
// in use by the start-up's own frames too, which nothing touches in
// between. On the first word that fails, the program goes on in a sound
// copy in the top block, as for a damaged image word, and refuses to run
// from there with the word's address.
PRECHECK bool wordHolds(uint16_t offset, ::ImageCheckBlock& result) {
    uint16_t low, high;
    asm volatile(
        "pushfw\n\t"
        "cli\n\t"
        "movw (%%bx), %%si\n\t"
        "movw $0, (%%bx)\n\t"
        "movw (%%bx), %0\n\t"
        "movw $0xFFFF, (%%bx)\n\t"
        "movw (%%bx), %1\n\t"
        "movw %%si, (%%bx)\n\t"
        "popfw"
        : "=&r"(low), "=&r"(high)
        : "b"(offset)
        : "si", "memory");
    if (low == 0 && high == 0xFFFF)
        return true;
    result.dataFails = 0xFFFF;
    result.dataOffset = offset;
    result.dataFound = low != 0 ? low : high;
    result.dataExpected = low != 0 ? 0x0000 : 0xFFFF;
    return false;
}

}  // namespace

extern "C" __attribute__((used)) void data_check() {
    ::ImageCheckBlock& result = imageCheckResult;
    if (result.differs != 0)
        return;  // the image's own report comes first
    const uint32_t dataStart = (reinterpret_cast<uintptr_t>(__image_end) + 1) & ~uintptr_t(1);
    const uint32_t dataEnd = reinterpret_cast<uintptr_t>(__bss_end);
    bool holds = true;
    for (uint32_t offset = dataStart; holds && offset < dataEnd; offset += 2)
        holds = wordHolds(uint16_t(offset), result);
    for (uint32_t offset = kStackAreaStart; holds && offset <= 0xFFFE; offset += 2)
        holds = wordHolds(uint16_t(offset), result);
    if (holds || result.repairedCopy != 0)
        return;
    uint16_t cs;
    asm volatile("movw %%cs, %0" : "=r"(cs));
    const uint16_t target = topBlock(cs);
    const uint16_t keep = farWord(cs, 0);  // a word the copy takes as it is
    if (target == 0 || !blockHolds(cs, target, 0, keep))
        return;
    result.repairedCopy = target;
    continueInRepairedCopy(target, 0, keep);
}

extern "C" __attribute__((section(".text.start.check"), used)) void image_check() {
    ::ImageCheckBlock& result = imageCheckResult;
    uint16_t cs;
    asm volatile("movw %%cs, %0" : "=r"(cs));
    result.segment = cs;
    result.checked = 0xFFFF;
    const uint16_t* word = __check_start;
    const uint16_t* stored = __check_table;
    while (word < __check_end) {
        const uint16_t* first = word;
        uint16_t check[kImageCheckWords] = {0, 0, 0, 0, 0, 0, 0, 0, 0};
        uint16_t index = 0;
        for (; index < kImageBlockWords && word < __check_end; ++index, ++word)
            addCheckWord(check, index, *word);
        uint16_t any = 0;
        for (uint16_t k = 0; k < kImageCheckWords; ++k) {
            result.difference[k] = uint16_t(stored[k] ^ check[k]);
            any = uint16_t(any | result.difference[k]);
        }
        if (any != 0) {
            result.differs = 0xFFFF;
            result.firstWord = uint16_t(reinterpret_cast<uintptr_t>(first));
            result.words = index;
            result.checkOffset = uint16_t(reinterpret_cast<uintptr_t>(stored));
            break;
        }
        stored += kImageCheckWords;
    }
    if (result.differs == 0)
        return;
    // A damaged check word is never run; several damaged words cannot be
    // set right. Only one damaged word of the image is worth the move.
    const ImageDamage damage = locateDamage(result.difference, result.words);
    if (damage.where != damageDataWord)
        return;
    const uint16_t damaged = uint16_t(result.firstWord + 2 * damage.index);
    const uint16_t repaired = uint16_t(farWord(cs, damaged) ^ damage.difference);
    const uint16_t target = topBlock(cs);
    if (target == 0 || !blockHolds(cs, target, damaged, repaired))
        return;
    result.repairedCopy = target;
    continueInRepairedCopy(target, damaged, repaired);
}
