// A fresh virtual PC running one piece of the engines, with faults and keys.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "machine_run.h"
#include "vpc/fault.h"
#include "vpc/machine_config.h"
#include "vpc/virtual_pc.h"

namespace enginetest {

using Outcome = testsupport::RunOutcome;
using testsupport::preset;

struct TestMachine {
    vpc::MachineConfig config;
    std::vector<vpc::Fault> faults;
    int enterKeys = 0;  // Enter keys the body may wait for
};

TestMachine on(const char* name);

// Resets the program, sets the screen up and fills MachineProfile as the
// start-up survey does, then runs body inside the machine.
Outcome runProgram(const TestMachine& run, const std::function<void()>& body);

// The survey's view of the machine, taken from inside it.
void surveyProfile();

// The pattern word at index i of the sequence from seed, from its definition.
uint16_t patternWord(uint16_t seed, uint32_t index);
uint16_t segmentSeed(uint16_t segment);

// Fault records as the host's fault specifications give them.
vpc::Fault baseFault(uint32_t address, uint16_t mask, vpc::FaultMode mode = vpc::FaultMode::flip,
                     uint32_t count = 0);
vpc::Fault extFault(uint32_t address, uint16_t mask, vpc::FaultMode mode = vpc::FaultMode::flip,
                    uint32_t count = 0);
vpc::Fault emsFault(uint16_t page, uint16_t offset, uint16_t mask, vpc::FaultMode mode = vpc::FaultMode::flip,
                    uint32_t count = 0);
vpc::Fault parityBase(uint32_t address);
vpc::Fault parityExt(uint32_t address);
vpc::Fault parityEms(uint16_t page, uint16_t offset);
vpc::Fault latch(vpc::FaultKind kind);
vpc::Fault moveStatus(uint16_t block, uint8_t status, uint32_t count = 0);
vpc::Fault emmStatus(uint8_t function, uint8_t status, uint32_t count = 0);

// Moves words between base memory and extended memory through the same
// firmware service the engine uses, with a table of the test's own.
uint8_t moveExtended(uint32_t from, uint32_t to, uint16_t words);

// Sum of a sample of base words (every 256th word from 0000:1000 to 9FFF:000F).
uint64_t baseSample();

}  // namespace enginetest
