#include "host/input/fault_spec.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "host/input/number_text.h"

namespace host {

namespace {

constexpr uint32_t kExtendedStart = 0x100000;
constexpr uint32_t kPageBytes = 0x4000;
// Without refresh a 4164-type chip lost its first bit after about 30 s and
// everything by about 200 s (robotrontechnik.de forum); an NEC uPD416 held
// its data for 15 s (classiccmp).
constexpr uint32_t kDefaultRetentionSeconds = 200;

bool sameWord(std::string_view a, const char* b) {
    const std::string_view w = b;
    if (a.size() != w.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char c = a[i];
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        if (c != w[i])
            return false;
    }
    return true;
}

std::string hex(uint64_t value) {
    return hexText(static_cast<int64_t>(value));
}

std::vector<std::string_view> splitFields(std::string_view spec) {
    std::vector<std::string_view> parts;
    size_t start = 0;
    for (;;) {
        const size_t colon = spec.find(':', start);
        if (colon == std::string_view::npos) {
            parts.push_back(spec.substr(start));
            return parts;
        }
        parts.push_back(spec.substr(start, colon - start));
        start = colon + 1;
    }
}

// One specification being parsed; every check leaves its reason here.
struct Parser {
    const vpc::MachineConfig& machine;
    std::string& error;

    bool fail(const std::string& why) {
        error = why;
        return false;
    }
    bool hexField(std::string_view text, const char* what, uint64_t max, uint64_t& value) {
        if (parseHexNumber(text, max, value))
            return true;
        return fail(std::string(what) + " '" + std::string(text) + "' is not a hex number up to " + hex(max));
    }
    bool decimalField(std::string_view text, const char* what, uint64_t max, uint64_t& value) {
        if (parseDecimalNumber(text, max, value))
            return true;
        return fail(std::string(what) + " '" + std::string(text) + "' is not a decimal number up to " +
                    std::to_string(max));
    }
    bool count(std::string_view text, uint32_t& value) {
        uint64_t v = 0;
        if (!parseDecimalNumber(text, UINT32_MAX, v) || v == 0) {
            return fail("COUNT '" + std::string(text) + "' is not a decimal number from 1 to 4294967295");
        }
        value = static_cast<uint32_t>(v);
        return true;
    }
    bool mode(std::string_view text, vpc::FaultMode& value) {
        if (sameWord(text, "flip")) {
            value = vpc::FaultMode::flip;
        } else if (sameWord(text, "stuck0")) {
            value = vpc::FaultMode::stuck0;
        } else if (sameWord(text, "stuck1")) {
            value = vpc::FaultMode::stuck1;
        } else {
            return fail("MODE '" + std::string(text) + "' is not flip, stuck0 or stuck1");
        }
        return true;
    }
    // MASK[:MODE[:COUNT]] starting at parts[first].
    bool maskModeCount(const std::vector<std::string_view>& parts, size_t first, vpc::Fault& fault) {
        if (parts.size() < first + 1 || parts.size() > first + 3) {
            return fail("expected MASK[:MODE[:COUNT]] after the address");
        }
        uint64_t mask = 0;
        if (!hexField(parts[first], "MASK", 0xFFFF, mask))
            return false;
        if (mask == 0)
            return fail("MASK 0 names no bit");
        fault.mask = static_cast<uint16_t>(mask);
        if (parts.size() > first + 1 && !mode(parts[first + 1], fault.mode))
            return false;
        if (parts.size() > first + 2 && !count(parts[first + 2], fault.count))
            return false;
        return true;
    }

