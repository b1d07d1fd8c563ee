// Profiles: the one table of fields (name, kind, range, help, how each is
// stored) and the checks that need every field. Over 500 lines on purpose:
// the table is the contract of the TOML schema and --set, and each field's
// rule stands beside it; toml++ is compiled into this file alone.
#include "host/input/profile.h"

#include <toml++/toml.h>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <type_traits>

#include "host/input/input_file.h"
#include "host/input/number_text.h"
#include "host/input/physical_banks.h"
#include "vpc/memory_layout.h"
#include "vpc/presets.h"

namespace host {

namespace {

// The machine as it is being built: which defaults still follow other fields.
struct Build {
    vpc::MachineConfig config;
    bool biosKGiven = false;      // else bios_kb follows ram_kb
    bool firmwareGiven = false;   // else the firmware follows the processor
    bool modelByteGiven = false;  // else the model byte follows the firmware
    bool moveHighGiven = false;   // else the block move's byte 7 follows the processor
    bool boardGiven = false;      // else the physical layout follows the processor and memory
    // A preset's description stands only for the preset as it is; a changed
    // machine is described by its own facts unless the profile describes it.
    bool descriptionGiven = false;
    bool changed = false;
};

// A preset's layout stands where it is not the one its processor would give.
bool presetBoardStands(const vpc::MachineConfig& preset) {
    return !preset.board.empty() && preset.board != defaultBoard(preset);
}

bool atClassCpu(vpc::Cpu cpu) {
    return cpu == vpc::Cpu::i80286 || vpc::has32AddressLines(cpu);
}

enum class Kind { integer, real, boolean, choice, cpu, list };

struct Value {
    Kind kind = Kind::integer;
    int64_t integer = 0;
    double real = 0;
    bool boolean = false;
    std::string text;
    std::vector<int64_t> list;
};

using Apply = bool (*)(const Value&, Build&, std::string& why);

// The values an integer field (or each entry of a list) may take: checked
// before the field's apply runs, and the same record writes the listing, so
// the text cannot drift from the check.
struct Range {
    int64_t low = 0, high = 0, step = 1;
    bool hex = false;  // shown and written as 0A00h
};

struct Field {
    const char* name;
    Kind kind;
    Range range;       // integer and list fields; clock_mhz uses low and high
    const char* help;  // what else it means or needs, for the listing
    Apply apply;       // stores the value; checks what the range cannot say
};

std::string hex(int64_t value) {
    return hexText(value);
}

std::string numberText(int64_t v, bool asHex) {
    return asHex ? hex(v) : std::to_string(v);
}

// Bounds as the field's values are written: 00h to FFh, 0100h to 9000h.
std::string boundText(int64_t v, const Range& r) {
    if (!r.hex)
        return std::to_string(v);
    char text[16];
    std::snprintf(text, sizeof text, r.high > 0xFF ? "%04llXh" : "%02llXh",
                  static_cast<unsigned long long>(v));
    return text;
}

std::string rangeText(const Range& r) {
    std::string text = boundText(r.low, r) + " to " + boundText(r.high, r);
    if (r.step > 1)
        text += " in steps of " + numberText(r.step, r.hex);
    return text;
}

bool inRange(int64_t v, const Range& r, std::string& why) {
    if (v >= r.low && v <= r.high && (v - r.low) % r.step == 0)
        return true;
    why = numberText(v, r.hex) + " is out of range (" + rangeText(r) + ")";
    return false;
}

bool ownerFrom(const Value& v, vpc::VectorOwner& owner, std::string& why) {
    if (v.text == "bios") {
        owner = vpc::VectorOwner::bios;
    } else if (v.text == "tsr") {
        owner = vpc::VectorOwner::tsr;
    } else if (v.text == "tsr-plain") {
        owner = vpc::VectorOwner::tsrPlain;
    } else {
        why = "'" + v.text + "' is not bios, tsr or tsr-plain";
        return false;
    }
    return true;
}

template <int kIndex>
bool applyOwner(const Value& v, Build& b, std::string& why) {
    return ownerFrom(v, b.config.vectorOwners[kIndex], why);
}

constexpr const char* kVectorHelp =
    "bios, tsr (a resident program with the signature) or tsr-plain (without)";
constexpr Range kByte{0, 0xFF, 1, true};

template <typename T, T vpc::MachineConfig::*kMember>
bool store(const Value& v, Build& b, std::string&) {
    if constexpr (std::is_same_v<T, bool>)
        b.config.*kMember = v.boolean;
    else
        b.config.*kMember = static_cast<T>(v.integer);
    return true;
}

const Field kFields[] = {
    {"cpu",
     Kind::cpu,
     {},
     "8088, 8086, 80286, 80386 or 80486 (string or integer)",
     [](const Value& v, Build& b, std::string& why) {
         if (v.text == "8088") {
             b.config.cpu = vpc::Cpu::i8088;
         } else if (v.text == "8086") {
             b.config.cpu = vpc::Cpu::i8086;
         } else if (v.text == "80286") {
             b.config.cpu = vpc::Cpu::i80286;
         } else if (v.text == "80386") {
             b.config.cpu = vpc::Cpu::i80386;
         } else if (v.text == "80486") {
             b.config.cpu = vpc::Cpu::i80486;
         } else {
             why = "'" + v.text + "' is not 8088, 8086, 80286, 80386 or 80486";
             return false;
         }
         return true;
     }},
    {"clock_mhz",
     Kind::real,
     {1, 50},
     "the processor clock in MHz",
     [](const Value& v, Build& b, std::string&) {
         b.config.clockMHz = v.real;
         return true;
     }},
    {"ram_kb",
     Kind::integer,
     {80, 640, 16},
     "base RAM that responds, in KB (the 64 KB program image must fit: 112 at the default load_segment)",
     store<uint16_t, &vpc::MachineConfig::ramK>},
    {"bios_kb",
     Kind::integer,
     {16, 640},
     "the firmware's count at 0040:0013; default ram_kb",
     [](const Value& v, Build& b, std::string&) {
         b.config.biosK = static_cast<uint16_t>(v.integer);
         b.biosKGiven = true;
         return true;
     }},
    {"extended_kb",
     Kind::integer,
     {0, 65535},
     "KB above 1 MB (as INT 15h AH=88h counts, at most FFFFh); needs an 80286 or later, above 15360 an 80386",
     store<uint16_t, &vpc::MachineConfig::extendedK>},
    {"move_base_high",
     Kind::boolean,
     {},
     "true: the block move takes descriptor byte 7 (bits 24-31), as 386 firmware does; default for "
     "80386/80486",
     [](const Value& v, Build& b, std::string&) {
         b.config.moveHighBase = v.boolean;
         b.moveHighGiven = true;
         return true;
     }},
    {"ems_pages",
     Kind::integer,
     {0, 2048},
     "16 KB pages of expanded memory (0: no manager)",
     store<uint16_t, &vpc::MachineConfig::emsPages>},
    {"ems_frame",
     Kind::integer,
     {0xC000, 0xE000, 0x400, true},
     "the manager's page frame segment",
     store<uint16_t, &vpc::MachineConfig::emsFrame>},
    {"video_mode",
     Kind::integer,
     {0, 7},
     "the start-up video mode (7: monochrome)",
     store<uint8_t, &vpc::MachineConfig::videoMode>},
    {"video_page",
     Kind::integer,
     {0, 7},
     "the start-up display page",
     store<uint8_t, &vpc::MachineConfig::videoPage>},
    {"load_segment",
     Kind::integer,
     {0x0300, 0x9000, 1, true},
     "where DOS loads the program (default 0A00h): above DOS, from 0400h with an expanded-memory manager, "
     "not over a resident program; its 64 KB must lie in ram_kb",
     store<uint16_t, &vpc::MachineConfig::loadSegment>},
    {"resident_segment",
     Kind::integer,
     {0x0600, 0x9F80, 1, true},
     "where the tsr/tsr-plain resident program lies (default 0600h), not over the program",
     store<uint16_t, &vpc::MachineConfig::residentSegment>},
    {"resident_underneath",
     Kind::boolean,
     {},
     "true: a plain resident program lies under it",
     store<bool, &vpc::MachineConfig::residentUnderneath>},
    {"parity", Kind::boolean, {}, "true: parity hardware present", store<bool, &vpc::MachineConfig::parity>},
    {"int08", Kind::choice, {}, kVectorHelp, applyOwner<0>},
    {"int09", Kind::choice, {}, kVectorHelp, applyOwner<1>},
    {"int10", Kind::choice, {}, kVectorHelp, applyOwner<2>},
    {"int14", Kind::choice, {}, kVectorHelp, applyOwner<3>},
    {"int15", Kind::choice, {}, kVectorHelp, applyOwner<4>},
    {"int16", Kind::choice, {}, kVectorHelp, applyOwner<5>},
    {"int17", Kind::choice, {}, kVectorHelp, applyOwner<6>},
    {"firmware",
     Kind::choice,
     {},
     "at or pcxt; default at for an 80286 or later, pcxt otherwise",
     [](const Value& v, Build& b, std::string& why) {
         if (v.text == "at") {
             b.config.atFirmware = true;
         } else if (v.text == "pcxt") {
             b.config.atFirmware = false;
         } else {
             why = "'" + v.text + "' is not at or pcxt";
             return false;
         }
         b.firmwareGiven = true;
         return true;
     }},
    {"model_byte", Kind::integer, kByte, "the firmware's byte at F000:FFFEh; default by firmware",
     [](const Value& v, Build& b, std::string&) {
         b.config.modelByte = static_cast<uint8_t>(v.integer);
         b.modelByteGiven = true;
         return true;
     }},
    {"at_port62", Kind::integer, kByte, "what port 62h answers on an AT; default FFh",
     store<uint8_t, &vpc::MachineConfig::atPort62>},
    {"printers",
     Kind::integer,
     {0, 2},
     "parallel ports the firmware found; default 2",
     store<uint8_t, &vpc::MachineConfig::printers>},
    {"silent_blocks",
     Kind::list,
     {0x1000, 0x9000, 0x1000, true},
     "segments of 64 KB blocks whose RAM does not respond (not the program's)",
     [](const Value& v, Build& b, std::string&) {
         std::vector<uint16_t> blocks;
         for (int64_t segment : v.list)
             blocks.push_back(static_cast<uint16_t>(segment >> 12));
         b.config.silentBlocks = blocks;
         return true;
     }},
    {"ems_zero_pages",
     Kind::boolean,
     {},
     "true: the manager reports 0 pages (needs ems_pages above 0)",
     store<bool, &vpc::MachineConfig::emsReportsZeroPages>},
    {"ems_reserved_pages",
     Kind::integer,
     {0, 2047},
     "pages in the manager's total that no handle holds; below ems_pages",
     store<uint16_t, &vpc::MachineConfig::emsReservedPages>},
    {"ems_os_handle",
     Kind::boolean,
     {},
     "true: an EMS 4.0 manager lists the system's handle 0000h",
     store<bool, &vpc::MachineConfig::emsOsHandle>},
    {"ems_os_handle_pages",
     Kind::integer,
     {0, 2048},
     "pages handle 0000h holds; within ems_pages",
     store<uint16_t, &vpc::MachineConfig::emsOsHandlePages>},
    {"ems_foreign_handles",
     Kind::list,
     {1, 2048},
     "page counts of other programs' handles: up to 254, together at most ems_pages",
     [](const Value& v, Build& b, std::string& why) {
         if (v.list.size() > 254) {
             why = "more than 254 handles";
             return false;
         }
         std::vector<uint16_t> pages;
         for (int64_t count : v.list)
             pages.push_back(static_cast<uint16_t>(count));
         b.config.emsForeignHandles = pages;
         return true;
     }},
    {"board",
     Kind::choice,
     {},
     "the physical memory layout, a code of --list-boards (XT640, AT2, SIMM30:1M, ...); default by preset, "
     "else by processor",
     [](const Value& v, Build& b, std::string&) {
         b.config.board = v.text;
         b.boardGiven = true;
         return true;
     }},
    {"description",
     Kind::choice,
     {},
     "free text",
     [](const Value& v, Build& b, std::string&) {
         b.config.description = v.text;
         return true;
     }},
};

// The range check every integer, real and list field gets before its apply.
bool applyField(const Field& f, const Value& v, Build& b, std::string& why) {
    switch (f.kind) {
        case Kind::integer:
            if (!inRange(v.integer, f.range, why))
                return false;
            break;
        case Kind::real:
            if (!(v.real >= double(f.range.low) && v.real <= double(f.range.high))) {
                why = "out of range (" + rangeText(f.range) + ")";
                return false;
            }
            break;
        case Kind::list:
            for (int64_t item : v.list) {
                if (!inRange(item, f.range, why))
                    return false;
            }
            break;
        default:
            break;
    }
    (std::string_view(f.name) == "description" ? b.descriptionGiven : b.changed) = true;
    return f.apply(v, b, why);
}

std::string sizeText(unsigned kb) {
    return kb >= 1024 && kb % 1024 == 0 ? std::to_string(kb / 1024) + " MB" : std::to_string(kb) + " KB";
}

// "80286 at 8 MHz, 528 KB, 1 MB extended, 2 MB expanded-memory board".
std::string machineFacts(const vpc::MachineConfig& c) {
    char clock[32];
    std::snprintf(clock, sizeof clock, "%g", c.clockMHz);
    std::string text = std::string(vpc::processorName(c.cpu)) + " at " + clock + " MHz, " + sizeText(c.ramK);
    if (c.biosK != c.ramK)
        text += " (the firmware counts " + sizeText(c.biosK) + ")";
    if (c.extendedK != 0)
        text += ", " + sizeText(c.extendedK) + " extended";
    if (c.emsPages != 0)
        text += ", " + sizeText(unsigned(c.emsPages) * 16) + " expanded-memory board";
    return text;
}

const Field* findField(std::string_view name) {
    for (const Field& f : kFields) {
        if (name == f.name)
            return &f;
    }
    return nullptr;
}

const char* kindName(Kind kind) {
    switch (kind) {
        case Kind::integer:
            return "an integer";
        case Kind::real:
            return "a number";
        case Kind::boolean:
            return "true or false";
        case Kind::choice:
            return "a string";
        case Kind::cpu:
            return "a string or an integer";
        case Kind::list:
            return "an array of integers";
    }
    return "?";
}

bool valueFromToml(const toml::node& node, Kind kind, Value& value, std::string& why) {
    value.kind = kind;
    bool ok = false;
    switch (kind) {
        case Kind::integer:
            if (const auto* i = node.as_integer()) {
                value.integer = i->get();
                ok = true;
            }
            break;
        case Kind::real:
            if (const auto* d = node.as_floating_point()) {
                value.real = d->get();
                ok = true;
            } else if (const auto* i = node.as_integer()) {
                value.real = static_cast<double>(i->get());
                ok = true;
            }
            break;
        case Kind::boolean:
            if (const auto* b = node.as_boolean()) {
                value.boolean = b->get();
                ok = true;
            }
            break;
        case Kind::choice:
            if (const auto* s = node.as_string()) {
                value.text = s->get();
                ok = true;
            }
            break;
        case Kind::cpu:
            if (const auto* s = node.as_string()) {
                value.text = s->get();
                ok = true;
            } else if (const auto* i = node.as_integer()) {
                value.text = std::to_string(i->get());
                ok = true;
            }
            break;
        case Kind::list:
            if (const auto* a = node.as_array()) {
                ok = true;
                for (const toml::node& element : *a) {
                    const auto* i = element.as_integer();
                    if (!i) {
                        ok = false;
                        break;
                    }
                    value.list.push_back(i->get());
                }
            }
            break;
    }
    if (!ok)
        why = std::string("wrong type: expected ") + kindName(kind);
    return ok;
}

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return text;
}

bool integerFromText(std::string_view text, int64_t& value) {
    uint64_t v = 0;
    if (!parseNumber(trimmed(text), 1u << 30, v))
        return false;
    value = static_cast<int64_t>(v);
    return true;
}

bool valueFromText(std::string_view text, Kind kind, Value& value, std::string& why) {
    value.kind = kind;
    text = trimmed(text);
    switch (kind) {
        case Kind::integer:
            if (integerFromText(text, value.integer))
                return true;
            why = std::string("'").append(text) +
                  (!text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos
                       ? "' is too large"
                       : "' is not a number (decimal, or hex with 0x or h)");
            return false;
        case Kind::real: {
            const char* end = text.data() + text.size();
            const auto [ptr, ec] = std::from_chars(text.data(), end, value.real);
            if (!text.empty() && ec == std::errc() && ptr == end && std::isfinite(value.real))
                return true;
            why = std::string("'").append(text).append("' is not a number");
            return false;
        }
        case Kind::boolean:
            if (text == "true" || text == "yes" || text == "on" || text == "1") {
                value.boolean = true;
                return true;
            }
            if (text == "false" || text == "no" || text == "off" || text == "0") {
                value.boolean = false;
                return true;
            }
            why = std::string("'").append(text).append("' is not true or false");
            return false;
        case Kind::choice:
        case Kind::cpu:
            if (text.size() >= 2 && text.front() == '"' && text.back() == '"') {
                text = text.substr(1, text.size() - 2);
            }
            value.text = std::string(text);
            return true;
        case Kind::list: {
            if (!text.empty() && text.front() == '[') {
                if (text.back() != ']') {
                    why = std::string("'").append(text).append("' has no closing ]");
                    return false;
                }
                text = trimmed(text.substr(1, text.size() - 2));
            }
            while (!text.empty()) {
                const size_t comma = text.find(',');
                const std::string_view item = trimmed(text.substr(0, comma));
                int64_t v = 0;
                if (!integerFromText(item, v)) {
                    why = "'" + std::string(item) + "' is not a number (write a list as 1,2 or [1, 2])";
                    return false;
                }
                value.list.push_back(v);
                if (comma == std::string_view::npos)
                    break;
                text = text.substr(comma + 1);
            }
            return true;
        }
    }
    return false;
}

// Checks that only make sense once every field is known.
bool finish(Build& b, std::string& error) {
    vpc::MachineConfig& c = b.config;
    if (!b.biosKGiven)
        c.biosK = c.ramK;
    if (!b.firmwareGiven)
        c.atFirmware = atClassCpu(c.cpu);
    if (!b.moveHighGiven)
        c.moveHighBase = vpc::has32AddressLines(c.cpu);
    // A preset's model byte stands while it names the firmware's class.
    if (!b.modelByteGiven && c.modelByte != 0 && vpc::atClassModel(c.modelByte) != c.atFirmware)
        c.modelByte = 0;
    if (c.extendedK > 0 && !atClassCpu(c.cpu)) {
        error = "extended_kb: " + std::to_string(c.extendedK) +
                " KB, but only an 80286 or later reaches memory above 1 MB";
        return false;
    }
    if (c.extendedK > 15360 && !vpc::has32AddressLines(c.cpu)) {
        error = "extended_kb: " + std::to_string(c.extendedK) +
                " KB, but the 80286's 24 address lines end at 16 MB (15360 KB above 1 MB); use cpu 80386 or "
                "80486";
        return false;
    }
    if (c.emsReservedPages != 0 && c.emsReservedPages >= c.emsPages) {
        error = "ems_reserved_pages: must be below ems_pages";
        return false;
    }
    if (c.emsReportsZeroPages && c.emsPages == 0) {
        error = "ems_zero_pages: needs an expanded-memory manager (ems_pages above 0)";
        return false;
    }
    if (c.emsOsHandle && c.emsPages == 0) {
        error = "ems_os_handle: needs an expanded-memory manager (ems_pages above 0)";
        return false;
    }
    uint32_t held = c.emsOsHandle ? c.emsOsHandlePages : 0;
    for (uint16_t pages : c.emsForeignHandles)
        held += pages;
    if (held > c.emsPages) {
        error = "ems_foreign_handles, ems_os_handle_pages: the handles hold " + std::to_string(held) +
                " pages, more than ems_pages (" + std::to_string(c.emsPages) + ")";
        return false;
    }
    if (!b.boardGiven)
        c.board = defaultBoard(c);
    std::string why;
    if (!physicalBanks(c.board, c, c.memoryBanks, why)) {
        error = shownText("board: " + why);
        return false;
    }
    // The program image is 64 KB at the load segment; it must lie in RAM that responds.
    const uint32_t imageStart = static_cast<uint32_t>(c.loadSegment) * 16;
    const uint32_t imageEnd = imageStart + 0xFFFF;
    if (imageEnd > static_cast<uint32_t>(c.ramK) * 1024) {
        error = "load_segment: the 64 KB program image at " + hex(c.loadSegment) + " does not fit in the " +
                std::to_string(c.ramK) + " KB of ram_kb";
        return false;
    }
    // The resident program's 2 KB, where there is one, must be RAM and must not share the image's.
    bool resident = c.residentUnderneath;
    for (const vpc::VectorOwner owner : c.vectorOwners)
        resident = resident || owner != vpc::VectorOwner::bios;
    const uint32_t residentStart = static_cast<uint32_t>(c.residentSegment) << 4;
    const uint32_t residentEnd = residentStart + vpc::kResidentBytes;
    if (resident && residentEnd > static_cast<uint32_t>(c.ramK) * 1024) {
        error = "resident_segment: the resident program at " + hex(c.residentSegment) +
                " does not fit in the " + std::to_string(c.ramK) + " KB of ram_kb";
        return false;
    }
    if (resident && residentStart < imageEnd && imageStart < residentEnd) {
        error = "resident_segment: the resident program at " + hex(c.residentSegment) +
                " overlaps the program image at load_segment " + hex(c.loadSegment);
        return false;
    }
    // DOS loads the program above itself and the drivers and programs already resident.
    struct Occupant {
        bool present;
        uint32_t start, bytes;
        const char* what;
    };
    const Occupant occupants[] = {
        {true, vpc::kDosStart, vpc::kDosBytes, "DOS"},
        {c.emsPages > 0 || c.emsReportsZeroPages, static_cast<uint32_t>(vpc::kManagerSegment) << 4,
         vpc::kManagerBytes, "the expanded-memory manager"},
        {c.residentUnderneath, static_cast<uint32_t>(vpc::kUnderneathSegment) << 4, vpc::kResidentBytes,
         "the resident program underneath (resident_underneath)"},
    };
    for (const Occupant& o : occupants) {
        if (o.present && o.start < imageEnd && imageStart < o.start + o.bytes) {
            error = "load_segment: the program image at " + hex(c.loadSegment) + " overlaps " + o.what +
                    " at " + hex(o.start >> 4);
            return false;
        }
    }
    for (uint16_t block : c.silentBlocks) {
        if (block == imageStart >> 16 || block == (imageEnd - 1) >> 16) {
            error = "silent_blocks: block " + hex(static_cast<int64_t>(block) << 12) +
                    " holds the program image at load_segment " + hex(c.loadSegment);
            return false;
        }
        if (block == residentStart >> 16 || block == (residentEnd - 1) >> 16) {
            error = "resident_segment: the resident program at " + hex(c.residentSegment) +
                    " lies in silent block " + hex(static_cast<int64_t>(block) << 12);
            return false;
        }
    }
    return true;
}

bool applySets(const std::vector<std::string>& sets, Build& b, std::string& error) {
    for (const std::string& set : sets) {
        const size_t equals = set.find('=');
        if (equals == std::string::npos) {
            error = shownText("--set " + set + ": expected FIELD=VALUE");
            return false;
        }
        const std::string name(trimmed(std::string_view(set).substr(0, equals)));
        const Field* field = findField(name);
        if (!field) {
            error = shownText("--set " + set + ": unknown field '" + name + "'" +
                              (name == "base" ? " (base is for profile files; use --machine)" : ""));
            return false;
        }
        Value value;
        std::string why;
        if (!valueFromText(std::string_view(set).substr(equals + 1), field->kind, value, why) ||
            !applyField(*field, value, b, why)) {
            if (why.size() > 10 && why.compare(why.size() - 10, 10, " too large") == 0)
                why += " (" + rangeText(field->range) + ")";
            error = shownText("--set " + name + ": " + why);
            return false;
        }
    }
    return true;
}

bool buildFrom(Build& b, const std::vector<std::string>& sets, vpc::MachineConfig& config,
               std::string& error) {
    if (!applySets(sets, b, error))
        return false;
    std::string why;
    if (!finish(b, why)) {
        error = "machine " + b.config.name + ": " + why;
        return false;
    }
    if (b.changed && !b.descriptionGiven)
        b.config.description = machineFacts(b.config);
    config = b.config;
    return true;
}

// The TOML library's reason in the words of this program's other messages;
// the library's own words after it for what is not one of these.
std::string tomlReason(std::string_view said) {
    auto has = [&](const char* part) { return said.find(part) != std::string_view::npos; };
    if (has("redefin") || has("already")) {
        // The library quotes the field: 'ram_kb'.
        const size_t open = said.rfind('\''), close = open == std::string_view::npos || open == 0
                                                          ? std::string_view::npos
                                                          : said.rfind('\'', open - 1);
        if (close != std::string_view::npos)
            return "the field " + std::string(said.substr(close + 1, open - close - 1)) + " is given twice";
        return "a field is given twice";
    }
    if (has("table header"))
        return "a [section] header is not closed (a profile needs no sections)";
    if (has("parsing string") || has("unterminated") || has("string"))
        return "a quoted string is not closed on its line";
    if (has("expected '='") || has("bare key") || has("expected key"))
        return "expected a line of the form field = value";
    if (has("integer") || has("expected digit") || has("floating") || has("boolean") ||
        has("expected value") || has("value"))
        return "a value must be a number, true or false, or a quoted string";
    return "not a line this profile format takes (" + std::string(said) + ")";
}

bool applyProfile(std::string_view text, std::string_view sourceName, Build& b, std::string& error) {
    const std::string where = "profile " + std::string(sourceName);
    toml::table table;
    try {
        table = toml::parse(text, std::string(sourceName));
    } catch (const toml::parse_error& e) {
        error = shownText(where + ", line " + std::to_string(e.source().begin.line) + ", column " +
                          std::to_string(e.source().begin.column) + ": " + tomlReason(e.description()));
        return false;
    }
    b.config = *vpc::findPreset("at");
    if (const toml::node* base = table.get("base")) {
        const auto* name = base->as_string();
        if (!name) {
            error = where + ": base: wrong type: expected a string";
            return false;
        }
        const vpc::MachineConfig* preset = vpc::findPreset(name->get());
        if (!preset) {
            error = shownText(where + ": base: no preset named '" + name->get() + "'");
            return false;
        }
        b.config = *preset;
    }
    b.boardGiven = presetBoardStands(b.config);
    b.config.name = std::string(sourceName);
    for (const auto& [key, node] : table) {
        const std::string_view name = key.str();
        if (name == "base")
            continue;
        const Field* field = findField(name);
        if (!field) {
            error = shownText(where + ": unknown field '" + std::string(name) + "'");
            return false;
        }
        Value value;
        std::string why;
        if (!valueFromToml(node, field->kind, value, why) || !applyField(*field, value, b, why)) {
            error = shownText(where + ": " + std::string(name) + ": " + why);
            return false;
        }
    }
    return true;
}

}  // namespace

