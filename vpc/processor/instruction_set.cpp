#include "vpc/processor/instruction_set.h"

#include <cstdio>

namespace vpc {

namespace {

enum class Level { i8086, i80286, i80386 };

Level levelOf(Cpu cpu) {
    switch (cpu) {
        case Cpu::i8088:
        case Cpu::i8086:
            return Level::i8086;
        case Cpu::i80286:
            return Level::i80286;
        case Cpu::i80386:
        case Cpu::i80486:
            break;
    }
    return Level::i80386;
}

// The 80186's additions, by their first byte; the 80286 has them all.
const char* addedBy186(uint8_t opcode) {
    switch (opcode) {
        case 0x60:
            return "PUSHA";
        case 0x61:
            return "POPA";
        case 0x62:
            return "BOUND";
        case 0x68:
        case 0x6A:
            return "PUSH immediate";
        case 0x69:
        case 0x6B:
            return "IMUL by an immediate";
        case 0x6C:
        case 0x6D:
            return "INS";
        case 0x6E:
        case 0x6F:
            return "OUTS";
        case 0xC0:
        case 0xC1:
            return "shift by an immediate count";
        case 0xC8:
            return "ENTER";
        case 0xC9:
            return "LEAVE";
        default:
            return nullptr;
    }
}

// The 80286's 0Fh group: SLDT ... VERW (00h), SGDT ... LMSW (01h), LAR,
// LSL, LOADALL and CLTS.
bool in286SystemGroup(uint8_t second) {
    return second <= 0x03 || second == 0x05 || second == 0x06;
}

std::string described(const char* name, const uint8_t* bytes, size_t count) {
    std::string text = name;
    text += " (";
    for (size_t i = 0; i < count; ++i) {
        char hexByte[4];
        std::snprintf(hexByte, sizeof hexByte, "%02X", bytes[i]);
        if (i != 0)
            text += ' ';
        text += hexByte;
    }
    return text + "h)";
}

}  // namespace

bool hasEveryInstruction(Cpu cpu) {
    return levelOf(cpu) == Level::i80386;
}

std::string instructionBeyond(Cpu cpu, const uint8_t* bytes, size_t available) {
    const Level level = levelOf(cpu);
    if (level == Level::i80386)
        return {};
    for (size_t i = 0; i < available; ++i) {
        const uint8_t b = bytes[i];
        switch (b) {
            case 0x26:
            case 0x2E:
            case 0x36:
            case 0x3E:
            case 0xF0:
            case 0xF2:
            case 0xF3:
                continue;  // the 8086's prefixes
            case 0x64:
            case 0x65:
                return described("the 80386's FS/GS segment prefix", bytes + i, 1);
            case 0x66:
                return described("the 80386's operand-size prefix", bytes + i, 1);
            case 0x67:
                return described("the 80386's address-size prefix", bytes + i, 1);
            case 0x0F:
                if (level == Level::i80286 && i + 1 < available && in286SystemGroup(bytes[i + 1]))
                    return {};
                return described(level == Level::i8086 ? "a 0Fh instruction, which the 8086 does not have"
                                                       : "a 0Fh instruction of the 80386",
                                 bytes + i, i + 1 < available ? 2 : 1);
            case 0x63:
                if (level == Level::i8086)
                    return described("the 80286's ARPL", bytes + i, 1);
                return {};
            default:
                if (level == Level::i8086) {
                    if (const char* name = addedBy186(b))
                        return described((std::string("the 80186's ") + name).c_str(), bytes + i, 1);
                }
                return {};
        }
    }
    return {};
}

}  // namespace vpc
