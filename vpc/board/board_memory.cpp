// The program's bulk memory passes. Word by word they would be pokeWord and
// peekWord calls; here the words that lie in direct pages and come before
// the next scheduled event go at once, and every other word takes the
// checked path, so faults, guards, the frame and the time all stay exact.
#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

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

// The chain advanced by kLanes words at once, for every word: built at the
// first long fill (its words side by side, one pass per step).
constexpr uint32_t kLanes = 8;
const uint16_t* chainJumps() {
    static uint16_t jumps[0x10000];
    static const bool built = [] {
        for (uint32_t w = 0; w < 0x10000; ++w)
            jumps[w] = uint16_t(w);
        for (uint32_t step = 0; step < kLanes; ++step) {
            for (uint16_t& w : jumps)
                w = nextPatternWord(w);
        }
        return true;
    }();
    (void)built;
    return jumps;
}

// Stores count words of the chain from word (each XOR complement); gives
// the chain word after them. One word after the other, the chain's multiply
// and rotate wait on each other; eight interleaved walks, each eight words
// apart and held in registers, do not.
uint16_t storeChain(uint8_t* bytes, uint32_t count, uint16_t word, uint16_t complement) {
    uint32_t i = 0;
    if (count >= 8 * kLanes) {
        const uint16_t* jumps = chainJumps();
        uint16_t w0 = word, w1 = nextPatternWord(w0), w2 = nextPatternWord(w1), w3 = nextPatternWord(w2);
        uint16_t w4 = nextPatternWord(w3), w5 = nextPatternWord(w4), w6 = nextPatternWord(w5),
                 w7 = nextPatternWord(w6);
        for (; i + kLanes <= count; i += kLanes) {
            const uint16_t out[kLanes] = {uint16_t(w0 ^ complement), uint16_t(w1 ^ complement),
                                          uint16_t(w2 ^ complement), uint16_t(w3 ^ complement),
                                          uint16_t(w4 ^ complement), uint16_t(w5 ^ complement),
                                          uint16_t(w6 ^ complement), uint16_t(w7 ^ complement)};
            if constexpr (std::endian::native == std::endian::little) {
                std::memcpy(bytes + 2 * i, out, sizeof out);
            } else {
                for (uint32_t j = 0; j < kLanes; ++j)
                    storeWord(bytes + 2 * (i + j), out[j]);
            }
            w0 = jumps[w0];
            w1 = jumps[w1];
            w2 = jumps[w2];
            w3 = jumps[w3];
            w4 = jumps[w4];
            w5 = jumps[w5];
            w6 = jumps[w6];
            w7 = jumps[w7];
        }
        word = w0;
    }
    for (; i < count; ++i) {
        storeWord(bytes + 2 * i, uint16_t(word ^ complement));
        word = nextPatternWord(word);
    }
    return word;
}

// The first of count words at bytes that does not hold the chain from word
// (each stored XOR complement); count when all do. Rather than walk the
// chain, one multiply and rotate after another, it checks that the first
// word is the chain's and each next word follows from the one before: the
// same answer, and the words can be checked side by side.
uint32_t firstDifference(const uint8_t* bytes, uint32_t count, uint16_t word, uint16_t complement) {
    if (count == 0)
        return 0;
    if (loadWord(bytes) != uint16_t(word ^ complement))
        return 0;
    uint32_t i = 1;
    const auto follows = [&](uint32_t j) {
        return uint16_t(nextPatternWord(uint16_t(loadWord(bytes + 2 * (j - 1)) ^ complement)) ^ complement) ^
               loadWord(bytes + 2 * j);
    };
    if constexpr (std::endian::native == std::endian::little) {
        // Eight words at a time: each against the one before it.
        using Lanes = uint16_t __attribute__((vector_size(16)));
        const Lanes c = Lanes{} + complement;
        for (; i + 8 <= count; i += 8) {
            Lanes before, now;
            std::memcpy(&before, bytes + 2 * (i - 1), sizeof before);
            std::memcpy(&now, bytes + 2 * i, sizeof now);
            const Lanes product = (before ^ c) * uint16_t(0x0E5D);
            const Lanes next = ((product << 1) | (product >> 15)) ^ c;
            const Lanes differ = next ^ now;
            uint64_t halves[2];
            std::memcpy(halves, &differ, sizeof halves);
            if ((halves[0] | halves[1]) != 0)
                break;
        }
    }
    for (; i < count; ++i) {
        if (follows(i) != 0)
            return i;
    }
    return count;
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

uint16_t VirtualPcImpl::fillPattern(const ::PatternSpan& span) {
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
        word = storeChain(run.bytes, run.words, word, span.complement);
        cycles_ += uint64_t(run.words) * pokeWordCycles_;
        offset = uint16_t(offset + 2 * run.words);
        left -= run.words;
    }
    return word;
}

::PatternComparison VirtualPcImpl::comparePattern(const ::PatternSpan& span) {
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
        const uint32_t differs = firstDifference(run.bytes, run.words, word, span.complement);
        if (differs < run.words) {
            // Every word before it held the chain, so its predecessor gives the expected one.
            const uint16_t expected =
                differs == 0 ? uint16_t(word ^ span.complement)
                             : uint16_t(nextPatternWord(uint16_t(loadWord(run.bytes + 2 * (differs - 1)) ^
                                                                 span.complement)) ^
                                        span.complement);
            cycles_ += uint64_t(differs + 1) * peekWordCycles_;
            return {true, uint16_t(offset + 2 * differs), loadWord(run.bytes + 2 * differs), expected, 0};
        }
        word = nextPatternWord(uint16_t(loadWord(run.bytes + 2 * (run.words - 1)) ^ span.complement));
        cycles_ += uint64_t(run.words) * peekWordCycles_;
        offset = uint16_t(offset + 2 * run.words);
        left -= run.words;
    }
    return {false, 0, 0, 0, word};
}

// Word by word, as the march loops run: each word charged what its
// instructions take, so that time, and the latches it samples, move on
// between the words as they would.
bool VirtualPcImpl::marchStep(const ::MarchSpan& span, ::WordMismatch* first) {
    const bool read = (span.flags & marchRead) != 0, write = (span.flags & marchWrite) != 0;
    const uint32_t cost = timing_.cycles(read && write ? Op::marchReadWrite
                                         : read        ? Op::marchRead
                                                       : Op::marchWrite);
    for (uint32_t i = 0; i < span.words; ++i) {
        const uint32_t step = (span.flags & marchDown) != 0 ? span.words - 1 - i : i;
        const uint16_t offset = uint16_t(span.offset + 2 * step);
        charge(cost);
        if (read) {
            const uint16_t found = memory_.read16(span.segment, offset);
            if (found != span.expected) {
                *first = ::WordMismatch{offset, found, span.expected};
                return false;
            }
        }
        if (write)
            memory_.write16(span.segment, offset, span.value);
    }
    return true;
}

}  // namespace vpc
