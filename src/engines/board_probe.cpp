#include "engines/board_probe.h"

#include "engines/engines.h"
#include "machine/machine.h"

/* A chip's address lines: up to ten, for 1M chips. */
enum { kMostAddressLines = 10 };
/* The bytes a dead bank is sampled at. */
enum { kBankSamples = 8 };

/* The end of base RAM: a bank the board names may reach past it, into
 * video memory and ROM. */
static uint32_t ramEnd;

/* A byte the probes may write: in the bank and in base RAM, above the
 * vector table and BIOS data, clear of the program's image. */
static bool probeable(uint32_t linear, uint32_t bankStart, uint32_t bankBytes) {
    const uint16_t segment = (uint16_t)(linear >> 4);
    return linear >= 0x1000UL && linear < ramEnd && linear - bankStart < bankBytes &&
           !imageOverlaps(segment, 1);
}

static uint8_t peekLinear(uint32_t linear) {
    return peekByte((uint16_t)(linear >> 4), (uint16_t)(linear & 15));
}
static void pokeLinear(uint32_t linear, uint8_t value) {
    pokeByte((uint16_t)(linear >> 4), (uint16_t)(linear & 15), value);
}

/* Whether a and its partner reach the same cells: what is written at the
 * partner last reads back at a, both ways round. */
static bool aliases(uint32_t a, uint32_t partner) {
    pokeLinear(a, 0x55);
    pokeLinear(partner, 0xAA);
    if (peekLinear(a) != 0xAA)
        return false;
    pokeLinear(partner, 0x33);
    return peekLinear(a) == 0x33;
}

/* The cell address bits are the row's low bits, then the column's: a line
 * that does not switch joins each address to the one that differs in its
 * row bit, all over the bank. Two addresses in other quarters of the bank
 * must show it (a single decoder fault would show at one), and neither is
 * the failing word: a fault that comes and goes is left as it was. */
static uint32_t probePoint(uint32_t byte, uint32_t bankStart, uint32_t bankBytes, uint16_t k) {
    return bankStart + (((byte - bankStart) ^ ((bankBytes >> 2) * k) ^ 0x156u) & (bankBytes - 1));
}

static int16_t stuckAddressLine(uint32_t byte, uint32_t bankStart, uint32_t bankBytes, uint16_t busBytes) {
    uint16_t line, k;
    for (line = 0; line < kMostAddressLines; ++line) {
        const uint32_t step = (uint32_t)busBytes << line;
        uint16_t joined = 0;
        for (k = 1; k < 4 && joined < 2; ++k) {
            const uint32_t a = probePoint(byte, bankStart, bankBytes, k);
            if (probeable(a, bankStart, bankBytes) && probeable(a ^ step, bankStart, bankBytes) &&
                aliases(a, a ^ step))
                ++joined;
        }
        if (joined == 2)
            return (int16_t)line;
    }
    return -1;
}

/* A bank that answers nothing reads floating (FFh) wherever 00h was written. */
static bool bankIsDead(uint32_t bankStart, uint32_t bankBytes) {
    uint16_t i, tried = 0;
    for (i = 0; i < kBankSamples; ++i) {
        const uint32_t at = bankStart + (bankBytes / kBankSamples) * i + 0x156u;
        if (!probeable(at, bankStart, bankBytes))
            continue;
        pokeLinear(at, 0x00);
        if (peekLinear(at) != 0xFF)
            return false;
        ++tried;
    }
    return tried >= kBankSamples / 2;
}

BoardDiagnosis probeBaseFailure(const FailureRecord* failure, uint32_t bankStart, uint32_t bankBytes,
                                uint16_t busBytes, uint16_t baseMemoryK) {
    BoardDiagnosis d;
    uint32_t byte = (uint32_t)failure->addressHigh * 16u + failure->addressLow;
    int16_t line;
    ramEnd = (uint32_t)baseMemoryK * 1024u;
    d.what = diagnosisNone;
    d.detail = 0;
    if (failure->kind != kindBaseMismatch || bankBytes == 0)
        return d;
    if (((failure->dataFound ^ failure->dataExpected) & 0xFF) == 0)
        ++byte; /* the failing bits are the word's high byte */
    if (bankIsDead(bankStart, bankBytes)) {
        d.what = diagnosisDeadBank;
        return d;
    }
    line = stuckAddressLine(byte, bankStart, bankBytes, busBytes);
    if (line >= 0) {
        d.what = diagnosisAddressLine;
        d.detail = (uint16_t)line;
    }
    return d;
}

int16_t failingDataLine(const FailureRecord* failure, uint32_t byteAddress, uint16_t busBytes) {
    const uint16_t bits = (uint16_t)(failure->dataFound ^ failure->dataExpected);
    int16_t line = -1;
    uint16_t bit;
    for (bit = 0; bit < 16; ++bit) {
        int16_t here;
        if (((bits >> bit) & 1) == 0)
            continue;
        here = (int16_t)(((byteAddress + (bit >> 3)) % busBytes) * 8 + (bit & 7));
        if (line >= 0 && here != line)
            return -1;
        line = here;
    }
    return line;
}

int16_t bankFailsDataLine(uint32_t bankStart, uint32_t bankBytes, uint16_t line, uint16_t baseMemoryK) {
    const uint8_t mask = (uint8_t)(1u << (line & 7));
    uint16_t k;
    ramEnd = (uint32_t)baseMemoryK * 1024u;
    for (k = 0; k < 2; ++k) {
        const uint32_t at = bankStart + (k == 0 ? 0x1000u : bankBytes / 2) + (line >> 3);
        uint8_t kept, set, clear;
        if (!probeable(at, bankStart, bankBytes))
            continue;
        kept = peekLinear(at);
        pokeLinear(at, mask);
        set = peekLinear(at);
        pokeLinear(at, (uint8_t)~mask);
        clear = peekLinear(at);
        pokeLinear(at, kept);
        return (int16_t)((uint8_t)((set ^ mask) | (clear ^ (uint8_t)~mask)) == mask ? 1 : 0);
    }
    return -1;
}