bool buildMachineFromProfile(std::string_view profileText, std::string_view sourceName,
                             const std::vector<std::string>& sets, vpc::MachineConfig& config,
                             std::string& error) {
    Build b;
    if (!applyProfile(profileText, sourceName, b, error))
        return false;
    return buildFrom(b, sets, config, error);
}

bool buildMachine(std::string_view machine, const std::vector<std::string>& sets, vpc::MachineConfig& config,
                  std::string& error) {
    if (const vpc::MachineConfig* preset = vpc::findPreset(machine)) {
        Build b;
        b.config = *preset;
        // A preset's own values stand until a --set changes what they follow from.
        b.biosKGiven = preset->biosK != preset->ramK;
        b.firmwareGiven = preset->atFirmware != atClassCpu(preset->cpu);
        b.moveHighGiven = preset->moveHighBase != vpc::has32AddressLines(preset->cpu);
        b.modelByteGiven = false;
        b.boardGiven = presetBoardStands(*preset);
        return buildFrom(b, sets, config, error);
    }
    std::error_code ec;
    if (std::filesystem::is_directory(std::string(machine), ec)) {
        error = shownText("--machine " + std::string(machine) + ": is a folder, not a profile file");
        return false;
    }
    if (!std::filesystem::exists(std::string(machine), ec)) {
        error = shownText("--machine " + std::string(machine) +
                          ": no preset of that name (see --list-machines) and no profile file there");
        return false;
    }
    std::string text, why;
    if (!readInputFile(std::string(machine), text, why)) {
        error = shownText("--machine " + std::string(machine) + ": " + why);
        return false;
    }
    return buildMachineFromProfile(text, machine, sets, config, error);
}

const std::vector<std::string>& profileFieldSummary() {
    static const std::vector<std::string> lines = [] {
        std::vector<std::string> out;
        out.push_back("base                 a preset to start from (profile files only)");
        for (const Field& f : kFields) {
            std::string line = f.name;
            line.resize(21, ' ');
            if (f.kind == Kind::integer || f.kind == Kind::real || f.kind == Kind::list)
                line += (f.kind == Kind::list ? "each " : "") + rangeText(f.range) + ": ";
            out.push_back(line + f.help);
        }
        return out;
    }();
    return lines;
}

}  // namespace host
