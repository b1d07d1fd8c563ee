#include "host/input/fault_spec.h"

#include <cstdint>
#include <vector>

#include "host/input/number_text.h"

namespace host {

namespace {

constexpr uint32_t kExtendedStart = 0x100000;
constexpr uint32_t kPageBytes = 0x4000;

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
        return fail("unknown kind '" + std::string(kind) + "' (base, ext, ems, parity, latch, move or emm)");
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
