// Extended memory: every 4 KB block is built in a staging buffer in base
// memory and moved up through the AT BIOS block move, then moved back down
// and compared there.
#include <stddef.h>

#include "engines/engines.h"
#include "engines/move_descriptor_table.h"
#include "engines/test_pattern.h"
#include "machine/machine.h"
#include "screen/console.h"

namespace {

constexpr uint16_t kBlockWords = 0x800;
constexpr uint16_t kAttemptsPerBlock = 3;
constexpr uint16_t kBufferParagraphs = 0x100;  // 4 KB

// The 4 KB blocks below the 16 MB line, which the 80286's 24-bit descriptor
// base reaches; above it only a firmware that takes byte 7 of the descriptor
// (bits 24-31, as 386 firmware does) moves to the address asked for.
constexpr int16_t kBlocksBelow16M = 3840;

struct BlockAddress {
    uint16_t low;  // bits 0-15
    uint8_t high;  // bits 16-23
    uint8_t top;   // bits 24-31
};

BlockAddress blockBase(int16_t block) {
    const uint32_t address = 0x100000u + uint32_t(uint16_t(block)) * 0x1000u;
    return BlockAddress{uint16_t(address), uint8_t(address >> 16), uint8_t(address >> 24)};
}

// The table lives in the program's data, where the firmware reads it; the
// engine writes it there field by field.
class DescriptorTableInMemory {
public:
    DescriptorTableInMemory()
        : where_(machine::programBlockAddress(machine::ProgramBlock::moveDescriptorTable)) {}

    void initialise() {
        for (uint16_t i = 0; i < sizeof(MoveDescriptorTable); i += 2)
            pokeAt(i, uint16_t(0));
        storeDescriptorHead(offsetof(MoveDescriptorTable, source));
        storeDescriptorHead(offsetof(MoveDescriptorTable, target));
    }
    void setSource(BlockAddress base) { storeBase(offsetof(MoveDescriptorTable, source), base); }
    void setTarget(BlockAddress base) { storeBase(offsetof(MoveDescriptorTable, target), base); }
    void setSourceHigh(uint8_t high) { pokeByteAt(offsetof(MoveDescriptorTable, source) + 4, high); }
    void setTargetHigh(uint8_t high) { pokeByteAt(offsetof(MoveDescriptorTable, target) + 4, high); }
    uint8_t move() { return machine::biosMoveBlock(kBlockWords, where_); }

private:
    void storeDescriptorHead(uint16_t at) {
        pokeAt(uint16_t(at + offsetof(SegmentDescriptor, limit)), kMoveLimit);
        pokeByteAt(uint16_t(at + offsetof(SegmentDescriptor, access)), kMoveAccess);
    }
    void storeBase(uint16_t at, BlockAddress base) {
        pokeAt(uint16_t(at + offsetof(SegmentDescriptor, baseLow)), base.low);
        pokeByteAt(uint16_t(at + offsetof(SegmentDescriptor, baseHigh)), base.high);
        pokeByteAt(uint16_t(at + offsetof(SegmentDescriptor, baseTop)), base.top);
    }
    void pokeAt(uint16_t at, uint16_t value) {
        machine::pokeWord(where_.segment, uint16_t(where_.offset + at), value);
    }
    void pokeByteAt(uint16_t at, uint8_t value) {
        machine::pokeByte(where_.segment, uint16_t(where_.offset + at), value);
    }

    machine::FarPointer where_;
};

int16_t recordFailure(FailureRecord& failure, uint16_t kind, int16_t block, uint16_t byteOffset) {
    BlockAddress base = blockBase(block);
    failure.kind = kind;
    failure.resumeUnit = block;
    failure.addressHigh = uint16_t(base.high | (base.top << 8));
    failure.addressLow = uint16_t(base.low + byteOffset);
    machine::enableInterrupts();
    return -1;
}

// Whether the firmware's move reaches above 16 MB. One that ignores byte 7
// wraps at the 16 MB line, so a read from 16 MB brings the first 4 KB of
// memory instead: the vector table and BIOS data, which do not change while
// interrupts are off. Reading is harmless either way; a write would not be.
bool movesAbove16M(DescriptorTableInMemory& table, uint16_t buffer, uint8_t bufferHigh) {
    table.setSource(blockBase(kBlocksBelow16M));
    table.setTargetHigh(bufferHigh);
    if (table.move() != 0)
        return false;
    for (uint16_t i = 0; i < kBlockWords; ++i) {
        if (machine::peekWord(buffer, uint16_t(i * 2)) != machine::peekWord(0, uint16_t(i * 2)))
            return true;
    }
    return false;
}

}  // namespace

