// The processor facilities and port access of src/machine, and the program's notes for the trace.
#include <algorithm>
#include <cmath>
#include <iterator>

#include "src/machine/image_check.h"
#include "vpc/board/virtual_pc_impl.h"
#include "vpc/common/hex_text.h"
#include "vpc/common/image_checks.h"
#include "vpc/firmware/bios_data.h"

namespace vpc {

namespace {}  // namespace

// ---------------------------------------------------------------- memory, ports, processor

::FarPointer VirtualPcImpl::programBlockAddress(::ProgramBlock) const {
    return ::FarPointer{codeSegment_, ImageLayout::kMoveDescriptorTable};
}

uint8_t VirtualPcImpl::inPort(uint16_t port) {
    charge(timing_.cycles(Op::portIn));
    return ports_.in(port);
}

void VirtualPcImpl::outPort(uint16_t port, uint8_t value) {
    charge(timing_.cycles(Op::portOut));
    trace(TraceEvent{
        ticks(), "port", {{"port", TraceValue{int64_t(port)}}, {"value", TraceValue{int64_t(value)}}}});
    ports_.out(port, value);
}

uint16_t VirtualPcImpl::runPrefetchProbe() {
    charge(timing_.cycles(Op::prefetchProbe));
    uint32_t byte1 = linearOf(codeSegment_, ImageLayout::kProbeQueued);
    auto byte = [&](int k) { return (byte1 + uint32_t(k) - 1) & kAddressMask; };
    // A queue of five bytes or more already holds byte 5 when the store runs.
    bool queued = timing_.prefetchQueueBytes() >= 5;
    uint8_t fetched = memory_.settled(byte(5));
    for (int k : {6, 5, 4})
        memory_.load(byte(k), 0x90);
    uint8_t executed = queued ? fetched : memory_.settled(byte(5));
    return executed == ImageLayout::kProbeIncrement ? 1 : 0;
}

void VirtualPcImpl::copyImageAndContinue(uint16_t target) {
    uint16_t source = codeSegment_;
    charge(timing_.cycles(Op::copySetup));
    std::vector<uint8_t> running(ImageLayout::kImageBytes);
    memory_.settled(linearOf(source, 0), running.data(), ImageLayout::kImageBytes);
    memory_.copy(linearOf(source, 0), linearOf(target, 0), ImageLayout::kImageBytes);
    charge(uint64_t(ImageLayout::kImageBytes) * timing_.cycles(Op::copyByte));
    // The far jump runs whatever the copy holds.
    const uint32_t i =
        memory_.firstSettledDifference(linearOf(target, 0), running.data(), ImageLayout::kImageBytes);
    if (i < ImageLayout::kImageBytes) {
        crash("continued in a damaged copy of the program at " + segOff(target, 0) + ": byte " +
              segOff(target, uint16_t(i)) + " holds " +
              hex(memory_.settled(linearOf(target, uint16_t(i))), 2) + "h, not " + hex(running[i], 2) + "h");
    }
    codeSegment_ = target;
    guardImage();
}

// What the program's own check code does: every word of the loaded bytes
// and every check word read as the processor reads them.
::ImageCheckBlock VirtualPcImpl::loadedImageCheck() {
    ::ImageCheckBlock result{};
    result.checked = 0xFFFF;
    result.segment = codeSegment_;
    uint16_t offset = ImageLayout::kCheckStart, stored = ImageLayout::kCheckTable;
    // Where nothing watches the image's pages, its words are read straight.
    const uint8_t* direct = memory_.directBytes(linearOf(codeSegment_, 0), 0x10000, false);
    const auto read = [&](uint16_t at) {
        return direct ? uint16_t(direct[at] | (direct[uint16_t(at + 1)] << 8))
                      : memory_.read16(codeSegment_, at);
    };
    while (offset < ImageLayout::kCheckEnd) {
        const uint16_t first = offset;
        uint16_t check[kImageCheckWords] = {};
        const uint16_t index = uint16_t(
            std::min<uint32_t>(kImageBlockWords, (uint32_t(ImageLayout::kCheckEnd) - offset + 1) / 2));
        if (direct && uint32_t(first) + 2u * index <= 0x10000) {
            addBlockBytes(check, direct + first, index);
        } else if (direct) {
            addBlockWords(check, index, [&](uint16_t i) {
                const uint16_t at = uint16_t(first + 2 * i);
                return uint16_t(direct[at] | (direct[uint16_t(at + 1)] << 8));
            });
        } else {
            addBlockWords(check, index,
                          [&](uint16_t i) { return memory_.read16(codeSegment_, uint16_t(first + 2 * i)); });
        }
        offset = uint16_t(first + 2 * index);
        uint16_t any = 0;
        for (uint16_t k = 0; k < kImageCheckWords; ++k) {
            result.difference[k] = uint16_t(read(uint16_t(stored + 2 * k)) ^ check[k]);
            any = uint16_t(any | result.difference[k]);
        }
        charge(uint64_t(index + kImageCheckWords) * timing_.cycles(Op::copyByte) * 4);
        if (any != 0) {
            result.differs = 0xFFFF;
            result.firstWord = first;
            result.words = index;
            result.checkOffset = stored;
            break;
        }
        stored = uint16_t(stored + 2 * kImageCheckWords);
    }
    if (result.differs == 0)
        checkOwnData(result);
    return result;
}

// What the program's start-up does next: its uninitialised data and its
// stack area tested for both values of every bit.
void VirtualPcImpl::checkOwnData(::ImageCheckBlock& result) {
    const uint32_t base = linearOf(codeSegment_, 0);
    auto holds = [&](uint32_t from, uint32_t to) {
        for (uint32_t offset = from; offset < to; offset += 2) {
            uint16_t found = 0, written = 0;
            if (!memory_.holdsBothValues(base + offset, found, written)) {
                result.dataFails = 0xFFFF;
                result.dataOffset = uint16_t(offset);
                result.dataFound = found;
                result.dataExpected = written;
                return false;
            }
        }
        return true;
    };
    if (holds(ImageLayout::dataStart(), ImageLayout::kDataEnd))
        holds(kStackAreaStart, 0x10000);
    const uint32_t words = (ImageLayout::kDataEnd - ImageLayout::dataStart() + 0x10000 - kStackAreaStart) / 2;
    charge(uint64_t(words) * timing_.cycles(Op::copyByte) * 6);
}

void VirtualPcImpl::jumpToResetEntry() {
    uint16_t flag = uint16_t(memory_.raw(VPC_BDA(resetFlag)) | (memory_.raw(VPC_BDA(resetFlag) + 1) << 8));
    stop(RunResult{RunEnd::reboot, 0, {}, flag});
}

void VirtualPcImpl::spendInstructions(::InstructionMix mix, uint16_t count) {
    if (mix == ::mixBenchmarkPass)
        charge(uint64_t(count) * timing_.cycles(Op::benchmarkPass));
}

namespace {
const char* memoryName(::MemoryKind kind) {
    static const char* const names[::kMemoryKinds] = {"base", "expanded", "extended"};
    return names[static_cast<uint8_t>(kind) % ::kMemoryKinds];
}
}  // namespace

void VirtualPcImpl::noteFailureReport(const ::FailureNote& note) {
    static const char* const verdicts[::kVerdicts] = {nullptr, "parity", "other-hardware", "manager",
                                                      "block-move"};
    auto text = [](const char* s) { return s ? TraceValue{std::string(s)} : TraceValue{TraceNull{}}; };
    TraceEvent e{ticks(), "failure", {}};
    e.add("kind", TraceValue{int64_t(note.kind)});
    e.add("memory", TraceValue{std::string(memoryName(note.memory))});
    e.add("address", text(note.address));
    e.add("bank", note.bank < 0 ? TraceValue{TraceNull{}} : TraceValue{int64_t(note.bank)});
    e.add("bits", text(note.bits));
    e.add("found", note.hasData ? TraceValue{hex(note.found, 4)} : TraceValue{TraceNull{}});
    e.add("expected", note.hasData ? TraceValue{hex(note.expected, 4)} : TraceValue{TraceNull{}});
    e.add("verdict", text(verdicts[static_cast<uint8_t>(note.verdict) % ::kVerdicts]));
    e.add("cycle", TraceValue{int64_t(note.cycle)});
    // Only where the report named one: the traces of other reports stay as they were.
    static const char* const diagnoses[] = {nullptr, "address-line", "dead-bank", "refresh", "data-line"};
    if (note.diagnosis != 0 && note.diagnosis < std::size(diagnoses)) {
        e.add("diagnosis", TraceValue{std::string(diagnoses[note.diagnosis])});
        if (note.diagnosis == 1 || note.diagnosis == 4)
            e.add("line", TraceValue{int64_t(note.diagnosisDetail)});
    }
    if (note.page >= 0) {
        e.add("page", TraceValue{int64_t(note.page)});
        e.add("offset", TraceValue{hex(note.offset, 4)});
    }
    if (note.hasLinear)
        e.add("linear", TraceValue{int64_t(note.linear)});
    if (note.hasBank) {
        e.add("bank-start", TraceValue{int64_t(note.bankStart)});
        e.add("bank-bytes", TraceValue{int64_t(note.bankBytes)});
        e.add("on-option", TraceValue{note.bankOnOption});
    }
    if (note.tableBits != 0)
        e.add("table-bits", TraceValue{int64_t(note.tableBits)});
    e.add("chip-k", TraceValue{int64_t(note.chipSizeK)});
    e.add("board", TraceValue{int64_t(note.boardChoice)});
    trace(std::move(e));
}

// Only a change is traced: the status line is drawn again at every menu.
void VirtualPcImpl::noteSettings(uint16_t chipSizeK, uint16_t boardChoice, bool continueOnError) {
    if (notedChipSizeK_ == chipSizeK && notedBoardChoice_ == boardChoice &&
        notedContinue_ == int(continueOnError))
        return;
    notedChipSizeK_ = chipSizeK;
    notedBoardChoice_ = boardChoice;
    notedContinue_ = continueOnError;
    TraceEvent e{ticks(), "settings", {}};
    e.add("chip-k", TraceValue{int64_t(chipSizeK)});
    e.add("board", TraceValue{int64_t(boardChoice)});
    e.add("continue-on-error", TraceValue{continueOnError});
    trace(std::move(e));
}

void VirtualPcImpl::noteSection(const ::SectionNote& note) {
    static const char* const events[::kSectionEvents] = {"started", "passed", "failed", "untestable",
                                                         "cycle-complete"};
    TraceEvent e{ticks(), "section", {}};
    const auto event = static_cast<unsigned>(note.event);
    e.add("result", TraceValue{std::string(events[event % ::kSectionEvents])});
    if (note.event != ::sectionCycleComplete)
        e.add("memory", TraceValue{std::string(memoryName(note.memory))});
    e.add("cycle", TraceValue{int64_t(note.cycle)});
    e.add("of", TraceValue{int64_t(note.repeatCount)});
    e.add("mask", TraceValue{int64_t(note.mask)});
    if (note.march != 0)
        e.add("march", TraceValue{true});
    trace(std::move(e));
}

}  // namespace vpc
