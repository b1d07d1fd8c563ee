#include "engines/board_probe.h"

#include "engines/engines.h"
#include "machine/machine.h"

/* A chip's address lines: up to ten, for 1M chips. */
enum { kMostAddressLines = 10 };
/* The bytes a dead bank is sampled at. */
enum { kBankSamples = 8 };

/* The RAM the probes may write: base RAM above the vector table and BIOS
 * data (a bank the board names may reach past its end, into video memory
 * and ROM), or the extended memory the last run tested, reached through
 * the block move. */
static uint32_t ramStart, ramEnd;
static bool extendedProbe;

/* A byte the probes may write: in the bank and in that RAM, clear of the
 * program's image. */
static bool probeable(uint32_t linear, uint32_t bankStart, uint32_t bankBytes) {
    const uint16_t segment = (uint16_t)(linear >> 4);
    return linear >= ramStart && linear < ramEnd && linear - bankStart < bankBytes &&
           (extendedProbe || !imageOverlaps(segment, 1));
}

/* Extended memory moves in words; an address line joins whole words, so
 * there the probes write the word that holds the byte with it twice. */
static uint8_t peekLinear(uint32_t linear) {
    if (extendedProbe)
        return (uint8_t)(extendedWord(linear & ~1UL, 0, false));
    return peekByte((uint16_t)(linear >> 4), (uint16_t)(linear & 15));
}
static void pokeLinear(uint32_t linear, uint8_t value) {
    if (extendedProbe)
        extendedWord(linear & ~1UL, (uint16_t)(value * 0x101u), true);
    else
        pokeByte((uint16_t)(linear >> 4), (uint16_t)(linear & 15), value);
}

/* What a probe found at a place, and putting it back: a resumed extended
 * test reads on without writing again. */
static uint16_t savedAt(uint32_t linear) {
    return extendedProbe ? extendedWord(linear & ~1UL, 0, false) : peekLinear(linear);
}
static void putBack(uint32_t linear, uint16_t word) {
    if (extendedProbe)
        extendedWord(linear & ~1UL, word, true);
    else
        pokeLinear(linear, (uint8_t)(word));
}

/* Whether a and its partner reach the same cells: what is written at the
 * partner last reads back at a, both ways round. */
static bool aliases(uint32_t a, uint32_t partner) {
    const uint16_t atA = savedAt(a), atPartner = savedAt(partner);
    bool joined;
    pokeLinear(a, 0x55);
    pokeLinear(partner, 0xAA);
    joined = peekLinear(a) == 0xAA;
    pokeLinear(partner, 0x33);
    joined = joined && peekLinear(a) == 0x33;
    putBack(a, atA);
    putBack(partner, atPartner);
    return joined;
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

/* The failing byte: the word's high byte when its failing bits are there. */
static uint32_t failingByte(const FailureRecord* failure, uint32_t word) {
    return ((failure->dataFound ^ failure->dataExpected) & 0xFF) == 0 ? word + 1 : word;
}

static BoardDiagnosis addressLineAt(uint32_t byte, uint32_t bankStart, uint32_t bankBytes,
                                    uint16_t busBytes) {
    BoardDiagnosis d;
    const int16_t line = stuckAddressLine(byte, bankStart, bankBytes, busBytes);
    d.what = line >= 0 ? diagnosisAddressLine : diagnosisNone;
    d.detail = (uint16_t)line;
    return d;
}

BoardDiagnosis probeBaseFailure(const FailureRecord* failure, uint32_t bankStart, uint32_t bankBytes,
                                uint16_t busBytes, uint16_t baseMemoryK) {
    BoardDiagnosis d;
    ramStart = 0x1000UL;
    ramEnd = (uint32_t)baseMemoryK * 1024u;
    extendedProbe = false;
    d.what = diagnosisNone;
    d.detail = 0;
    if (failure->kind != kindBaseMismatch || bankBytes == 0)
        return d;
    if (bankIsDead(bankStart, bankBytes)) {
        d.what = diagnosisDeadBank;
        return d;
    }
    return addressLineAt(failingByte(failure, (uint32_t)failure->addressHigh * 16u + failure->addressLow),
                         bankStart, bankBytes, busBytes);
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

int16_t bankDataLineLevel(uint32_t bankStart, uint32_t bankBytes, uint16_t line, uint16_t baseMemoryK) {
    const uint8_t mask = (uint8_t)(1u << (line & 7));
    int16_t level = -1;
    uint16_t probed = 0;
    uint16_t k;
    ramStart = 0x1000UL;
    ramEnd = (uint32_t)baseMemoryK * 1024u;
    extendedProbe = false;
    /* Bytes spread over the bank, so that one stuck cell is not taken for the line. */
    for (k = 0; k < 3; ++k) {
        const uint32_t at = bankStart + (k == 0 ? 0x1000u : bankBytes / 4 * (k + 1)) + (line >> 3);
        uint8_t kept, set, clear;
        int16_t here;
        if (!probeable(at, bankStart, bankBytes))
            continue;
        kept = peekLinear(at);
        pokeLinear(at, mask);
        set = peekLinear(at);
        pokeLinear(at, (uint8_t)~mask);
        clear = peekLinear(at);
        pokeLinear(at, kept);
        if ((uint8_t)(((set ^ mask) | (clear ^ (uint8_t)~mask)) & (uint8_t)~mask) != 0)
            return -1; /* other bits fail too: not the line alone */
        if ((set & mask) == 0 && (clear & mask) == 0)
            here = 0;
        else if ((set & mask) != 0 && (clear & mask) != 0)
            here = 1;
        else
            return -1; /* it reads right here */
        if (level >= 0 && here != level)
            return -1;
        level = here;
        ++probed;
    }
    return probed >= 2 ? level : -1;
}

BoardDiagnosis probeExtendedFailure(const FailureRecord* failure, uint32_t bankStart, uint32_t bankBytes,
                                    uint16_t busBytes) {
    ramStart = 0x100000UL;
    ramEnd = extendedProbeEnd();
    extendedProbe = true;
    return addressLineAt(failingByte(failure, (uint32_t)failure->addressHigh << 16 | failure->addressLow),
                         bankStart, bankBytes, busBytes);
}
