// The board: power-on, the program image, the devices wired to their ports,
// the run and its end.
#include "vpc/virtual_pc.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include "src/machine/host_notes.h"
#include "src/machine/image_check.h"
#include "vpc/board/run_stop.h"
#include "vpc/board/virtual_pc_impl.h"
#include "vpc/common/congruential_bytes.h"
#include "vpc/common/hex_text.h"
#include "vpc/common/image_checks.h"
#include "vpc/cpu/emulated_processor.h"
#include "vpc/firmware/bios_data.h"

#ifdef MEMSIFT_HAVE_COM_LAYOUT
#include "memsift_com_layout.h"
#endif

namespace vpc {

namespace {

constexpr double kPollSeconds = 0.005;          // how often a front end hears from a running machine
constexpr uint32_t kModelByteLinear = 0xFFFFE;  // F000:FFFEh

// The byte stream the loader puts where the program's code stands.
void fillStandIn(uint8_t* out, uint32_t seed, size_t count) {
    fillCongruential(out, count, seed, 1664525u, 1013904223u, 24);
}

}  // namespace

// ---------------------------------------------------------------- construction

VirtualPcImpl::VirtualPcImpl(const MachineConfig& config)
    : config_(config),
      timing_(config.cpu),
      peekWordCycles_(timing_.cycles(Op::peekWord)),
      pokeWordCycles_(timing_.cycles(Op::pokeWord)),
      memory_(config_, *this),
      residents_(config_, memory_),
      video_(memory_,
             [this] {
                 trace(TraceEvent{ticks(), "bell", {}});
                 if (frontend_)
                     frontend_->ringBell();
             }),
      keyboard_(memory_),
      ports_([this](uint16_t port) {
          trace(TraceEvent{ticks(), "port-unhandled", {{"port", TraceValue{int64_t(port)}}}});
      }),
      speaker_(*this),
      serialPrinter_(*this, config.clockMHz),
      extended_(*this, config_),
      expanded_(*this, config_),
      cmos_(config.biosK, config.atFirmware ? config.extendedK : 0),
      system_(config.atFirmware, config.parity, config.atPort62,
              SystemControl::Wiring{[this](uint8_t v) { speaker_.writeGate(v); },
                                    [this] { return virtualSeconds(); },
                                    [this](bool masked) {
                                        trace(TraceEvent{ticks(), "nmi", {{"masked", TraceValue{masked}}}});
                                    },
                                    [this](const std::string& what) {
                                        crash("parity check: " + what +
                                              " raised the NMI and the firmware halted (PARITY CHECK " +
                                              (what.find("channel") != std::string::npos ? "2" : "1") + ")");
                                    }}),
      managerInstalled_(config.emsPages > 0 || config.emsReportsZeroPages),
      codeSegment_(config.loadSegment) {
    double hz = config_.clockMHz * 1e6;
    cyclesPerTick_ = hz * kPitTickDivisor / kPitInputHz;
    pollCycles_ = uint64_t(std::max(1.0, hz * kPollSeconds));
    nextPollCycle_ = pollCycles_;
    nextTickCycle_ = uint64_t(std::ceil(cyclesPerTick_));
    if (managerInstalled_)
        memory_.attachFrame(&expanded_);
    memory_.onImageMoved([this](uint32_t linear) { extended_.setRunningImage(linear); });
    powerOn();
    loadImage();
    wirePorts();
    scheduleEvents();
}

VirtualPcImpl::~VirtualPcImpl() {
    if (current_ == this)
        current_ = nullptr;
}

void VirtualPcImpl::powerOn() {
    auto putWord = [&](uint32_t linear, uint16_t v) {
        memory_.load(linear, uint8_t(v));
        memory_.load(linear + 1, uint8_t(v >> 8));
    };
    for (uint32_t a = kBiosDataLinear; a < kBiosDataLinear + 0x100; ++a)
        memory_.load(a, 0);
    const uint16_t serial[2] = {0x3F8, 0x2F8}, printer[2] = {0x378, 0x278};
    for (int i = 0; i < 2; ++i) {
        putWord(VPC_BDA(serialPorts) + uint32_t(i) * 2, serial[i]);
        putWord(VPC_BDA(printerPorts) + uint32_t(i) * 2, i < config_.printers ? printer[i] : 0);
    }
    // Equipment (IBM technical reference): bits 15-14 printers, 11-9 serial
    // ports, 5-4 the initial video mode.
    uint16_t videoBits = config_.videoMode == 7 ? 0x30 : 0x20;
    uint16_t printerBits = uint16_t(std::min<unsigned>(config_.printers, 3) << 14);
    putWord(VPC_BDA(equipment), uint16_t(printerBits | 0x0400 | videoBits));
    // The model byte at F000:FFFEh tells programs which machine this is.
    memory_.load(kModelByteLinear, modelByteOf(config_));
    // The note channel's signature, for a real-mode build run in CPU mode.
    memory_.load(linearOf(kHostNoteSegment, kHostNoteOffset),
                 reinterpret_cast<const uint8_t*>(kHostNoteSignature), kHostNoteSignatureBytes);
    putWord(VPC_BDA(memorySizeK), config_.biosK);
    keyboard_.reset();
    video_.setMode(config_.videoMode);
    video_.selectPage(config_.videoPage);
}

// The program's 64 KB as DOS starts it: the program segment prefix (INT 20h,
// then the segment past the program's memory), zeros after it.
std::vector<uint8_t> VirtualPcImpl::prefixedImage() const {
    std::vector<uint8_t> image(ImageLayout::kImageBytes, 0);
    writePrefix(image.data());
    return image;
}

void VirtualPcImpl::writePrefix(uint8_t* image) const {
    const uint16_t top = uint16_t(config_.biosK * 64);
    const uint8_t prefix[] = {0xCD, 0x20, uint8_t(top), uint8_t(top >> 8)};
    std::copy(std::begin(prefix), std::end(prefix), image);
}

namespace {

// The stand-in's bytes from offset 100h on, with the check words of the file.
void placeStandIn(uint8_t* image) {
    auto place = [&](uint32_t offset, const uint8_t* bytes, size_t count) {
        std::copy(bytes, bytes + count, image + offset);
    };
    fillStandIn(image + ImageLayout::kCodeStart, 0x434C, ImageLayout::kCodeEnd - ImageLayout::kCodeStart);
    // The prefetch probe: STD; MOV CX,3; MOV DI,byte 6; MOV AL,90h; REP STOSB;
    // NOP x4; INC CX; NOP; CLD; RET.
    uint16_t byte6 = uint16_t(ImageLayout::kProbeQueued + 5);
    const uint8_t probe[] = {
        0xFD, 0xB9, 0x03, 0x00, 0xBF, uint8_t(byte6), uint8_t(byte6 >> 8),          0xB0, 0x90,
        0xF3, 0xAA, 0x90, 0x90, 0x90, 0x90,           ImageLayout::kProbeIncrement, 0x90, 0xFC,
        0xC3};
    static_assert(ImageLayout::kProbe + 11 == ImageLayout::kProbeQueued);
    place(ImageLayout::kProbe, probe, sizeof probe);
    // The relocation: REP MOVSB, then JMP FAR to the same offset in the copy.
    uint16_t next = uint16_t(ImageLayout::kRelocationJump + 7);
    const uint8_t jump[] = {0xF3, 0xA4, 0xEA, uint8_t(next), uint8_t(next >> 8), 0x00, 0x00, 0xFB, 0xC3};
    place(ImageLayout::kRelocationJump, jump, sizeof jump);
    fillStandIn(image + ImageLayout::kStackStart, 0x5353,
                ImageLayout::kImageBytes - ImageLayout::kStackStart);
    // Initialised data above the block the firmware reads.
    const uint16_t dataFrom = ImageLayout::kMoveDescriptorTable + 48;
    if (ImageLayout::kCheckEnd > dataFrom)
        fillStandIn(image + dataFrom, 0x4444, ImageLayout::kCheckEnd - dataFrom);
    // The check words of the file, as the build writes them into the COM.
    writeImageCheckWords(image + ImageLayout::kCheckStart, ImageLayout::kCheckEnd - ImageLayout::kCheckStart,
                         image + ImageLayout::kCheckTable);
}

}  // namespace

uint16_t ImageLayout::dataStart() {
    const uint16_t words = uint16_t((kCheckEnd - kCheckStart) / 2);
    const uint32_t end = kCheckTable + uint32_t(imageCheckBlocks(words)) * kImageCheckWords * 2;
    return uint16_t((end + 1) & ~1u);
}

StandInImage standInImage() {
    StandInImage s;
    s.bytes.assign(ImageLayout::kImageBytes, 0);
    placeStandIn(s.bytes.data());
    s.checkStart = ImageLayout::kCheckStart;
    s.repairEnd = ImageLayout::kRepairEnd;
    const uint16_t words = uint16_t((ImageLayout::kCheckEnd - ImageLayout::kCheckStart) / 2);
    s.checkWordsEnd = uint16_t(ImageLayout::kCheckTable + imageCheckBlocks(words) * kImageCheckWords * 2);
    s.dataStart = ImageLayout::dataStart();
    s.dataEnd = ImageLayout::kDataEnd;
    s.stackStart = kStackAreaStart;
    return s;
}

void VirtualPcImpl::loadImage() {
    // DOS's loader writes the image through the RAM, faults and all; where
    // nothing watches the segment's pages it is made in place.
    if (uint8_t* direct = memory_.directBytes(linearOf(codeSegment_, 0), ImageLayout::kImageBytes, true)) {
        std::fill(direct, direct + ImageLayout::kImageBytes, uint8_t(0));
        writePrefix(direct);
        placeStandIn(direct);
    } else {
        std::vector<uint8_t> image = prefixedImage();
        placeStandIn(image.data());
        for (uint32_t i = 0; i < image.size(); ++i)
            memory_.write8(linearOf(codeSegment_, uint16_t(i)), image[i]);
    }
    guardImage();
}

#ifdef MEMSIFT_HAVE_COM_LAYOUT
const uint16_t ImageLayout::kCheckStart = MEMSIFT_COM_CHECK_START;
const uint16_t ImageLayout::kCheckEnd = MEMSIFT_COM_CHECK_END;
const uint16_t ImageLayout::kCheckTable = MEMSIFT_COM_CHECK_TABLE;
const uint16_t ImageLayout::kDataEnd = MEMSIFT_COM_BSS_END;
const uint16_t ImageLayout::kRepairEnd = MEMSIFT_COM_REPAIR_END;
#else
// Without a DOS build: a layout of the same kind and about the same size.
const uint16_t ImageLayout::kCheckStart = 0x0200;
const uint16_t ImageLayout::kCheckEnd = 0x8800;
const uint16_t ImageLayout::kCheckTable = 0x8800;
const uint16_t ImageLayout::kDataEnd = 0x9800;
const uint16_t ImageLayout::kRepairEnd = 0x0200;
#endif

// DOS's loader for a COM program: the program segment prefix, the command
// tail, the program at 100h, and a zero word on the stack for a RET.
// Returns how many of the program's bytes it loaded.
uint32_t VirtualPcImpl::loadCom(const std::vector<uint8_t>& program, const std::vector<std::string>& words) {
    std::vector<uint8_t> image = prefixedImage();
    std::string tail;
    for (size_t i = 1; i < words.size(); ++i)
        tail += " " + words[i];
    tail.resize(std::min<size_t>(tail.size(), 126));
    image[0x80] = uint8_t(tail.size());
    std::copy(tail.begin(), tail.end(), image.begin() + 0x81);
    image[0x81 + tail.size()] = 0x0D;
    static_assert(kMaxComProgramBytes == ImageLayout::kImageBytes - 0x100 - 2);
    const size_t bytes = std::min(program.size(), kMaxComProgramBytes);
    std::copy(program.begin(), program.begin() + long(bytes), image.begin() + 0x100);
    memory_.load(linearOf(codeSegment_, 0), image.data(), uint32_t(image.size()));
    // The program's own code and stack are not where the stand-in's are.
    memory_.setGuards(0, 0, 0, 0);
    return uint32_t(bytes);
}

void VirtualPcImpl::guardImage() {
    memory_.setRunningImage(linearOf(codeSegment_, 0));
    memory_.setGuards(linearOf(codeSegment_, ImageLayout::kCodeStart),
                      ImageLayout::kCodeEnd - ImageLayout::kCodeStart,
                      linearOf(codeSegment_, ImageLayout::kStackStart),
                      ImageLayout::kImageBytes - ImageLayout::kStackStart);
}

void VirtualPcImpl::wirePorts() {
    ports_.claim(0x42, PortHandler{{}, [this](uint8_t v) { speaker_.writeCounter(v); }});
    ports_.claim(0x43, PortHandler{{}, [this](uint8_t v) { speaker_.writeControl(v); }});
    system_.claimPorts(ports_);
    if (config_.atFirmware) {
        cmos_.claimPorts(
            ports_, [this](bool masked) { system_.setNmiMasked(masked); }, [this] { return clockSeconds(); });
        slavePic_.claimPorts(ports_, [this](SlavePic::Command c) {
            trace(TraceEvent{ticks(),
                             "pic",
                             {{"port", TraceValue{int64_t(0xA0)}},
                              {"command", TraceValue{std::string(SlavePic::name(c))}}}});
        });
    }
}

// ---------------------------------------------------------------- set-up

void VirtualPcImpl::addFault(const Fault& added) {
    Fault fault = added;
    const int index = faultsAdded_++;
    if (fault.appearSeconds != 0) {
        fault.appearTick =
            std::max<uint64_t>(1, uint64_t(std::ceil(fault.appearSeconds * kPitInputHz / kPitTickDivisor)));
        const LateFault late{fault.appearTick, index, fault.kind};
        lateFaults_.insert(
            std::upper_bound(lateFaults_.begin(), lateFaults_.end(), late,
                             [](const LateFault& a, const LateFault& b) { return a.tick < b.tick; }),
            late);
    }
    switch (fault.kind) {
        case FaultKind::base:
        case FaultKind::parityBase:
            memory_.addFault(fault);
            break;
        case FaultKind::extended:
        case FaultKind::parityExtended:
        case FaultKind::moveStatus:
            extended_.addFault(fault);
            break;
        case FaultKind::expanded:
        case FaultKind::parityExpanded:
        case FaultKind::emmStatus:
            expanded_.addFault(fault);
            break;
        case FaultKind::latchParity:
        case FaultKind::latchIoCheck:
            if (fault.appearTick == 0)
                system_.setLatch(fault.kind == FaultKind::latchIoCheck);
            break;
        case FaultKind::dataLine:
        case FaultKind::refreshStop:
            // The memory bus's line, the board's refresh: base and extended memory alike.
            memory_.addFault(fault);
            extended_.addFault(fault);
            break;
        default:
            if (fault.extendedRegion)
                extended_.addFault(fault);
            else
                memory_.addFault(fault);
            break;
    }
}

void VirtualPcImpl::setKeyScript(std::vector<ScriptKey> keys) {
    feeder_.setScript(std::move(keys));
    if (feeder_.nextIsTypedAhead())
        armTypeAhead();
}

bool VirtualPcImpl::attachPort(int index, const std::string& path, std::string& error) {
    return serialPrinter_.attach(index, path, error);
}

bool VirtualPcImpl::setWavOutput(const std::string& path, std::string& error) {
    return speaker_.setWavOutput(path, error);
}

// ---------------------------------------------------------------- running

RunResult VirtualPcImpl::run(int (*entry)(int16_t, const char* const*),
                             const std::vector<std::string>& words) {
    VirtualPcImpl* previous = current_;
    current_ = this;
    running_ = true;
    words_ = words;
    std::vector<const char*> argv;
    for (const std::string& w : words_)
        argv.push_back(w.c_str());
    argv.push_back(nullptr);
    RunResult result;
    try {
        powerOnTest();
        // A return from the entry is the host's convention for the end of a
        // piece of the program, not an INT 21h: DOS is not asked.
        int code = entry(int16_t(words_.size()), argv.data());
        result = RunResult{usageShown_ ? RunEnd::usage : RunEnd::exit, code & 0xFF, {}, 0, refusedEntry_};
    } catch (const RunStop& stop) {
        result = stop.result;
    }
    current_ = previous;
    return finishRun(std::move(result));
}

template <typename Body>
RunResult VirtualPcImpl::runStopping(Body body) {
    running_ = true;
    RunResult result;
    try {
        powerOnTest();
        body();
    } catch (const RunStop& stop) {
        result = stop.result;
    }
    return finishRun(std::move(result));
}

// The firmware tests the first 16 KB before it shows anything (the 1982
// PC BIOS; minuszerodegrees.net on the 5160's bank 0): with a cell-model
// fault there, or a data line or bank that all of memory shares, a real PC
// stops with a 201 error or a halt and never starts DOS. The faults that
// were there before stay as they were.
void VirtualPcImpl::powerOnTest() {
    constexpr uint32_t kPowerOnTestBytes = 0x4000;
    const Fault* found = memory_.foundByPowerOnTest(kPowerOnTestBytes);
    if (!found)
        return;
    const char* what = found->kind == FaultKind::dataLine      ? "a stuck data line"
                       : found->kind == FaultKind::deadBank    ? "a bank that does not respond"
                       : found->kind == FaultKind::addressLine ? "a stuck address line of the first bank"
                                                               : "a faulty cell";
    crash(std::string("the power-on test failed on ") + what +
          " in the first 16 KB: a real PC stops there (a 201 error or a halt) and never starts DOS");
}

RunResult VirtualPcImpl::runCom(const std::vector<uint8_t>& program, const std::vector<std::string>& words) {
    words_ = words;
    return runStopping([&] {
        const uint32_t loaded = loadCom(program, words);
        EmulatedProcessor processor(*this, loopCheck_);
        processor.run(codeSegment_, loaded);
    });
}

namespace {

// The size of MEMSIFT.COM in a FAT12 image's root directory, 0 when it has
// none: the processor holds the loaded program to it as to a DOS-loaded one.
uint32_t comFileBytes(const std::vector<uint8_t>& image) {
    auto word = [&](size_t at) {
        return at + 1 < image.size() ? uint32_t(image[at] | image[at + 1] << 8) : 0u;
    };
    const uint32_t reserved = word(0x0E), fats = image.size() > 0x10 ? image[0x10] : 0, perFat = word(0x16);
    const uint32_t entries = word(0x11);
    const size_t root = size_t(reserved + fats * perFat) * 512;
    static const char name[] = "MEMSIFT COM";
    for (uint32_t i = 0; i < entries && root + i * 32 + 32 <= image.size(); ++i) {
        const uint8_t* e = image.data() + root + i * 32;
        if (e[0] == 0)
            break;
        if ((e[11] & 0x18) == 0 && std::equal(name, name + 11, e))
            return word(root + i * 32 + 28) | word(root + i * 32 + 30) << 16;
    }
    return 0;
}

}  // namespace

RunResult VirtualPcImpl::runBoot(const std::vector<uint8_t>& floppy) {
    floppy_ = floppy;
    words_.clear();
    return runStopping([&] {
        // No stand-in image: the floppy's loader puts the program in place.
        memory_.setGuards(0, 0, 0, 0);
        memory_.load(0x7C00, floppy_.data(), 512);
        EmulatedProcessor processor(*this, loopCheck_);
        processor.boot(comFileBytes(floppy_));
    });
}

RunResult VirtualPcImpl::finishRun(RunResult result) {
    running_ = false;
    traceEnd(result);
    speaker_.finish();
    return result;
}

void VirtualPcImpl::stop(RunResult result) {
    throw RunStop{std::move(result)};
}

void VirtualPcImpl::crash(const std::string& reason) {
    stop(RunResult{RunEnd::crash, 0, reason, 0});
}

void VirtualPcImpl::traceEnd(const RunResult& r) {
    TraceEvent e{ticks(), "end", {}};
    const char* how = "exit";
    switch (r.how) {
        case RunEnd::exit:
            how = "exit";
            break;
        case RunEnd::usage:
            how = "usage";
            break;
        case RunEnd::reboot:
            how = "reboot";
            break;
        case RunEnd::keysUsedUp:
            how = "keys-used-up";
            break;
        case RunEnd::hostStop:
            how = "host-stop";
            break;
        case RunEnd::crash:
            how = "crash";
            break;
    }
    e.add("how", TraceValue{std::string(how)});
    if (r.how == RunEnd::exit || r.how == RunEnd::usage)
        e.add("code", TraceValue{int64_t(r.exitCode)});
    if (r.how == RunEnd::crash)
        e.add("reason", TraceValue{r.reason});
    if (r.how == RunEnd::reboot)
        e.add("reset-flag", TraceValue{int64_t(r.resetFlag)});
    trace(std::move(e));
}

void VirtualPcImpl::trace(TraceEvent event) {
    if (sink_)
        sink_(event);
}

}  // namespace vpc