    // The last address a fault of `bytes` bytes may start at, in base memory
    // that responds. Silent blocks are not memory the machine has.
    bool baseAddress(std::string_view text, uint32_t bytes, uint32_t& address) {
        uint64_t a = 0;
        if (!hexField(text, "ADDR", 0xFFFFF, a))
            return false;
        const uint64_t top = static_cast<uint64_t>(machine.ramK) * 1024;
        if (a + bytes > top) {
            return fail("base address " + hex(a) + " is outside the " + std::to_string(machine.ramK) +
                        " KB of base memory (up to " + hex(top - bytes) + ")");
        }
        for (uint16_t block : machine.silentBlocks) {
            if (a >> 16 == block || (a + bytes - 1) >> 16 == block) {
                return fail("base address " + hex(a) + " is in a 64 KB block whose RAM does not respond");
            }
        }
        address = static_cast<uint32_t>(a);
        return true;
    }
    bool extendedAddress(std::string_view text, uint32_t bytes, uint32_t& address) {
        uint64_t a = 0;
        if (!hexField(text, "ADDR", 0xFFFFFFFF, a))
            return false;
        if (machine.extendedK == 0)
            return fail("the machine has no extended memory");
        const uint64_t end = kExtendedStart + static_cast<uint64_t>(machine.extendedK) * 1024;
        if (a < kExtendedStart || a + bytes > end) {
            return fail("extended address " + hex(a) + " is outside the " +
                        std::to_string(machine.extendedK) + " KB of extended memory (100000h to " +
                        hex(end - bytes) + ")");
        }
        address = static_cast<uint32_t>(a);
        return true;
    }
    bool expandedPlace(std::string_view pageText, std::string_view offsetText, uint32_t bytes,
                       vpc::Fault& fault) {
        uint64_t page = 0, offset = 0;
        if (!decimalField(pageText, "PAGE", 65535, page))
            return false;
        if (!hexField(offsetText, "OFFSET", 0xFFFF, offset))
            return false;
        if (machine.emsPages == 0)
            return fail("the machine has no expanded memory");
        if (page >= machine.emsPages) {
            return fail("expanded page " + std::to_string(page) + " is beyond the board's " +
                        std::to_string(machine.emsPages) + " pages (0 to " +
                        std::to_string(machine.emsPages - 1) + ")");
        }
        if (offset + bytes > kPageBytes) {
            return fail("OFFSET " + hex(offset) + " is outside the 16 KB page (up to " +
                        hex(kPageBytes - bytes) + ")");
        }
        fault.page = static_cast<uint16_t>(page);
        fault.offset = static_cast<uint16_t>(offset);
        return true;
    }

    // base or ext, for the cell models.
    bool region(std::string_view text, vpc::Fault& fault) {
        if (sameWord(text, "base") || sameWord(text, "ext")) {
            fault.extendedRegion = sameWord(text, "ext");
            return true;
        }
        return fail("REGION '" + std::string(text) + "' is not base or ext");
    }
    bool address(std::string_view text, const vpc::Fault& fault, uint32_t& a) {
        return fault.extendedRegion ? extendedAddress(text, 1, a) : baseAddress(text, 1, a);
    }
    // ADDR.BIT: one bit of one byte, as a x1 chip holds it.
    bool cell(std::string_view text, const vpc::Fault& fault, uint32_t& a, uint8_t& bit) {
        const size_t dot = text.find('.');
        if (dot == std::string_view::npos)
            return fail("CELL '" + std::string(text) + "' is not ADDR.BIT (a hex address, a bit 0-7)");
        uint64_t b = 0;
        if (!address(text.substr(0, dot), fault, a) || !decimalField(text.substr(dot + 1), "BIT", 7, b))
            return false;
        bit = uint8_t(b);
        return true;
    }
    bool level(std::string_view text, uint8_t& value) {
        if (text != "0" && text != "1")
            return fail("LEVEL '" + std::string(text) + "' is not 0 or 1");
        value = uint8_t(text == "1");
        return true;
    }
    // A bank of the machine's layout that lies in base memory, or (ext) one
    // wholly above the 1 MB line.
    bool layoutBank(std::string_view text, bool extended, uint16_t& bank) {
        uint64_t b = 0;
        if (!decimalField(text, "BANK", 65535, b))
            return false;
        const uint32_t baseEnd = uint32_t(machine.ramK) * 1024;
        std::vector<uint16_t> banks;
        for (size_t i = 0; i < machine.memoryBanks.size(); ++i) {
            const vpc::MemoryBank& m = machine.memoryBanks[i];
            if (extended ? m.start >= 0x100000 && m.start < 0x100000 + uint32_t(machine.extendedK) * 1024
                         : m.start < baseEnd)
                banks.push_back(uint16_t(i));
        }
        if (std::find(banks.begin(), banks.end(), b) == banks.end()) {
            return fail("BANK " + std::to_string(b) + " is not a bank of " +
                        (extended ? "extended memory above 1 MB" : "base memory") + " on the " +
                        machine.board + " layout (" +
                        (banks.empty()
                             ? std::string("none")
                             : std::to_string(banks.front()) + " to " + std::to_string(banks.back())) +
                        ")");
        }
        bank = uint16_t(b);
        return true;
    }
    bool couplingKind(std::string_view text, vpc::Coupling& kind) {
        static const struct {
            const char* word;
            vpc::Coupling kind;
        } kinds[] = {{"inv-up", vpc::Coupling::invertOnRise}, {"inv-down", vpc::Coupling::invertOnFall},
                     {"up0", vpc::Coupling::rise0},           {"up1", vpc::Coupling::rise1},
                     {"down0", vpc::Coupling::fall0},         {"down1", vpc::Coupling::fall1},
                     {"st00", vpc::Coupling::state00},        {"st01", vpc::Coupling::state01},
                     {"st10", vpc::Coupling::state10},        {"st11", vpc::Coupling::state11}};
        for (const auto& k : kinds) {
            if (sameWord(text, k.word)) {
                kind = k.kind;
                return true;
            }
        }
        return fail("KIND '" + std::string(text) +
                    "' is not inv-up, inv-down, up0, up1, down0, down1, st00, st01, st10 or st11");
    }

