/* The check of the loaded image, run by the start-up before any other code
 * of the program: it is linked right after the entry, before repair_end,
 * and calls nothing but the entry's helpers (start.s). No
 * 32-bit arithmetic and no record copies here: the compiler would call its
 * library for them, in the bytes not yet checked. DS = CS.
 *
 * One damaged word is set right in a copy of the image in a sound block at
 * the top of the program's memory, and the program goes on there: the
 * report that follows then runs from sound bytes, not from the damage. */
#define IMAGECHECK_NUMBERS_ONLY
#include "machine/image_check.h"
#include "machine/machine.h"

extern uint16_t check_start[], check_end[], check_table[];
extern char repair_end[]; /* repair_end.s */
/* The check's result, the last of the uninitialised data (link_com.cmake):
 * the data's first words, which the data check tests first, hold nothing
 * the image check has written. */
extern ImageCheckBlock imageCheckResult;
MEMSIFT_STATIC_ASSERT(sizeof(ImageCheckBlock) == 40, imageCheckResultAsLinked);

/* start.s; peekWord, pokeWord and currentCodeSegment (machine.h) are there too */
bool wordHoldsBoth(uint16_t offset, uint16_t* found, uint16_t* expected);
void addBlockWords(uint16_t* check, const uint16_t* words, uint16_t count);
void continueInRepairedCopy(uint16_t target, uint16_t damaged, uint16_t repaired);

enum { kBlockParagraphs = 0x1000 };

/* Both values of every bit of the repaired image hold in the block at target. */
bool blockHolds(uint16_t here, uint16_t target, uint16_t damaged, uint16_t repaired) {
    uint16_t off = 0;
    for (;;) {
        const uint16_t w = off == damaged ? repaired : peekWord(here, off);
        const uint16_t inverse = (uint16_t)~w;
        pokeWord(target, off, inverse);
        if (peekWord(target, off) != inverse)
            return false;
        pokeWord(target, off, w);
        if (peekWord(target, off) != w)
            return false;
        if (off == 0xFFFC)
            return true;
        off = (uint16_t)(off + 2);
    }
}

/* The top 64 KB block of the program's memory, when it lies clear above
 * the program's own segment: where a sound copy can go on. 0: none. */
uint16_t topBlock(uint16_t cs) {
    /* The program segment prefix holds the segment past the program's memory. */
    const uint16_t top = peekWord(cs, 2);
    uint16_t block;
    if (top < kBlockParagraphs)
        return 0;
    block = (uint16_t)(top - kBlockParagraphs);
    if (block < cs || (uint16_t)(block - cs) < kBlockParagraphs)
        return 0;
    return block;
}

/* Where a block's differences point: the word's index in the block, or
 * -1 when they do not name one data word. */
static int16_t damagedWord(const uint16_t* difference, uint16_t blockWords) {
    const uint16_t d = difference[0];
    uint16_t position = 0, changed = 0, b;
    if (d == 0)
        return -1;
    for (b = 0; b < kImageCheckWords - 1; ++b) {
        const uint16_t p = difference[1 + b];
        if (p == 0)
            continue;
        ++changed;
        if (p != d)
            return -1;
        position = (uint16_t)(position | (1u << b));
    }
    if (changed == 0 || position < 1 || position > blockWords)
        return -1;
    return (int16_t)(position - 1);
}

void imageCheck(void) {
    ImageCheckBlock* result = &imageCheckResult;
    const uint16_t cs = currentCodeSegment();
    const uint16_t* word = check_start;
    const uint16_t* stored = check_table;
    int16_t index;
    uint16_t damaged, repaired, target;
    result->segment = cs;
    result->checked = 0xFFFF;
    while (word < check_end) {
        const uint16_t* first = word;
        uint16_t check[kImageCheckWords];
        uint16_t i, k, any = 0;
        for (k = 0; k < kImageCheckWords; ++k)
            check[k] = 0;
        i = (uint16_t)(check_end - word);
        if (i > kImageBlockWords)
            i = kImageBlockWords;
        addBlockWords(check, word, i);
        word += i;
        for (k = 0; k < kImageCheckWords; ++k) {
            result->difference[k] = (uint16_t)(stored[k] ^ check[k]);
            any = (uint16_t)(any | result->difference[k]);
        }
        if (any != 0) {
            result->differs = 0xFFFF;
            result->firstWord = (uint16_t)first;
            result->words = i;
            result->checkOffset = (uint16_t)stored;
            break;
        }
        stored += kImageCheckWords;
    }
    if (result->differs == 0)
        return;
    /* A damaged check word is never run; several damaged words cannot be
     * set right. Only one damaged word of the image is worth the move, and
     * only outside the code that would make it: the report follows. */
    if (result->firstWord < (uint16_t)repair_end)
        return;
    index = damagedWord(result->difference, result->words);
    if (index < 0)
        return;
    damaged = (uint16_t)(result->firstWord + 2 * (uint16_t)index);
    repaired = (uint16_t)(peekWord(cs, damaged) ^ result->difference[0]);
    target = topBlock(cs);
    if (target == 0 || !blockHolds(cs, target, damaged, repaired))
        return;
    result->repairedCopy = target;
    continueInRepairedCopy(target, damaged, repaired);
}
