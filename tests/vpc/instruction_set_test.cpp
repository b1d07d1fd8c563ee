// The instruction sets of the PC family's processors, as the emulated
// processor holds a program to them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vpc/processor/instruction_set.h"

namespace {

struct SetCase {
    vpc::Cpu cpu;
    std::vector<uint8_t> bytes;
    std::string named;  // empty: the processor has it
};

TEST(InstructionSet, EachProcessorRefusesWhatCameAfterIt) {
    using vpc::Cpu;
    const SetCase cases[] = {
        // The 8088's own: a move, a string store with its prefix, an INT, a far call.
        {Cpu::i8088, {0xB8, 0x34, 0x12}, ""},
        {Cpu::i8088, {0xF3, 0xAB}, ""},
        {Cpu::i8088, {0x26, 0x8B, 0x07}, ""},
        {Cpu::i8088, {0xCD, 0x21}, ""},
        {Cpu::i8088, {0x9A, 0x00, 0x00, 0xFF, 0xFF}, ""},
        // The 80186's and 80286's additions, behind a prefix too.
        {Cpu::i8088, {0x60}, "the 80186's PUSHA (60h)"},
        {Cpu::i8086, {0x6A, 0x01}, "the 80186's PUSH immediate (6Ah)"},
        {Cpu::i8088, {0x2E, 0xC1, 0xE0, 0x04}, "the 80186's shift by an immediate count (C1h)"},
        {Cpu::i8088, {0xC9}, "the 80186's LEAVE (C9h)"},
        {Cpu::i8088, {0x63, 0xC0}, "the 80286's ARPL (63h)"},
        {Cpu::i8088, {0x0F, 0x84, 0x10, 0x00}, "a 0Fh instruction, which the 8086 does not have (0F 84h)"},
        {Cpu::i8088, {0x66, 0x31, 0xC0}, "the 80386's operand-size prefix (66h)"},
        {Cpu::i8088, {0x67, 0x8B, 0x07}, "the 80386's address-size prefix (67h)"},
        // The 80286 has all of those but the 80386's.
        {Cpu::i80286, {0x60}, ""},
        {Cpu::i80286, {0xC8, 0x04, 0x00, 0x00}, ""},
        {Cpu::i80286, {0x0F, 0x01, 0xF0}, ""},  // LMSW AX
        {Cpu::i80286, {0x0F, 0xB6, 0xC0}, "a 0Fh instruction of the 80386 (0F B6h)"},
        {Cpu::i80286, {0x64, 0x8B, 0x07}, "the 80386's FS/GS segment prefix (64h)"},
        {Cpu::i80286, {0xF3, 0x66, 0xAB}, "the 80386's operand-size prefix (66h)"},
        // The 80386 and 80486 have every one the emulator runs.
        {Cpu::i80386, {0x66, 0x0F, 0xB6, 0xC0}, ""},
        {Cpu::i80486, {0x0F, 0xC8}, ""},
    };
    for (const SetCase& c : cases)
        EXPECT_EQ(vpc::instructionBeyond(c.cpu, c.bytes.data(), c.bytes.size()), c.named)
            << vpc::processorName(c.cpu) << " " << int(c.bytes[0]);
    EXPECT_FALSE(vpc::hasEveryInstruction(Cpu::i80286));
    EXPECT_TRUE(vpc::hasEveryInstruction(Cpu::i80386));
}

}  // namespace
