#include "vpc/processor/cpu_timing.h"

#include <initializer_list>

namespace vpc {

namespace {

// One instruction as the timing tables give it (Intel 8086 Family User's
// Manual; Intel 80286 and 80386 Programmer's Reference Manuals; Intel486
// Programmer's Reference Manual; as the HelpPC reference republishes them). 8086 times assume the
// queue keeps up; the 8088 pays 4 cycles for every instruction byte fetched
// and 4 more for every word it moves, since its bus carries one byte.
struct Instr {
    double low86, high86;  // execution cycles, 8086; a range where data-dependent
    uint8_t ea;            // effective-address cycles of the 8086 (6 direct, 5 [BX])
    uint8_t segOverride;   // 2 cycles on the 8086 for ES:
    double cycles286;
    uint8_t bytes;
    uint8_t wordTransfers;
    double cycles386, cycles486;  // with the data-dependent ones at the same point of their ranges
};

constexpr Instr kMovRegReg{2, 2, 0, 0, 2, 2, 0, 2, 1};
constexpr Instr kMovSregReg{2, 2, 0, 0, 2, 2, 0, 2, 3};
constexpr Instr kMovRegImm{4, 4, 0, 0, 2, 3, 0, 2, 1};
constexpr Instr kMovReg8Imm{4, 4, 0, 0, 2, 2, 0, 2, 1};
constexpr Instr kStoreWordEs{9, 9, 5, 2, 3, 3, 1, 2, 1};  // MOV ES:[DI],AX
constexpr Instr kLoadWordEs{8, 8, 5, 2, 5, 3, 1, 4, 1};   // MOV AX,ES:[DI]
constexpr Instr kStoreByteEs{9, 9, 5, 2, 3, 3, 0, 2, 1};
constexpr Instr kLoadByteEs{8, 8, 5, 2, 5, 3, 0, 4, 1};
constexpr Instr kLoadWord{8, 8, 5, 0, 5, 2, 1, 4, 1};  // MOV AX,[BX]: the firmware's typical instruction
constexpr Instr kMovAxMem{10, 10, 0, 0, 5, 3, 1, 4, 1};
constexpr Instr kXorRegReg{3, 3, 0, 0, 2, 2, 0, 2, 1};
constexpr Instr kCmpRegReg{3, 3, 0, 0, 2, 2, 0, 2, 1};
constexpr Instr kAddRegImm{4, 4, 0, 0, 3, 3, 0, 2, 1};
constexpr Instr kMulReg16{
    118, 133, 0, 0, 21, 2, 0, 9 + 13 * kDataDependentFraction, 13 + 13 * kDataDependentFraction};
constexpr Instr kImulMem16{
    134, 160, 6, 0, 24, 4, 1, 12 + 13 * kDataDependentFraction, 13 + 13 * kDataDependentFraction};
constexpr Instr kIdivMem16{171, 190, 6, 0, 28, 4, 1, 30, 27};
constexpr Instr kRolReg1{2, 2, 0, 0, 2, 2, 0, 3, 3};
constexpr Instr kRolRegCl15{8 + 4 * 15, 8 + 4 * 15, 0, 0, 5 + 15, 2, 0, 3, 3};
constexpr Instr kDecMem16{15, 15, 6, 0, 7, 4, 2, 6, 3};
constexpr Instr kJccNotTaken{4, 4, 0, 0, 3, 2, 0, 3, 1};
constexpr Instr kJccTaken{16, 16, 0, 0, 7 + 3, 2, 0, 7 + 3, 3};  // 80286: 7 + bytes of the next instruction
constexpr Instr kLoop{17, 17, 0, 0, 8 + 3, 2, 0, 11 + 3, 6};
constexpr Instr kIn{8, 8, 0, 0, 5, 1, 0, 12, 14};
constexpr Instr kOut{8, 8, 0, 0, 3, 1, 0, 10, 16};
constexpr Instr kCli{2, 2, 0, 0, 3, 1, 0, 3, 5};
constexpr Instr kSti{2, 2, 0, 0, 2, 1, 0, 3, 5};
constexpr Instr kStd{2, 2, 0, 0, 2, 1, 0, 2, 2};
constexpr Instr kNop{3, 3, 0, 0, 3, 1, 0, 3, 1};
constexpr Instr kInt{51, 51, 0, 0, 23 + 2, 2, 5, 37, 30};  // flags, CS, IP pushed; vector read
constexpr Instr kIret{24, 24, 0, 0, 17 + 2, 1, 3, 22, 15};
constexpr Instr kRepSetup{9, 9, 0, 0, 5, 2, 0, 7, 12};
constexpr Instr kMovsbRep{17, 17, 0, 0, 4, 0, 0, 4, 3};
constexpr Instr kStosbRep{10, 10, 0, 0, 3, 0, 0, 5, 4};
constexpr Instr kStoswRep{10, 10, 0, 0, 3, 0, 1, 5, 4};
constexpr Instr kJmpFar{15, 15, 0, 0, 11 + 2, 5, 0, 12 + 2, 17};
constexpr Instr kJmpShort{15, 15, 0, 0, 7 + 2, 2, 0, 7 + 2, 3};  // 80286: 7 + bytes of the next instruction

double cyclesOf(Cpu cpu, const Instr& i) {
    if (cpu == Cpu::i80286)
        return i.cycles286;
    if (cpu == Cpu::i80386)
        return i.cycles386;
    if (cpu == Cpu::i80486)
        return i.cycles486;
    double exec = i.low86 + (i.high86 - i.low86) * kDataDependentFraction + i.ea + i.segOverride;
    if (cpu == Cpu::i8086)
        return exec;
    return exec + 4.0 * i.bytes + 4.0 * i.wordTransfers;
}

double sum(Cpu cpu, std::initializer_list<Instr> list) {
    double total = 0;
    for (const Instr& i : list)
        total += cyclesOf(cpu, i);
    return total;
}

// Firmware bodies as a count of typical instructions (a register load from
// memory): estimates of routines of that size, not timings of a listing.
double firmware(Cpu cpu, int instructions) {
    return instructions * cyclesOf(cpu, kLoadWord);
}

// Prefetch queues: 8088 4 bytes, 8086 and 80286 6, 80386 16, 80486 32.
int queueBytesOf(Cpu cpu) {
    switch (cpu) {
        case Cpu::i8088:
            return 4;
        case Cpu::i80386:
            return 16;
        case Cpu::i80486:
            return 32;
        default:
            return 6;
    }
}

}  // namespace

CpuTiming::CpuTiming(Cpu cpu) : cpu_(cpu), queueBytes_(queueBytesOf(cpu)) {
    auto set = [&](Op op, double c) {
        // Cycles are never negative: half up, as lround would, with no maths library.
        cycles_[static_cast<int>(op)] = static_cast<uint32_t>(c + 0.5);
    };
    set(Op::peekByte, sum(cpu, {kMovSregReg, kLoadByteEs}));
    set(Op::pokeByte, sum(cpu, {kMovSregReg, kStoreByteEs}));
    set(Op::peekWord, sum(cpu, {kLoadWordEs, kCmpRegReg, kJccNotTaken, kAddRegImm, kMovRegReg, kMulReg16,
                                kRolReg1, kLoop}));
    set(Op::pokeWord, sum(cpu, {kStoreWordEs, kAddRegImm, kMovRegReg, kMulReg16, kRolReg1, kLoop}));
    set(Op::marchReadWrite,
        sum(cpu, {kLoadWordEs, kCmpRegReg, kJccNotTaken, kStoreWordEs, kAddRegImm, kLoop}));
    set(Op::marchRead, sum(cpu, {kLoadWordEs, kCmpRegReg, kJccNotTaken, kAddRegImm, kLoop}));
    set(Op::marchWrite, sum(cpu, {kStoswRep}));
    set(Op::portIn, sum(cpu, {kMovRegImm, kIn}));
    set(Op::portOut, sum(cpu, {kMovRegImm, kMovReg8Imm, kOut}));
    set(Op::ioDelay, sum(cpu, {kJmpShort, kJmpShort}));
    set(Op::cli, sum(cpu, {kCli}));
    set(Op::sti, sum(cpu, {kSti}));
    set(Op::interrupt, sum(cpu, {kInt, kIret}));
    set(Op::residentHandler, firmware(cpu, 8));
    set(Op::timerService, firmware(cpu, 30));
    set(Op::keyboardService, firmware(cpu, 60));
    set(Op::keyRead, firmware(cpu, 25));
    set(Op::tickRead, firmware(cpu, 12));
    set(Op::videoCall, firmware(cpu, 30));
    set(Op::teletype, firmware(cpu, 90));
    set(Op::blankCell, sum(cpu, {kStosbRep, kStosbRep}));
    set(Op::modeSet, firmware(cpu, 150));
    set(Op::dosCall, firmware(cpu, 40));
    set(Op::managerCall, firmware(cpu, 120));
    set(Op::systemCall, firmware(cpu, 20));
    set(Op::copyByte, sum(cpu, {kMovsbRep}));
    set(Op::copySetup, sum(cpu, {kRepSetup, kMovRegReg, kMovRegReg, kMovRegReg, kJmpFar}));
    set(Op::prefetchProbe, sum(cpu, {kStd, kMovRegImm, kMovRegImm, kMovReg8Imm, kRepSetup, kStosbRep,
                                     kStosbRep, kStosbRep, kNop, kNop, kNop, kNop, kNop, kNop}));
    // The verify and write loops are 8 and 6 instructions; most of a test's
    // instructions are theirs.
    set(Op::instruction, (cycles(Op::peekWord) + cycles(Op::pokeWord)) / 14.0);
    set(Op::benchmarkPass, sum(cpu, {kMovAxMem, kXorRegReg, kImulMem16, kIdivMem16, kMovReg8Imm, kRolRegCl15,
                                     kDecMem16, kJccTaken}));
}

}  // namespace vpc
