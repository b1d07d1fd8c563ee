// The program's bulk memory passes. Word by word they would be pokeWord and
// peekWord calls; here the words that lie in direct pages and come before
// the next scheduled event go at once, and every other word takes the
// checked path, so faults, guards, the frame and the time all stay exact.
#include <algorithm>
#include <cstdint>

#include "src/machine/pattern_chain.h"
#include "vpc/board/virtual_pc_impl.h"

namespace vpc {

namespace {

void storeWord(uint8_t* p, uint16_t value) {
    p[0] = uint8_t(value);
    p[1] = uint8_t(value >> 8);
}

uint16_t loadWord(const uint8_t* p) {
    return uint16_t(p[0] | (p[1] << 8));
}

}  // namespace

// How many words, each charged cyclesPerWord before its access, end before
// the cycle at which serviceEvents would run: the same words one by one
// would not have met an event either.
uint32_t VirtualPcImpl::wordsBeforeNextEvent(uint32_t cyclesPerWord) const {
    if (nextEventCycle_ <= cycles_)
        return 0;
    if (cyclesPerWord == 0)
        return UINT32_MAX;
    const uint64_t words = (nextEventCycle_ - cycles_ - 1) / cyclesPerWord;
    return words > UINT32_MAX ? UINT32_MAX : uint32_t(words);
}

uint16_t VirtualPcImpl::fillPattern(const machine::PatternSpan& span) {
    uint16_t word = span.seed;
    uint16_t offset = span.offset;
    uint32_t left = span.words;
    while (left != 0) {
        const uint32_t quiet = std::min(left, wordsBeforeNextEvent(pokeWordCycles_));
        const MemoryMap::DirectWords run = memory_.directWords(span.segment, offset, quiet, true);
        if (run.words == 0) {
            pokeWord(span.segment, offset, uint16_t(word ^ span.complement));
            offset = uint16_t(offset + 2);
            word = nextPatternWord(word);
            --left;
            continue;
        }
        for (uint32_t i = 0; i < run.words; ++i) {
            storeWord(run.bytes + 2 * i, uint16_t(word ^ span.complement));
            word = nextPatternWord(word);
        }
        cycles_ += uint64_t(run.words) * pokeWordCycles_;
        offset = uint16_t(offset + 2 * run.words);
        left -= run.words;
    }
    return word;
}

machine::PatternComparison VirtualPcImpl::comparePattern(const machine::PatternSpan& span) {
    uint16_t word = span.seed;
    uint16_t offset = span.offset;
    uint32_t left = span.words;
    while (left != 0) {
        const uint32_t quiet = std::min(left, wordsBeforeNextEvent(peekWordCycles_));
        const MemoryMap::DirectWords run = memory_.directWords(span.segment, offset, quiet, false);
        if (run.words == 0) {
            const uint16_t expected = uint16_t(word ^ span.complement);
            const uint16_t found = peekWord(span.segment, offset);
            if (found != expected)
                return {true, offset, found, expected, 0};
            offset = uint16_t(offset + 2);
            word = nextPatternWord(word);
            --left;
            continue;
        }
        for (uint32_t i = 0; i < run.words; ++i) {
            const uint16_t expected = uint16_t(word ^ span.complement);
            const uint16_t found = loadWord(run.bytes + 2 * i);
            if (found != expected) {
                cycles_ += uint64_t(i + 1) * peekWordCycles_;
                return {true, uint16_t(offset + 2 * i), found, expected, 0};
            }
            word = nextPatternWord(word);
        }
        cycles_ += uint64_t(run.words) * peekWordCycles_;
        offset = uint16_t(offset + 2 * run.words);
        left -= run.words;
    }
    return {false, 0, 0, 0, word};
}

}  // namespace vpc
