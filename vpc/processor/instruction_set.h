// Which instructions a processor of the PC family has. The emulator runs
// every instruction any of them has; a machine with an older processor
// must not: an 8088 meeting an 80286 instruction does something else (the
// 60h-6Fh opcodes alias the conditional jumps, 0Fh is POP CS), so the run
// ends as a crash that names the instruction.
//
// From the published opcode maps: the 80186/80188 added PUSHA, POPA,
// BOUND, PUSH immediate, IMUL by an immediate, INS and OUTS, the shifts by
// an immediate count, ENTER and LEAVE (Intel iAPX 86/88, 186/188 User's
// Manual); the 80286 added ARPL and the 0Fh system group (LAR, LSL, CLTS,
// SGDT ... LMSW) (Intel 80286 Programmer's Reference Manual); the 80386
// the FS and GS prefixes 64h/65h, the operand- and address-size prefixes
// 66h/67h and the rest of the 0Fh map (Intel 80386 Programmer's Reference
// Manual, appendix A).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "vpc/machine_config.h"

namespace vpc {

// Whether cpu has every instruction the emulator runs (the 80486's set).
bool hasEveryInstruction(Cpu cpu);

// The name of the first instruction at bytes that cpu does not have, or
// empty. bytes holds at least the instruction (up to 15 bytes), available
// how many of them are there.
std::string instructionBeyond(Cpu cpu, const uint8_t* bytes, size_t available);

}  // namespace vpc
