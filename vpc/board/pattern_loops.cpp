// The program's fill and compare loops, run natively. They are nearly all
// the instructions of a test cycle, and the emulator pays dearly for each
// store, so where the image holds them as the DOS build assembles them,
// whole iterations run here: every access in its order and through the
// same path the emulator would take (faults, parity, checked pages), the
// registers, flags and stack slots they leave, and their instruction
// count, so time, slices and interrupts fall exactly as when emulated.
// Anything unusual (the loop's end, a mismatch's way out excepted; a
// test word on its own data or code, a page the map must see, a slice
// too short for an iteration) is left to the emulator.
#include <algorithm>
#include <iterator>

#include "src/machine/pattern_chain.h"
#include "vpc/board/processor_engine.h"

namespace vpc {

#if MEMSIFT_HAVE_UNICORN

using namespace processor_engine;

namespace {

// machine::fillPattern's loop from its head to its JMP back:
//   MOV BX,[EBP-0Eh]; LEA EBX,[EBX+ECX*2]; CMP CX,[EDX+4]; JAE out;
//   MOV SI,[EDX+8]; XOR ESI,EAX; MOV DI,[EDX]; MOV FS,DI; MOV FS:[BX],SI;
//   IMUL AX,AX,0E5Dh; ROL AX,1; INC ECX; JMP head
constexpr uint8_t kFillLoop[] = {0x67, 0x8B, 0x5D, 0xF2, 0x67, 0x66, 0x8D, 0x1C, 0x4B, 0x67,
                                 0x3B, 0x4A, 0x04, 0x73, 0x19, 0x67, 0x8B, 0x72, 0x08, 0x66,
                                 0x31, 0xC6, 0x67, 0x8B, 0x3A, 0x8E, 0xE7, 0x64, 0x89, 0x37,
                                 0x69, 0xC0, 0x5D, 0x0E, 0xD1, 0xC0, 0x66, 0x41, 0xEB, 0xD8};
constexpr uint64_t kFillInstructions = 13;

// machine::comparePattern's loop:
//   MOV BX,[EBP-12h]; LEA EDX,[EBX+EDI*2]; MOV [EBP-0Eh],DX; CMP DI,[ESI+4];
//   JAE out; MOV DX,[ESI+8]; XOR EDX,EAX; MOV [EBP-10h],DX; MOV DX,[ESI];
//   MOV BX,[EBP-0Eh]; MOV FS,DX; MOV DX,FS:[BX]; MOV EBX,EDX;
//   CMP [EBP-10h],DX; JNE differs; IMUL AX,AX,0E5Dh; ROL AX,1; INC EDI; JMP head
constexpr uint8_t kCompareLoop[] = {
    0x67, 0x8B, 0x5D, 0xEE, 0x67, 0x66, 0x8D, 0x14, 0x7B, 0x67, 0x89, 0x55, 0xF2, 0x67, 0x3B, 0x7E,
    0x04, 0x73, 0x2A, 0x67, 0x8B, 0x56, 0x08, 0x66, 0x31, 0xC2, 0x67, 0x89, 0x55, 0xF0, 0x67, 0x8B,
    0x16, 0x67, 0x8B, 0x5D, 0xF2, 0x8E, 0xE2, 0x64, 0x8B, 0x17, 0x66, 0x89, 0xD3, 0x67, 0x39, 0x55,
    0xF0, 0x75, 0x1E, 0x69, 0xC0, 0x5D, 0x0E, 0xD1, 0xC0, 0x66, 0x47, 0xEB, 0xC3};
constexpr uint64_t kCompareInstructions = 19;
constexpr uint64_t kCompareToDiffers = 15;  // up to and including the JNE taken
constexpr uint32_t kCompareDiffers = 0x51;  // the JNE's target, from the head

// Translations may cover code up to a page around the loop's own bytes;
// a test word there is left to the emulator.
constexpr uint32_t kLoopMargin = 0x100;

constexpr uint16_t kFlagParity = 0x0004, kFlagAdjust = 0x0010, kFlagSign = 0x0080, kFlagOverflow = 0x0800;
constexpr uint16_t kArithmeticFlags =
    kFlagCarry | kFlagParity | kFlagAdjust | kFlagZero | kFlagSign | kFlagOverflow;

uint16_t parityFlag(uint32_t result) {
    return (__builtin_popcount(result & 0xFF) & 1) == 0 ? kFlagParity : 0;
}

// The flags an iteration ends with: INC's on the counter, ROL's carry.
uint16_t flagsAfterIteration(uint16_t flags, uint32_t counter, uint16_t rotated) {
    uint16_t f = uint16_t(flags & ~kArithmeticFlags);
    f |= (rotated & 1) ? kFlagCarry : 0;
    f |= parityFlag(counter);
    f |= (counter & 0xF) == 0 ? kFlagAdjust : 0;
    f |= counter == 0 ? kFlagZero : 0;
    f |= (counter & 0x80000000u) ? kFlagSign : 0;
    f |= counter == 0x80000000u ? kFlagOverflow : 0;
    return f;
}

// CMP a,b on words.
uint16_t flagsAfterCompare(uint16_t flags, uint16_t a, uint16_t b) {
    const uint16_t r = uint16_t(a - b);
    uint16_t f = uint16_t(flags & ~kArithmeticFlags);
    f |= a < b ? kFlagCarry : 0;
    f |= parityFlag(r);
    f |= ((a ^ b ^ r) & 0x10) ? kFlagAdjust : 0;
    f |= r == 0 ? kFlagZero : 0;
    f |= (r & 0x8000) ? kFlagSign : 0;
    f |= ((a ^ b) & (a ^ r) & 0x8000) ? kFlagOverflow : 0;
    return f;
}

uint32_t withLowWord(uint32_t register32, uint16_t low) {
    return (register32 & 0xFFFF0000u) | low;
}

bool matchesAt(const uint8_t* image, uint32_t at, const uint8_t* pattern, uint32_t length) {
    return std::equal(pattern, pattern + length, image + at);
}

}  // namespace

void EmulatedProcessor::Engine::findPatternLoops(uint16_t segment) {
    for (uint32_t* loop : {&fillLoop, &compareLoop}) {
        if (*loop)
            mark(*loop, false);
        *loop = 0;
    }
    if (pc.everyInstructionEmulated())
        return;
    const uint32_t base = linearOf(segment, 0);
    if (base + 0x10000 > kAddressSpace)
        return;
    const uint8_t* image = pc.memory().hostBytes() + base;
    for (uint32_t i = 0x100; i + sizeof kCompareLoop < 0x10000; ++i) {
        if (!fillLoop && matchesAt(image, i, kFillLoop, sizeof kFillLoop))
            fillLoop = base + i;
        if (!compareLoop && matchesAt(image, i, kCompareLoop, sizeof kCompareLoop))
            compareLoop = base + i;
    }
    for (uint32_t loop : {fillLoop, compareLoop}) {
        if (loop)
            mark(loop, true);
    }
}

bool EmulatedProcessor::Engine::runPatternLoop(uint32_t head) {
    // The loop's own bytes as the processor fetches them: the emulator's
    // check of faulty code stays in charge where a fault sits there.
    const uint32_t length = head == fillLoop ? sizeof kFillLoop : sizeof kCompareLoop;
    if (watchedWithin(head, length))
        return false;
    // The head counted already; an iteration that runs here counts all its
    // instructions, and the emulator counts the head again when it goes on.
    --executed;
    const bool ran = head == fillLoop ? runFillLoop(head) : runCompareLoop(head);
    if (!ran)
        ++executed;
    return ran;
}

// The loop's data (its stack slots, the span it reads) as ordinary RAM the
// emulator reads and writes without a hook.
bool EmulatedProcessor::Engine::plainData(uint32_t linear, uint32_t bytes) const {
    if (linear + bytes > kAddressSpace || watchedWithin(linear, bytes))
        return false;
    for (uint32_t page = linear >> 12; page <= (linear + bytes - 1) >> 12; ++page) {
        const PageBytes& p = pageBytes[page];
        if (p.bytes != pc.memory().hostBytes() + page * kPage || !p.writable || ranCode[page])
            return false;
    }
    return true;
}

EmulatedProcessor::Engine::WordAccess EmulatedProcessor::Engine::wordAccess(uint32_t linear, bool write,
                                                                            uint32_t head, uint32_t dataLow,
                                                                            uint32_t dataHigh) const {
    if (linear + 2 > kAddressSpace || (linear & (kPage - 1)) == kPage - 1)
        return WordAccess::emulated;  // split or wrapping
    if (linear + 2 > dataLow && linear < dataHigh)
        return WordAccess::emulated;  // the loop's own data
    if (linear + kLoopMargin >= head && linear < head + kLoopMargin)
        return WordAccess::emulated;  // the loop's own code
    const PageBytes& p = pageBytes[linear >> 12];
    const bool watched = watchedWithin(linear, 2);
    if (!p.bytes)
        return watched ? WordAccess::emulated : WordAccess::checked;
    if (write && !p.writable)
        return WordAccess::emulated;  // the emulator refuses it
    if (watched && !write)
        return p.bytes == pc.memory().hostBytes() + (linear & ~(kPage - 1)) ? WordAccess::watched
                                                                            : WordAccess::emulated;
    return WordAccess::plain;
}

void EmulatedProcessor::Engine::dropTranslationsLater(uint32_t linear) {
    if (!ranCode[linear >> 12])
        return;
    staleLow = std::min<uint64_t>(staleLow > staleHigh ? linear : staleLow, linear);
    staleHigh = std::max<uint64_t>(staleHigh, linear + 1);
}

bool EmulatedProcessor::Engine::runFillLoop(uint32_t head) {
    const uint32_t ebp = reg32(UC_X86_REG_EBP), edx = reg32(UC_X86_REG_EDX);
    if (ebp < 0x0E || ebp > 0xFFFF || edx > 0xFFFF - 10)
        return false;
    const uint32_t slot = linearOf(reg(UC_X86_REG_SS), uint16_t(ebp - 0x0E));
    const uint32_t span = linearOf(reg(UC_X86_REG_DS), uint16_t(edx));
    if (!plainData(slot, 2) || !plainData(span, 10))
        return false;
    const uint8_t* host = pc.memory().hostBytes();
    const auto word = [host](uint32_t a) { return uint16_t(host[a] | (host[a + 1] << 8)); };
    const uint16_t offset = word(slot), segment = word(span), words = word(span + 4),
                   complement = word(span + 8);
    const uint32_t dataLow = std::min(slot, span), dataHigh = std::max(slot + 2, span + 10);

    uint32_t eax = reg32(UC_X86_REG_EAX), ebx = reg32(UC_X86_REG_EBX), ecx = reg32(UC_X86_REG_ECX);
    uint32_t esi = reg32(UC_X86_REG_ESI), edi = reg32(UC_X86_REG_EDI);
    const uint64_t budget = limit - executed;
    uint64_t iterations = 0;
    while ((iterations + 1) * kFillInstructions <= budget && uint16_t(ecx) < words) {
        const uint32_t pointer = withLowWord(ebx, offset) + 2 * ecx;
        const uint32_t target = linearOf(segment, uint16_t(pointer));
        const WordAccess access = wordAccess(target, true, head, dataLow, dataHigh);
        if (access == WordAccess::emulated)
            break;
        ebx = pointer;
        esi = withLowWord(esi, complement) ^ eax;
        edi = withLowWord(edi, segment);
        if (access == WordAccess::checked) {
            pc.memory().checkedWrite(target, 2, uint16_t(esi));
        } else {
            uint8_t* bytes = pageBytes[target >> 12].bytes + (target & (kPage - 1));
            bytes[0] = uint8_t(esi);
            bytes[1] = uint8_t(esi >> 8);
            dropTranslationsLater(target);
        }
        eax = withLowWord(eax, nextPatternWord(uint16_t(eax)));
        ++ecx;
        ++iterations;
    }
    if (iterations == 0)
        return false;
    executed += iterations * kFillInstructions;
    setReg32(UC_X86_REG_EAX, eax);
    setReg32(UC_X86_REG_EBX, ebx);
    setReg32(UC_X86_REG_ECX, ecx);
    setReg32(UC_X86_REG_ESI, esi);
    setReg32(UC_X86_REG_EDI, edi);
    setReg(UC_X86_REG_FS, segment);
    setReg(UC_X86_REG_EFLAGS, flagsAfterIteration(reg(UC_X86_REG_EFLAGS), ecx, uint16_t(eax)));
    sliceGoesOn = true;
    resumeFrom(head);
    return true;
}

bool EmulatedProcessor::Engine::runCompareLoop(uint32_t head) {
    const uint32_t ebp = reg32(UC_X86_REG_EBP), esi = reg32(UC_X86_REG_ESI);
    if (ebp < 0x12 || ebp > 0xFFFF || esi > 0xFFFF - 10)
        return false;
    // Its stack slots: the offset at [EBP-12h], the pointer at [EBP-0Eh],
    // the expected word at [EBP-10h].
    const uint32_t slots = linearOf(reg(UC_X86_REG_SS), uint16_t(ebp - 0x12));
    const uint32_t span = linearOf(reg(UC_X86_REG_DS), uint16_t(esi));
    if (!plainData(slots, 6) || !plainData(span, 10))
        return false;
    uint8_t* host = pc.memory().hostBytes();
    const auto word = [host](uint32_t a) { return uint16_t(host[a] | (host[a + 1] << 8)); };
    const auto store = [host](uint32_t a, uint16_t v) {
        host[a] = uint8_t(v);
        host[a + 1] = uint8_t(v >> 8);
    };
    const uint16_t offset = word(slots), segment = word(span), words = word(span + 4),
                   complement = word(span + 8);
    const uint32_t dataLow = std::min(slots, span), dataHigh = std::max(slots + 6, span + 10);

    uint32_t eax = reg32(UC_X86_REG_EAX), ebx = reg32(UC_X86_REG_EBX), edx = reg32(UC_X86_REG_EDX);
    uint32_t edi = reg32(UC_X86_REG_EDI);
    uint16_t pointerSlot = 0, expectedSlot = 0;
    const uint16_t flags = reg(UC_X86_REG_EFLAGS);
    uint16_t flagsOut = flags;
    const uint64_t budget = limit - executed;
    uint64_t iterations = 0;
    bool differs = false;
    while ((iterations + 1) * kCompareInstructions <= budget && uint16_t(edi) < words) {
        const uint32_t pointer = withLowWord(ebx, offset) + 2 * edi;
        const uint16_t expected = uint16_t(withLowWord(pointer, complement) ^ eax);
        const uint32_t target = linearOf(segment, uint16_t(pointer));
        const WordAccess access = wordAccess(target, false, head, dataLow, dataHigh);
        if (access == WordAccess::emulated)
            break;
        uint16_t found;
        if (access == WordAccess::checked) {
            found = uint16_t(pc.memory().checkedRead(target, 2));
        } else if (access == WordAccess::watched) {
            uint8_t values[2];
            pc.memory().processorRead(target, values, 2);
            found = uint16_t(values[0] | (values[1] << 8));
        } else {
            const uint8_t* bytes = pageBytes[target >> 12].bytes + (target & (kPage - 1));
            found = uint16_t(bytes[0] | (bytes[1] << 8));
        }
        pointerSlot = uint16_t(pointer);
        expectedSlot = expected;
        edx = withLowWord((withLowWord(pointer, complement) ^ eax) & 0xFFFF0000u, found);
        ebx = edx;
        if (found != expected) {
            differs = true;
            flagsOut = flagsAfterCompare(flags, expected, found);
            break;
        }
        eax = withLowWord(eax, nextPatternWord(uint16_t(eax)));
        ++edi;
        ++iterations;
        flagsOut = flagsAfterIteration(flags, edi, uint16_t(eax));
    }
    if (iterations == 0 && !differs)
        return false;
    executed += iterations * kCompareInstructions + (differs ? kCompareToDiffers : 0);
    store(slots + 4, pointerSlot);
    store(slots + 2, expectedSlot);
    setReg32(UC_X86_REG_EAX, eax);
    setReg32(UC_X86_REG_EBX, ebx);
    setReg32(UC_X86_REG_EDX, edx);
    setReg32(UC_X86_REG_EDI, edi);
    setReg(UC_X86_REG_FS, segment);
    setReg(UC_X86_REG_EFLAGS, flagsOut);
    sliceGoesOn = true;
    resumeFrom(differs ? head + kCompareDiffers : head);
    return true;
}

#endif

}  // namespace vpc
