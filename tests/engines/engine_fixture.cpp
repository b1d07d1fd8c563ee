#include "engine_fixture.h"

#include "machine/machine.h"
#include "machine/system_ports.h"
#include "program_access.h"
#include "screen/console.h"
#include "shell/entry.h"
#include "shell/startup_survey.h"
#include "state/machine_profile.h"
#include "state/settings.h"
#include "vpc/presets.h"

namespace enginetest {

namespace {

vpc::Fault make(vpc::FaultKind kind) {
    vpc::Fault f;
    f.kind = kind;
    return f;
}

}  // namespace

TestMachine on(const char* name) {
    return TestMachine{preset(name), {}, 0};
}

Outcome runProgram(const TestMachine& run, const std::function<void()>& body) {
    testsupport::RunSetup setup;
    setup.config = run.config;
    setup.faults = run.faults;
    setup.keys.assign(static_cast<size_t>(run.enterKeys), vpc::ScriptKey{{0x1C, 0x0D}, false, 0});
    return testsupport::runInMachine(setup, [&] {
        resetProgram();
        setupScreen();
        surveyProfile();
        // The engines run inside a test run's first cycle.
        programState()->run.cycleNumber = 1;
        // With parity checking on, the menu masks the NMI before any test.
        ::maskNmi(programState()->machine.atHardware != 0);
        body();
        // DOS is gone once base memory was tested: the program can only restart the machine.
        if (programState()->run.baseMemoryTested != 0)
            ::jumpToResetEntry();
    });
}

void surveyProfile() {
    static const uint8_t vectors[6] = {0x08, 0x09, 0x10, 0x14, 0x16, 0x17};
    for (int i = 0; i < 6; ++i)
        programState()->machine.vectorSegments[i] = ::dosGetVector(vectors[i]).segment;
    uint16_t top = probeBaseMemoryTop();
    programState()->machine.baseMemoryK = programState()->run.testableBaseK = uint16_t(top >> 6);
    programState()->machine.topBlockSegment = programState()->run.relocationSegment = uint16_t(top - 0x1000);
    programState()->run.homeSegment = ::currentCodeSegment();
    programState()->run.loadSegment = ::currentCodeSegment();
    const ::ExtendedSize extended = ::biosExtendedMemorySize();
    if (extended.supported && ::peekWord(0, 0x56) == 0xF000) {
        programState()->machine.extendedMemoryK = extended.sizeK;
        programState()->machine.atClass = 0xFFFF;
    }
    programState()->machine.atHardware = detectAtHardware(programState()->machine.atClass);
    ::disableInterrupts();
    programState()->machine.busWidth = ::runPrefetchProbe() != 0 ? 16 : 8;
    ::enableInterrupts();
}

uint16_t patternWord(uint16_t seed, uint32_t index) {
    uint32_t w = seed;
    for (uint32_t i = 0; i < index; ++i) {
        w = (w * 3677u) & 0xFFFFu;
        w = ((w << 1) | (w >> 15)) & 0xFFFFu;
    }
    return static_cast<uint16_t>(w);
}

uint16_t segmentSeed(uint16_t segment) {
    unsigned high = segment >> 8;
    return static_cast<uint16_t>(high * 256 + (255 - high));
}

vpc::Fault baseFault(uint32_t address, uint16_t mask, vpc::FaultMode mode, uint32_t count) {
    vpc::Fault f = make(vpc::FaultKind::base);
    f.address = address;
    f.mask = mask;
    f.mode = mode;
    f.count = count;
    return f;
}

vpc::Fault extFault(uint32_t address, uint16_t mask, vpc::FaultMode mode, uint32_t count) {
    vpc::Fault f = baseFault(address, mask, mode, count);
    f.kind = vpc::FaultKind::extended;
    return f;
}

vpc::Fault emsFault(uint16_t page, uint16_t offset, uint16_t mask, vpc::FaultMode mode, uint32_t count) {
    vpc::Fault f = make(vpc::FaultKind::expanded);
    f.page = page;
    f.offset = offset;
    f.mask = mask;
    f.mode = mode;
    f.count = count;
    return f;
}

vpc::Fault parityBase(uint32_t address) {
    vpc::Fault f = make(vpc::FaultKind::parityBase);
    f.address = address;
    return f;
}

vpc::Fault parityExt(uint32_t address) {
    vpc::Fault f = make(vpc::FaultKind::parityExtended);
    f.address = address;
    return f;
}

vpc::Fault parityEms(uint16_t page, uint16_t offset) {
    vpc::Fault f = make(vpc::FaultKind::parityExpanded);
    f.page = page;
    f.offset = offset;
    return f;
}

vpc::Fault latch(vpc::FaultKind kind) {
    return make(kind);
}

vpc::Fault moveStatus(uint16_t block, uint8_t status, uint32_t count) {
    vpc::Fault f = make(vpc::FaultKind::moveStatus);
    f.block = block;
    f.status = status;
    f.count = count;
    return f;
}

vpc::Fault emmStatus(uint8_t function, uint8_t status, uint32_t count) {
    vpc::Fault f = make(vpc::FaultKind::emmStatus);
    f.function = function;
    f.status = status;
    f.count = count;
    return f;
}

uint8_t moveExtended(uint32_t from, uint32_t to, uint16_t words) {
    // The test's table sits in free base memory at 7000:0000.
    const uint16_t seg = 0x7000;
    for (uint16_t i = 0; i < 48; i += 2)
        ::pokeWord(seg, i, 0);
    const uint32_t bases[2] = {from, to};
    for (int d = 0; d < 2; ++d) {
        uint16_t at = static_cast<uint16_t>(16 + d * 8);
        ::pokeWord(seg, at, 0x1000);
        ::pokeWord(seg, static_cast<uint16_t>(at + 2), static_cast<uint16_t>(bases[d]));
        ::pokeByte(seg, static_cast<uint16_t>(at + 4), static_cast<uint8_t>(bases[d] >> 16));
        ::pokeByte(seg, static_cast<uint16_t>(at + 5), 0x93);
    }
    const ::FarPointer table{seg, 0};
    return ::biosMoveBlock(words, &table);
}

uint64_t baseSample() {
    uint64_t sum = 0;
    for (uint32_t linear = 0x1000; linear < 0xA0000; linear += 512) {
        sum = sum * 31 + ::peekWord(static_cast<uint16_t>(linear >> 4), static_cast<uint16_t>(linear & 15));
    }
    return sum;
}

}  // namespace enginetest