    // The memory-test literature's fault models.
    bool cellModel(std::string_view kind, const std::vector<std::string_view>& parts, vpc::Fault& fault) {
        const size_t n = parts.size();
        if (sameWord(kind, "tf")) {
            fault.kind = vpc::FaultKind::transition;
            if (n != 4)
                return fail("expected tf:base|ext:ADDR.BIT:up|down");
            if (!region(parts[1], fault) || !cell(parts[2], fault, fault.address, fault.bit))
                return false;
            if (!sameWord(parts[3], "up") && !sameWord(parts[3], "down"))
                return fail("DIRECTION '" + std::string(parts[3]) +
                            "' is not up (cannot rise) or down (cannot fall)");
            fault.value = uint8_t(sameWord(parts[3], "up"));
            return true;
        }
        if (sameWord(kind, "cf")) {
            fault.kind = vpc::FaultKind::coupling;
            if (n != 5)
                return fail("expected cf:base|ext:AGGRESSOR:VICTIM:KIND, each cell ADDR.BIT");
            if (!region(parts[1], fault) || !cell(parts[2], fault, fault.address, fault.bit) ||
                !cell(parts[3], fault, fault.other, fault.otherBit) ||
                !couplingKind(parts[4], fault.coupling))
                return false;
            if (fault.address == fault.other && fault.bit == fault.otherBit)
                return fail("the aggressor and the victim are the same cell");
            return true;
        }
        if (sameWord(kind, "af")) {
            fault.kind = vpc::FaultKind::decoder;
            if (n != 4)
                return fail("expected af:base|ext:ADDR:OTHER");
            if (!region(parts[1], fault) || !address(parts[2], fault, fault.address) ||
                !address(parts[3], fault, fault.other))
                return false;
            if (fault.address == fault.other)
                return fail("ADDR and OTHER are the same byte");
            return true;
        }
        if (sameWord(kind, "pcell")) {
            fault.kind = vpc::FaultKind::parityCell;
            if (n != 4 || !sameWord(parts[1], "base"))
                return fail("expected pcell:base:ADDR:0|1");
            return address(parts[2], fault, fault.address) && level(parts[3], fault.value);
        }
        if (sameWord(kind, "addrline")) {
            fault.kind = vpc::FaultKind::addressLine;
            if (n != 5)
                return fail("expected addrline:base|ext:BANK:LINE:0|1");
            uint64_t line = 0;
            if (!region(parts[1], fault) || !layoutBank(parts[2], fault.extendedRegion, fault.bank) ||
                !decimalField(parts[3], "LINE", 255, line) || !level(parts[4], fault.value))
                return false;
            const vpc::MemoryBank& bank = machine.memoryBanks[fault.bank];
            if (line >= bank.addressLines) {
                return fail("LINE " + std::to_string(line) + " is not an address line of bank " +
                            std::to_string(fault.bank) + "'s chips (0 to " +
                            std::to_string(bank.addressLines - 1) + ")");
            }
            fault.line = uint8_t(line);
            return true;
        }
        if (sameWord(kind, "databit")) {
            fault.kind = vpc::FaultKind::dataLine;
            if ((n != 4 && n != 5) || !sameWord(parts[1], "base"))
                return fail("expected databit:base:BIT:0|1[:BANK]");
            uint32_t width = 8;
            for (const vpc::MemoryBank& m : machine.memoryBanks)
                width = std::max<uint32_t>(width, 8u * m.busBytes);
            uint64_t bit = 0;
            if (!decimalField(parts[2], "BIT", width - 1, bit) || !level(parts[3], fault.value))
                return false;
            fault.line = uint8_t(bit);
            if (n == 5) {
                // A chip of that bank drives the line: its own bank reads right.
                uint64_t b = 0;
                if (!decimalField(parts[4], "BANK", 65535, b))
                    return false;
                if (b >= machine.memoryBanks.size()) {
                    return fail("BANK " + std::to_string(b) + " is not a bank of the " + machine.board +
                                " layout (0 to " + std::to_string(machine.memoryBanks.size() - 1) + ")");
                }
                fault.driven = true;
                fault.bank = uint16_t(b);
            }
            return true;
        }
        if (sameWord(kind, "deadbank")) {
            fault.kind = vpc::FaultKind::deadBank;
            if (n != 3)
                return fail("expected deadbank:base|ext:BANK");
            return region(parts[1], fault) && layoutBank(parts[2], fault.extendedRegion, fault.bank);
        }
        fault.kind = vpc::FaultKind::refreshStop;
        if ((n != 2 && n != 3) || !sameWord(parts[1], "stop"))
            return fail("expected refresh:stop[:SECONDS]");
        fault.seconds = kDefaultRetentionSeconds;
        uint64_t seconds = 0;
        if (n == 3) {
            if (!parseDecimalNumber(parts[2], 86400, seconds) || seconds == 0)
                return fail("SECONDS '" + std::string(parts[2]) +
                            "' is not a decimal number from 1 to 86400");
            fault.seconds = uint32_t(seconds);
        }
        return true;
    }

