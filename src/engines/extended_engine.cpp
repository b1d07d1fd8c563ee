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

struct Base24 {
    uint16_t low;
    uint8_t high;
};

Base24 blockBase(int16_t block) {
    uint16_t b = uint16_t(block);
    return Base24{uint16_t(b << 12), uint8_t((b >> 4) + 0x10)};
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
    void setSource(Base24 base) { storeBase(offsetof(MoveDescriptorTable, source), base); }
    void setTarget(Base24 base) { storeBase(offsetof(MoveDescriptorTable, target), base); }
    void setSourceHigh(uint8_t high) { pokeByteAt(offsetof(MoveDescriptorTable, source) + 4, high); }
    void setTargetHigh(uint8_t high) { pokeByteAt(offsetof(MoveDescriptorTable, target) + 4, high); }
    uint8_t move() { return machine::biosMoveBlock(kBlockWords, where_); }

private:
    void storeDescriptorHead(uint16_t at) {
        pokeAt(uint16_t(at + offsetof(SegmentDescriptor, limit)), kMoveLimit);
        pokeByteAt(uint16_t(at + offsetof(SegmentDescriptor, access)), kMoveAccess);
    }
    void storeBase(uint16_t at, Base24 base) {
        pokeAt(uint16_t(at + offsetof(SegmentDescriptor, baseLow)), base.low);
        pokeByteAt(uint16_t(at + offsetof(SegmentDescriptor, baseHigh)), base.high);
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
    Base24 base = blockBase(block);
    failure.kind = kind;
    failure.resumeUnit = block;
    failure.addressHigh = uint16_t((uint16_t(block) >> 4) + 0x10);
    failure.addressLow = uint16_t(base.low + byteOffset);
    machine::enableInterrupts();
    return -1;
}

}  // namespace

// The run itself; failure is the record the caller gets back.
static int16_t runExtended(const EngineContext& c, FailureRecord& failure, int16_t resume) {
    const PatternPass pass = patternPassOf(c);
    machine::disableInterrupts();
    DescriptorTableInMemory table;
    table.initialise();
    putString("\rWriting Extended memory:        ");

    uint16_t sizeK = machine::biosExtendedMemorySize();
    // A PC or XT firmware answers with the top bit set: there is no service
    // to move blocks with, so there are no blocks.
    if ((sizeK & 0x8000) != 0)
        sizeK = 0;
    int16_t highest = int16_t(int16_t(sizeK >> 2) - 1);
    uint16_t buffer = uint16_t(probeBaseMemoryTop() - 0x1000);
    // A program loaded into the top block would be overwritten by the buffer.
    if (imageOverlaps(buffer, kBufferParagraphs)) {
        putString("\rExtended memory not tested: MEMSIFT lies in the top 64K of base memory.\n");
        machine::enableInterrupts();
        return 0;
    }
    uint8_t bufferHigh = uint8_t(buffer >> 12);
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
    machine::enableInterrupts();
    return 0;
}

EngineResult testExtendedMemory(EngineContext& context, const FailureRecord& record, int16_t resume) {
    EngineResult result{0, record};
    result.status = runExtended(context, result.failure, resume);
    return result;
}