// The run itself; failure is the record the caller gets back.
static int16_t runExtended(const EngineContext& c, FailureRecord& failure, int16_t resume) {
    const PatternPass pass = patternPassOf(c);
    machine::disableInterrupts();
    DescriptorTableInMemory table;
    table.initialise();
    putString("\rWriting Extended memory:        ");

    // Without the service there is nothing to move blocks with.
    const machine::ExtendedSize size = machine::biosExtendedMemorySize();
    const uint16_t sizeK = size.supported ? size.sizeK : 0;
    int16_t highest = int16_t(int16_t(sizeK >> 2) - 1);
    uint16_t buffer = uint16_t(probeBaseMemoryTop() - 0x1000);
    // A program loaded into the top block would be overwritten by the buffer.
    if (imageOverlaps(buffer, kBufferParagraphs)) {
        putString("\rExtended memory not tested: MEMSIFT lies in the top 64K of base memory.\n");
        machine::enableInterrupts();
        return 0;
    }
    uint8_t bufferHigh = uint8_t(buffer >> 12);
    uint16_t untestedK = 0;
    if (highest >= kBlocksBelow16M) {
        if (!movesAbove16M(table, buffer, bufferHigh)) {
            untestedK = uint16_t(sizeK - uint16_t(kBlocksBelow16M) * 4);
            highest = kBlocksBelow16M - 1;
        }
        table.initialise();
    }
    table.setSourceHigh(bufferHigh);

    int16_t start = highest;
    bool writePhase = true;
    if (resume != 0) {
        start = failure.resumeUnit;
        if (failure.kind == kindExtendedMismatch)
            writePhase = false;
    }

    if (writePhase) {
        for (int16_t b = start; b >= 0; --b) {
            showProgress(uint16_t(b * 4));
            writePattern(pass, buffer, 0, kBlockWords, uint16_t(b + 1));
            for (uint16_t attempts = 0;;) {
                table.setTarget(blockBase(b));
                uint8_t status = table.move();
                if (status == 0)
                    break;
                table.initialise();
                table.setSourceHigh(bufferHigh);
                if (++attempts == kAttemptsPerBlock)
                    return recordFailure(failure, uint16_t(status << 8), b, 0);
            }
        }
    }

    putString("\rReading Extended memory:        ");
    // The target low word is 0 here: block 0's after the write phase, the
    // fresh table's otherwise.
    table.setTargetHigh(bufferHigh);
    for (int16_t b = start; b >= 0; --b) {
        showProgress(uint16_t(b * 4));
        // Failed moves and failed comparisons share the block's attempts.
        for (uint16_t attempts = 0;;) {
            table.setSource(blockBase(b));
            uint8_t status = table.move();
            if (status == 0) {
                PatternMismatch m = findPatternMismatch(pass, buffer, 0, kBlockWords, uint16_t(b + 1));
                if (!m.found)
                    break;
                table.initialise();
                table.setTargetHigh(bufferHigh);
                if (++attempts == kAttemptsPerBlock) {
                    failure.dataExpected = m.dataExpected;
                    failure.dataFound = m.dataFound;
                    return recordFailure(failure, kindExtendedMismatch, b, m.offset);
                }
                continue;
            }
            table.initialise();
            table.setTargetHigh(bufferHigh);
            if (++attempts == kAttemptsPerBlock)
                return recordFailure(failure, uint16_t(status << 8), b, 0);
        }
    }

    printSectionComplete("\rExtended");
    if (untestedK != 0)
        screenPrintf("%uk of extended memory above 16M not tested: the BIOS moves reach 16M only.\n",
                     unsigned(untestedK));
    machine::enableInterrupts();
    return 0;
}

EngineResult testExtendedMemory(EngineContext& context, const FailureRecord& record, int16_t resume) {
    EngineResult result{0, record};
    result.status = runExtended(context, result.failure, resume);
    return result;
}