    bool parse(std::string_view spec, vpc::Fault& fault) {
        const std::vector<std::string_view> parts = splitFields(spec);
        const std::string_view kind = parts[0];
        const size_t n = parts.size();
        if (sameWord(kind, "base")) {
            fault.kind = vpc::FaultKind::base;
            if (n < 3)
                return fail("expected base:ADDR:MASK[:MODE[:COUNT]]");
            return baseAddress(parts[1], 2, fault.address) && maskModeCount(parts, 2, fault);
        }
        if (sameWord(kind, "ext")) {
            fault.kind = vpc::FaultKind::extended;
            if (n < 3)
                return fail("expected ext:ADDR:MASK[:MODE[:COUNT]]");
            return extendedAddress(parts[1], 2, fault.address) && maskModeCount(parts, 2, fault);
        }
        if (sameWord(kind, "ems")) {
            fault.kind = vpc::FaultKind::expanded;
            if (n < 4)
                return fail("expected ems:PAGE:OFFSET:MASK[:MODE[:COUNT]]");
            return expandedPlace(parts[1], parts[2], 2, fault) && maskModeCount(parts, 3, fault);
        }
        if (sameWord(kind, "parity")) {
            if (n >= 2 && sameWord(parts[1], "base")) {
                fault.kind = vpc::FaultKind::parityBase;
                if (n != 3)
                    return fail("expected parity:base:ADDR");
                return baseAddress(parts[2], 1, fault.address);
            }
            if (n >= 2 && sameWord(parts[1], "ext")) {
                fault.kind = vpc::FaultKind::parityExtended;
                if (n != 3)
                    return fail("expected parity:ext:ADDR");
                return extendedAddress(parts[2], 1, fault.address);
            }
            if (n >= 2 && sameWord(parts[1], "ems")) {
                fault.kind = vpc::FaultKind::parityExpanded;
                if (n != 4)
                    return fail("expected parity:ems:PAGE:OFFSET");
                return expandedPlace(parts[2], parts[3], 1, fault);
            }
            return fail("expected parity:base:ADDR, parity:ems:PAGE:OFFSET or parity:ext:ADDR");
        }
        if (sameWord(kind, "latch")) {
            if (n == 2 && sameWord(parts[1], "parity")) {
                fault.kind = vpc::FaultKind::latchParity;
                return true;
            }
            if (n == 2 && sameWord(parts[1], "iochk")) {
                fault.kind = vpc::FaultKind::latchIoCheck;
                return true;
            }
            return fail("expected latch:parity or latch:iochk");
        }
        if (sameWord(kind, "move")) {
            fault.kind = vpc::FaultKind::moveStatus;
            if (n < 3 || n > 4)
                return fail("expected move:BLOCK:STATUS[:COUNT]");
            uint64_t block = 0, status = 0;
            if (!decimalField(parts[1], "BLOCK", 65535, block))
                return false;
            if (!hexField(parts[2], "STATUS", 0xFF, status))
                return false;
            const uint32_t blocks = machine.extendedK / 4u;
            if (blocks == 0)
                return fail("the machine has no extended memory");
            if (block >= blocks) {
                return fail("extended block " + std::to_string(block) + " is beyond the " +
                            std::to_string(blocks) + " blocks of 4 KB (0 to " + std::to_string(blocks - 1) +
                            ")");
            }
            fault.block = static_cast<uint16_t>(block);
            fault.status = static_cast<uint8_t>(status);
            return n < 4 || count(parts[3], fault.count);
        }
        if (sameWord(kind, "emm")) {
            fault.kind = vpc::FaultKind::emmStatus;
            if (n < 3 || n > 4)
                return fail("expected emm:FUNCTION:STATUS[:COUNT]");
            uint64_t function = 0, status = 0;
            if (!hexField(parts[1], "FUNCTION", 0xFF, function))
                return false;
            if (function < 0x40 || function > 0x5F) {
                return fail("FUNCTION " + hex(function) + " is not a manager function (40h to 5Fh)");
            }
            if (!hexField(parts[2], "STATUS", 0xFF, status))
                return false;
            if (machine.emsPages == 0)
                return fail("the machine has no expanded-memory manager");
            fault.function = static_cast<uint8_t>(function);
            fault.status = static_cast<uint8_t>(status);
            return n < 4 || count(parts[3], fault.count);
        }
        for (const char* model : {"tf", "cf", "af", "pcell", "addrline", "databit", "deadbank", "refresh"}) {
            if (sameWord(kind, model))
                return cellModel(kind, parts, fault);
        }
        return fail(
            "unknown kind '" + std::string(kind) +
            "' (base, ext, ems, parity, latch, move, emm, tf, cf, af, pcell, addrline, databit, deadbank "
            "or refresh)");
    }
};

}  // namespace

bool parseAppearTime(std::string_view text, uint32_t& seconds) {
    constexpr uint64_t kMost = 10000ull * 3600;
    uint64_t value = 0;
    if (text.size() >= 2 && (text.back() == 's' || text.back() == 'm' || text.back() == 'h')) {
        const uint64_t unit = text.back() == 's' ? 1 : text.back() == 'm' ? 60 : 3600;
        if (!parseDecimalNumber(text.substr(0, text.size() - 1), kMost / unit, value))
            return false;
        value *= unit;
    } else {
        // HH:MM:SS, the hours any number of digits
        const std::vector<std::string_view> parts = splitFields(text);
        uint64_t h = 0, m = 0, s = 0;
        if (parts.size() != 3 || parts[1].size() != 2 || parts[2].size() != 2 ||
            !parseDecimalNumber(parts[0], kMost / 3600, h) || !parseDecimalNumber(parts[1], 59, m) ||
            !parseDecimalNumber(parts[2], 59, s))
            return false;
        value = h * 3600 + m * 60 + s;
    }
    if (value == 0 || value > kMost)
        return false;
    seconds = uint32_t(value);
    return true;
}

bool parseFaultSpec(std::string_view spec, const vpc::MachineConfig& machine, vpc::Fault& fault,
                    std::string& error) {
    fault = vpc::Fault{};
    std::string why;
    Parser parser{machine, why};
    const size_t at = spec.find('@');
    if (at != std::string_view::npos) {
        const std::string_view time = spec.substr(at + 1);
        if (!parseAppearTime(time, fault.appearSeconds)) {
            error = shownText(
                "--fault " + std::string(spec) + ": TIME '" + std::string(time) +
                "' is not 90s, 30m, 2h or HH:MM:SS of machine time (more than 0, at most 10000 hours)");
            return false;
        }
        const uint32_t seconds = fault.appearSeconds;
        if (parser.parse(spec.substr(0, at), fault)) {
            fault.appearSeconds = seconds;
            return true;
        }
        error = shownText("--fault " + std::string(spec) + ": " + why);
        return false;
    }
    if (parser.parse(spec, fault))
        return true;
    error = shownText("--fault " + std::string(spec) + ": " + why);
    return false;
}

}  // namespace host
