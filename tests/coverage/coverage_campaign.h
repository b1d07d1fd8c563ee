// Fault coverage by fault model: random faults of each class on the xt,
// at and 386, each run through MATS+ and March C- straight on the memory
// and through MemSift (two cycles, continue on error), and the table of
// what each found.
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "vpc/machine_config.h"

namespace coverage {

enum class FaultClass { saf, tf, af, cfin, cfid, cfst, pcell, addrline, databit, deadbank, refresh };
inline constexpr int kClassCount = 11;
const char* className(FaultClass c);

// The presets the campaign draws on.
const std::vector<std::string>& campaignMachines();

// One random fault of a class, as --fault takes it, and what a report must
// name to count as finding it.
struct DrawnFault {
    FaultClass faultClass = FaultClass::saf;
    std::string spec;
    bool extended = false;
    std::vector<uint32_t> cells;  // the bytes whose reports find it (aggressor and victim, both decoder ends)
    int bank = -1;                // index into the machine's banks; -1 when every bank shares the fault
    uint32_t bitByte = 0;         // the byte whose bit a report should name
    int bit = -1;                 // -1: the class names no bit
    std::vector<uint32_t> referenceAddresses;  // where the march tests run, ascending
};

// Base memory every test covers and the program leaves to the test (DOS and
// the manager lie below), and extended memory.
inline constexpr uint32_t kTestedBaseStart = 0x4000;

DrawnFault drawFault(FaultClass c, const vpc::MachineConfig& machine, std::mt19937& rng);

struct RunOutcome {
    bool matsPlus = false, marchCMinus = false;
    bool memsift1 = false, memsift2 = false;  // found within cycle 1, within cycles 1-2
    bool crashed = false;
    bool bankNamed = false, bitsNamed = false;  // by a report that found it
    bool bankDocumented = false;                // the layout numbers the fault's bank (not a card's)
    // With the march test (the word M): found within the two cycles, and
    // the report named what the class has (its bank, or the line, the dead
    // bank, the refresh).
    bool memsiftM = false, marchNamed = false;
    std::string crash, setupError;
    std::string spec;  // the fault, as --fault takes it
};

// Every run of the campaign is seeded by its own place in it, so that any
// slice of it gives the same draws.
RunOutcome runOne(FaultClass c, const std::string& preset, uint32_t seed, int index);
// The faults and the references alone (no program run).
RunOutcome runReferences(const DrawnFault& fault, const vpc::MachineConfig& machine);

struct ClassTally {
    int faults = 0, matsPlus = 0, marchCMinus = 0, memsift1 = 0, memsift2 = 0, memsiftM = 0, crashed = 0;
    int marchNamed = 0;  // of the ones memsift-m found
    int bankNamed = 0, bitsNamed = 0;
    int bankDocumented = 0;  // of the found ones
    int powerOnStops = 0;    // of the crashes: the machine never started
};
struct Table {
    ClassTally rows[kClassCount];
    std::vector<std::string> crashes;      // a few, for the reader
    std::vector<std::string> marchMisses;  // a few faults the march run missed, to rerun by hand
};
void addOutcome(Table& table, FaultClass c, const RunOutcome& o, const std::string& where);
// The tab-separated table, then how often the reports named bank and bits.
std::string tableText(const Table& table);
// Whether a class has a bank, and a bit, for a report to name.
bool classNamesBank(FaultClass c);
bool classNamesBit(FaultClass c);

}  // namespace coverage
