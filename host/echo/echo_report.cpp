// A report's lines against the program's wording, piece by piece as the
// program prints them: the first line, the bank text, the bit table, the
// board's diagnosis or the chips, the verdicts. Numbers are checked against
// the bank rules the program counts by, and the chips line against the
// chips the page would mark, so that a line a bad cable changed is caught
// where the rules can see it.
#include "host/echo/echo_report.h"

#include <algorithm>

#include "host/output/text_format.h"
#include "host/session/page_model.h"
#include "state/bank_geometry.h"
#include "state/board_layouts.h"
#include "vpc/machine_config.h"

namespace host {

namespace {

struct Unreadable {
    std::string why;
};

[[noreturn]] void unreadable(const std::string& why) {
    throw Unreadable{why};
}

bool startsWith(const std::string& text, const std::string& prefix) {
    return text.compare(0, prefix.size(), prefix) == 0;
}

std::string trimmedLeft(const std::string& text) {
    const size_t first = text.find_first_not_of(' ');
    return first == std::string::npos ? std::string() : text.substr(first);
}

class Lines {
public:
    explicit Lines(const std::vector<std::string>& lines) : lines_(&lines) {}
    bool done() const { return at_ >= lines_->size(); }
    const std::string& peek() const {
        static const std::string none;
        return done() ? none : (*lines_)[at_];
    }
    std::string next(const char* wanted) {
        if (done())
            unreadable(std::string("the report ends before ") + wanted);
        return (*lines_)[at_++];
    }
    // The next line, which must read exactly so.
    void expect(const std::string& line) {
        const std::string got = next(("\"" + line + "\"").c_str());
        if (got != line)
            unreadable("\"" + got + "\" where \"" + line + "\" belongs");
    }
    bool takeIf(const std::string& line) {
        if (done() || (*lines_)[at_] != line)
            return false;
        ++at_;
        return true;
    }

private:
    const std::vector<std::string>* lines_;
    size_t at_ = 0;
};

// Reads the decimal number at text[at], moving past it.
bool readNumber(const std::string& text, size_t& at, long long& value) {
    const size_t first = at;
    value = 0;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9' && at - first < 9)
        value = value * 10 + (text[at++] - '0');
    return at > first && (at >= text.size() || text[at] < '0' || text[at] > '9');
}

// "3rd" at text[at], with the suffix the program gives the number.
bool readOrdinal(const std::string& text, size_t& at, long long& value) {
    if (!readNumber(text, at, value) || value < 1)
        return false;
    const long long r = value >= 20 ? value % 10 : value;
    const char* suffix = r == 1 ? "st" : r == 2 ? "nd" : r == 3 ? "rd" : "th";
    if (text.compare(at, 2, suffix) != 0)
        return false;
    at += 2;
    return true;
}

bool readLiteral(const std::string& text, size_t& at, const std::string& literal) {
    if (text.compare(at, literal.size(), literal) != 0)
        return false;
    at += literal.size();
    return true;
}

bool readHex(const std::string& text, size_t digits, long long& value) {
    if (text.size() != digits)
        return false;
    value = 0;
    for (char c : text) {
        const int d = c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
        if (d < 0)
            return false;
        value = value * 16 + d;
    }
    return true;
}

// ---------------------------------------------------------------- banks

struct Bank {
    int number = -1;
    long long start = -1, bytes = 0;
    bool onOption = false;
    int board = 0;         // the choice the text names, 1 + index; 0 none
    int chipK = 0;         // the chip size its size proves, 0 when it does not
    int width = 0;         // the bus width its size proves, 0 when it does not
    bool generic = false;  // counted by chip size, not a board's own bank
};

int choiceOfLayout(size_t layout, unsigned simmK) {
    for (int c = 0; c < kBoardChoiceCount; ++c) {
        if (kBoardChoices[c].layout == layout && kBoardChoices[c].simmK == simmK)
            return c + 1;
    }
    return 0;
}

// "bank N of the BOARD" and its line in parentheses: a chosen board's bank.
// linear: the address the report gives, -1 when it gives none.
Bank boardBank(Lines& lines, const std::string& rest, long long linear) {
    size_t at = 0;
    long long n = 0;
    if (!readLiteral(rest, at, "bank ") || !readNumber(rest, at, n) || !readLiteral(rest, at, " of the"))
        unreadable("\"" + rest + "\" is no bank of a board");
    std::string name = rest.substr(at);
    if (name.empty())
        name = trimmedLeft(lines.next("the memory option's name"));
    else if (name[0] == ' ')
        name = name.substr(1);
    else
        unreadable("\"" + rest + "\" is no bank of a board");
    const std::string detail = trimmedLeft(lines.next("the bank's chips"));
    Bank bank;
    bank.number = int(n);
    const BoardBank* row = nullptr;
    for (size_t i = 0; i < kBoardLayoutCount && bank.board == 0; ++i) {
        const BoardLayout& layout = kBoardLayouts[i];
        if (layout.kind == boardChips) {
            for (uint8_t b = 0; b < layout.bankCount; ++b) {
                const BoardBank& r = layout.banks[b];
                if (r.number != n)
                    continue;
                const bool matches = r.onOption ? layout.optionName && name == layout.optionName &&
                                                      detail == formatted("(its %u KB bank, beside the %s).",
                                                                          unsigned(r.sizeK), layout.name)
                                                : name == layout.name && r.chips &&
                                                      detail == std::string("(") + r.chips + ").";
                if (matches) {
                    bank.board = choiceOfLayout(i, 0);
                    row = &r;
                    break;
                }
            }
            continue;
        }
        if (name != layout.name)
            continue;
        for (int c = 0; c < kBoardChoiceCount; ++c) {
            const BoardChoice& choice = kBoardChoices[c];
            if (choice.layout != i)
                continue;
            const std::string text =
                layout.kind == boardSimm30
                    ? formatted("(four %u KB SIMMs, %lu KB a bank).", unsigned(choice.simmK),
                                static_cast<unsigned long>(simmBankK(&choice)))
                    : formatted("(one %u KB SIMM a bank).", unsigned(choice.simmK));
            if (detail == text) {
                bank.board = c + 1;
                break;
            }
        }
    }
    if (bank.board == 0)
        unreadable("\"bank " + std::to_string(n) + " of the " + name + "\" " + detail +
                   " is no bank of a known board");
    const BoardChoice& choice = kBoardChoices[bank.board - 1];
    if (row) {
        bank.start = (long long)row->startK * 1024;
        bank.bytes = (long long)row->sizeK * 1024;
        bank.onOption = row->onOption != 0;
        bank.width = row->dataBits;
    } else {
        bank.bytes = (long long)simmBankK(&choice) * 1024;
        bank.start = n * bank.bytes;
    }
    if (linear >= 0) {
        BankSpan span;
        if (!boardBankOf(&choice, uint32_t(linear), &span) || span.number != n ||
            (span.onOption != 0) != bank.onOption)
            unreadable(formatted("address %llX is not in bank %lld of the %s", linear, n,
                                 kBoardLayouts[choice.layout].name));
    }
    return bank;
}

// "On a memory card: beyond the banks of the BOARD.": a board was chosen,
// and the address lies beyond its banks.
int offBoardNote(Lines& lines) {
    const std::string prefix = "On a memory card: beyond the banks of the ";
    if (!startsWith(lines.peek(), prefix))
        return 0;
    const std::string line = lines.next("the note");
    for (size_t i = 0; i < kBoardLayoutCount; ++i) {
        if (line == prefix + kBoardLayouts[i].name + ".") {
            for (int c = 0; c < kBoardChoiceCount; ++c) {
                if (kBoardChoices[c].layout == i)
                    return c + 1;
            }
        }
    }
    unreadable("\"" + line + "\" names no known board");
}

// The generic sizes of a byte-wide bank (64 or 256 KB, 16 KB for the first
// banks of 16K chips), doubled on a 16-bit bus.
void sizeFacts(long long sizeK, Bank& bank) {
    switch (sizeK) {
        case 16:
        case 32:
            bank.chipK = 16;
            break;
        case 256:
        case 512:
            bank.chipK = 256;
            break;
        case 64:
        case 128:
            break;
        default:
            unreadable(formatted("a bank of %lldk is none the program counts by", sizeK));
    }
    bank.width = sizeK == 16 || sizeK == 64 || sizeK == 256 ? 8 : 16;
}

// "(2nd 256k bank)": the bank four times as large that holds the first one.
void alternativeBank(Lines& lines, long long number, long long sizeK) {
    const std::string line = trimmedLeft(lines.next("the larger bank"));
    size_t at = 0;
    long long m = 0, size = 0;
    if (!readLiteral(line, at, "(") || !readOrdinal(line, at, m) || !readLiteral(line, at, " ") ||
        !readNumber(line, at, size) || !readLiteral(line, at, "k bank)") || at != line.size())
        unreadable("\"" + line + "\" is no larger bank");
    if (size != 4 * sizeK || m - 1 != (number - 1) / 4)
        unreadable("\"" + line + "\" does not hold the bank before it");
}

// The bank text of base memory: "the 3rd 128k bank of base RAM." and its
// larger bank, or a board's bank. linear: -1 for a parity report.
// A first bank, which its report names without its size: as large as the
// chip size and bus the echo has shown allow (0: not shown).
long long firstBankBytes(int chipK, int width) {
    return (long long)chipBankK(uint16_t(chipK == 0 ? 256 : chipK)) * 1024 * (width == 8 ? 1 : 2);
}

// "the 1st bank of MEMORY RAM." or "the 3rd 128k bank of MEMORY RAM." and
// its larger bank: a bank counted by chip size. Expanded memory has no
// 16 KB banks, and a 16 KB bank of base memory no larger one.
Bank chipSizeBank(Lines& lines, const std::string& rest, const std::string& memory, int chipK, int width) {
    Bank bank;
    bank.generic = true;
    size_t at = 0;
    long long n = 0, sizeK = 0;
    if (!readLiteral(rest, at, "the ") || !readOrdinal(rest, at, n))
        unreadable("\"" + rest + "\" names no bank");
    bank.number = int(n);
    const std::string tail = "bank of " + memory + " RAM.";
    if (n == 1 && rest.substr(at) == " " + tail) {
        // The first bank is named without its size: the largest it can be.
        bank.start = 0;
        bank.bytes = firstBankBytes(chipK, width);
        return bank;
    }
    if (!readLiteral(rest, at, " ") || !readNumber(rest, at, sizeK) || !readLiteral(rest, at, "k " + tail) ||
        at != rest.size() || n == 1 || (memory == "expanded" && (sizeK == 16 || sizeK == 32)))
        unreadable("\"" + rest + "\" names no bank of " + memory + " RAM");
    sizeFacts(sizeK, bank);
    bank.bytes = sizeK * 1024;
    bank.start = (n - 1) * bank.bytes;
    if (bank.chipK != 16)
        alternativeBank(lines, n, sizeK);
    return bank;
}

Bank baseBank(Lines& lines, const std::string& rest, long long linear, int chipK, int width) {
    if (!startsWith(rest, "the "))
        return boardBank(lines, rest, linear);
    Bank bank = chipSizeBank(lines, rest, "base", chipK, width);
    // Banks are counted from the segment, which lies at most 64 KB below the address.
    if (bank.number != 1 && linear >= 0 &&
        (linear < bank.start || linear >= bank.start + bank.bytes + 0x10000))
        unreadable(formatted("address %05llX is not in the %dth %lldk bank", linear, bank.number,
                             bank.bytes / 1024));
    bank.board = offBoardNote(lines);
    return bank;
}

Bank extendedBank(Lines& lines, long long linear) {
    const std::string line = lines.next("the bank");
    const std::string prefix = "This address is in ";
    if (!startsWith(line, prefix))
        unreadable("\"" + line + "\" names no bank");
    const std::string rest = line.substr(prefix.size());
    if (!startsWith(rest, "the "))
        return boardBank(lines, rest, linear);
    Bank bank;
    bank.generic = true;
    size_t at = 4;
    long long n = 0, sizeK = 0;
    if (!readOrdinal(rest, at, n) || !readLiteral(rest, at, " ") || !readNumber(rest, at, sizeK) ||
        !readLiteral(rest, at, "k bank of extended RAM.") || at != rest.size() ||
        (sizeK != 512 && sizeK != 2048))
        unreadable("\"" + rest + "\" names no bank of extended RAM");
    const BankSpan span = extendedBankByChips(uint16_t(sizeK == 2048 ? 1024 : 0), uint32_t(linear));
    if (span.number != n)
        unreadable(formatted("address %06llX is not in the bank \"%s\" names", linear, rest.c_str()));
    bank.number = int(n);
    bank.start = span.start;
    bank.bytes = span.bytes;
    bank.chipK = sizeK == 2048 ? 1024 : 0;
    bank.board = offBoardNote(lines);
    return bank;
}

Bank expandedBank(Lines& lines, const std::string& rest, int chipK, int width, int& boardNoted) {
    const Bank bank = chipSizeBank(lines, rest, "expanded", chipK, width);
    boardNoted = lines.takeIf("Expanded pages have no fixed place on the chosen board: banks by chip size.");
    return bank;
}

// ---------------------------------------------------------------- the bit table

struct Table {
    int width = 0;
    unsigned found = 0, expected = 0;
};

bool bitRow(const std::string& line, const std::string& label, int width, char set, char clear,
            unsigned& value) {
    if (!startsWith(line, label))
        return false;
    std::string row = line.substr(label.size());
    const size_t length = width == 16 ? 17 : 8;
    if (set == '^' && row.size() < length)
        row.append(length - row.size(), ' ');  // its trailing blanks were cut
    if (row.size() != length)
        return false;
    value = 0;
    for (size_t i = 0; i < row.size(); ++i) {
        if (width == 16 && i == 8) {
            if (row[i] != ' ')
                return false;
            continue;
        }
        if (row[i] != set && row[i] != clear)
            return false;
        value = value << 1 | (row[i] == set ? 1u : 0u);
    }
    return true;
}

Table bitTable(Lines& lines) {
    Table t;
    t.width = lines.takeIf("Chip bank:        High     Low") ? 16 : 8;
    lines.expect(t.width == 16 ? "Bit number:     76543210 76543210" : "Bit number:     76543210");
    unsigned marks = 0;
    const std::string found = lines.next("the data read"), expected = lines.next("the data expected"),
                      errors = lines.next("the error row");
    if (!bitRow(found, "Data is:        ", t.width, '1', '0', t.found))
        unreadable("\"" + found + "\" is no data row");
    if (!bitRow(expected, "Data should be: ", t.width, '1', '0', t.expected))
        unreadable("\"" + expected + "\" is no data row");
    if (!bitRow(errors, "Error(s):       ", t.width, '^', ' ', marks) || marks != (t.found ^ t.expected) ||
        marks == 0)
        unreadable("\"" + errors + "\" does not mark the bits that differ");
    return t;
}

// "High:7,3 Low:6", or "7,3" on the 8-bit bus, as the trace and the page name them.
std::string bitsText(unsigned difference, int width) {
    std::string text;
    for (int byte = width == 16 ? 1 : 0; byte >= 0; --byte) {
        const unsigned bits = (difference >> (8 * byte)) & 0xFF;
        if (bits == 0)
            continue;
        if (width == 16)
            text += std::string(text.empty() ? "" : " ") + (byte == 1 ? "High:" : "Low:");
        bool first = true;
        for (int bit = 7; bit >= 0; --bit) {
            if (bits & 1u << bit) {
                text += std::string(first ? "" : ",") + char('0' + bit);
                first = false;
            }
        }
    }
    return text;
}

// ---------------------------------------------------------------- what the report blames

// The fault of the board the report names in place of the chips.
bool boardDiagnosis(Lines& lines, SessionFailure& f) {
    const std::string& line = lines.peek();
    size_t at = 0;
    long long n = 0, again = 0;
    if (readLiteral(line, at, "Chip address line A") && readNumber(line, at, n) &&
        readLiteral(line, at, " is stuck: check the address multiplexer, not the chips.") &&
        at == line.size()) {
        f.diagnosis = "address-line";
    } else if (line == "The whole bank does not respond: check its /RAS and /CAS lines, not the chips.") {
        f.diagnosis = "dead-bank";
    } else if (at = 0; readLiteral(line, at, "Data line D") && readNumber(line, at, n) &&
                       readLiteral(line, at, " fails in more than one bank: check its buffer and the D") &&
                       readNumber(line, at, again) && readLiteral(line, at, " chips.") && at == line.size() &&
                       again == n && n < 32) {
        f.diagnosis = "data-line";
    } else if (line == "Words faded when left alone: the refresh has stopped (PC/XT: timer 1, DMA 0).") {
        f.diagnosis = "refresh";
    } else {
        return false;
    }
    if (f.diagnosis == "address-line" || f.diagnosis == "data-line")
        f.line = int(n);
    lines.next("the diagnosis");
    return true;
}

std::string withoutBlanks(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c != ' ')
            out += c;
    }
    return out;
}

// The chips line of a board's bank, with its lines after the first, read as
// the chips the page marks for the same failure: they must agree.
void chipsLine(Lines& lines, const SessionFailure& f, const vpc::MachineConfig& config) {
    const std::string first = lines.peek();
    if (!startsWith(first, "Chips to check: ") && !startsWith(first, "SIMM to check:  ") &&
        !startsWith(first, "SIMMs to check: "))
        unreadable("\"" + first + "\" where the chips to check belong");
    std::string text = lines.next("the chips");
    while (!lines.done() && startsWith(lines.peek(), "                "))
        text += lines.next("the chips");
    // What the report names: the chips before " of bank", or the SIMMs' lane ordinals.
    const page::Grid grid = page::gridFor(f, config);
    std::vector<std::string> failing, suspect;
    page::markedChips(grid, failing, suspect);
    std::vector<std::string> named;
    const std::string bare = withoutBlanks(text);
    if (startsWith(text, "Chips to check: ")) {
        std::string list = bare.substr(std::string("Chipstocheck:").size());
        if (startsWith(list, "x4chips"))
            list = list.substr(7);
        const size_t of = list.find("of");
        if (of == std::string::npos)
            unreadable("\"" + text + "\" names no bank");
        std::string chip;
        for (char c : list.substr(0, of) + ",") {
            if (c == ',') {
                named.push_back(chip);
                chip.clear();
            } else {
                chip += c;
            }
        }
        const std::string tail = list.substr(of);
        const bool option = f.bankOnOption;
        const std::string wanted =
            option ? formatted("ofthecard'sbank%d", f.bank) : formatted("ofbank%d.", f.bank);
        if (!startsWith(tail, wanted))
            unreadable("\"" + text + "\" names another bank");
    } else if (startsWith(bare, "SIMMtocheck:theSIMM(")) {
        named.push_back("SIMM");
    } else {
        static const char* const lanes[4] = {"1st", "2nd", "3rd", "4th"};
        for (int lane = 0; lane < 4; ++lane) {
            if (bare.find(std::string(lanes[lane]) + "SIMM") != std::string::npos ||
                bare.find(std::string(lanes[lane]) + "and") != std::string::npos)
                named.push_back(formatted("SIMM %d", lane + 1));
        }
    }
    std::sort(named.begin(), named.end());
    std::sort(failing.begin(), failing.end());
    failing.erase(std::unique(failing.begin(), failing.end()), failing.end());
    if (named != failing)
        unreadable("\"" + text + "\" names other chips than its address and bits give");
}

// A parity report's chip on a chosen board: "Parity chip:    ... of bank 2."
// A board's own bank always has it: a report without it lost its last line.
void parityChipLine(Lines& lines, const Bank& bank) {
    if (!startsWith(lines.peek(), "Parity chip:    ")) {
        if (bank.board != 0 && !bank.generic)
            unreadable("the parity chip of the board's bank did not come through");
        return;
    }
    const std::string line = lines.next("the parity chip");
    const BoardChoice* choice = chosenBoard(uint16_t(bank.board));
    if (!choice || line != formatted("Parity chip:    %s of bank %d.",
                                     kBoardLayouts[choice->layout].parityChip, bank.number))
        unreadable("\"" + line + "\" is not the parity chip of the bank named");
}

void fillBank(SessionFailure& f, const Bank& bank, int board) {
    f.bank = bank.number;
    f.bankStart = bank.start;
    f.bankBytes = bank.bytes;
    f.bankOnOption = bank.onOption;
    f.board = bank.board ? bank.board : board;
}

void fillTable(SessionFailure& f, const Table& t) {
    const unsigned difference = t.found ^ t.expected;
    f.bits = bitsText(difference, t.width);
    f.tableBits = int(difference);
    f.found = formatted(t.width == 16 ? "%04X" : "%02X", t.found);
    f.expected = formatted(t.width == 16 ? "%04X" : "%02X", t.expected);
}

// The machine the page would draw the failure on: the bus of its table.
vpc::MachineConfig busOf(int width) {
    vpc::MachineConfig config;
    config.cpu = width == 8 ? vpc::Cpu::i8088 : vpc::Cpu::i80286;
    return config;
}

const char* const kParityVerdict = "This error is directly related to the Parity chip in the above bank.";
const char* const kOtherVerdict = "This error is indicative of a hardware failure other than a RAM chip.";

// A read error of base or extended memory: its table, then the board's
// fault, the chips of a chosen board, or nothing more.
void readErrorRest(Lines& lines, SessionFailure& f, EchoReport& report, bool boardNamed) {
    const Table t = bitTable(lines);
    fillTable(f, t);
    report.busWidth = t.width;
    if (boardDiagnosis(lines, f))
        return;
    // A report on a board named in it ends with its chips: without them a
    // lost line could have been the board's fault that cleared them.
    const BoardChoice* choice = chosenBoard(uint16_t(f.board));
    if (!choice || (lines.done() && !boardNamed))
        return;
    if (t.width == 16) {
        chipsLine(lines, f, busOf(t.width));
        return;
    }
    // The 8-bit table does not say which byte of the word it shows: the
    // chips line does, where the two bytes lie on different chips.
    Lines again = lines;
    try {
        chipsLine(lines, f, busOf(t.width));
    } catch (const Unreadable&) {
        f.tableBits <<= 8;
        chipsLine(again, f, busOf(t.width));
        lines = again;
    }
}

// A report that names no board, read with the one --board gives: the bank
// its address lies in on that board, for the page's boxes and grids.
void onGivenBoard(SessionFailure& f, bool boardNamed) {
    BankSpan span;
    const BoardChoice* choice = chosenBoard(uint16_t(f.board));
    if (boardNamed || !choice || f.linear < 0 || f.memory == "expanded" ||
        !boardBankOf(choice, uint32_t(f.linear), &span))
        return;
    f.bank = span.number;
    f.bankStart = span.start;
    f.bankBytes = span.bytes;
    f.bankOnOption = span.onOption != 0;
}

void read(Lines& lines, int board, int chipK, int width, EchoReport& report) {
    SessionFailure& f = report.failure;
    const std::string first = lines.next("the first line");
    std::string rest;
    auto after = [&](const char* prefix) {
        if (!startsWith(first, prefix))
            return false;
        rest = first.substr(std::string(prefix).size());
        return true;
    };
    // digits: the fewest the program prints; an extended address above 16 MB has one more.
    auto address = [&](size_t digits) {
        long long value = 0;
        if (!readHex(rest, digits, value) && (digits != 6 || !readHex(rest, 7, value)))
            unreadable("\"" + first + "\" gives no address");
        f.address = rest;
        f.linear = value;
        return value;
    };
    report.read = EchoReport::Read::failure;
    if (first == "Insufficient Base memory to perform test.") {
        report.read = EchoReport::Read::message;
        report.message = first;
        return;
    }
    if (after("Base memory read error at address ")) {
        f.kind = 3;
        f.memory = "base";
        const long long linear = address(5);
        const std::string second = lines.next("the bank");
        const std::string prefix = "This address is in ";
        if (second.compare(0, prefix.size(), prefix) != 0)
            unreadable("\"" + second + "\" names no bank");
        const Bank bank = baseBank(lines, second.substr(prefix.size()), linear, chipK, width);
        fillBank(f, bank, board);
        report.chipK = bank.chipK;
        onGivenBoard(f, bank.board != 0);
        readErrorRest(lines, f, report, bank.board != 0 && !bank.generic);
        if (bank.width && bank.width != report.busWidth)
            unreadable("the bank's size and the bit table give two bus widths");
        return;
    }
    if (after("Base memory parity error in ")) {
        f.kind = 5;
        f.memory = "base";
        const Bank bank = baseBank(lines, rest, -1, chipK, width);
        fillBank(f, bank, board);
        report.chipK = bank.chipK;
        report.busWidth = bank.width;
        // An I/O channel check alone is told as other hardware.
        if (lines.takeIf(kOtherVerdict)) {
            f.verdict = "other-hardware";
            return;
        }
        lines.expect(kParityVerdict);
        f.verdict = "parity";
        parityChipLine(lines, bank);
        return;
    }
    static const struct {
        const char* prefix;
        int kind;
    } extendedKinds[] = {{"Extended memory read error at address ", 1},
                         {"Extended memory parity error at address ", 0x0100},
                         {"Extended memory error exception at address ", 0x0200},
                         {"Extended memory Gate address 20 error at address ", 0x0300}};
    for (const auto& k : extendedKinds) {
        if (!after(k.prefix))
            continue;
        f.kind = k.kind;
        f.memory = "extended";
        const long long linear = address(6);
        if (linear < 0x100000)
            unreadable("\"" + first + "\" gives an address below extended memory");
        const Bank bank = extendedBank(lines, linear);
        fillBank(f, bank, board);
        onGivenBoard(f, bank.board != 0);
        report.chipK = bank.chipK;
        if (k.kind == 1) {
            readErrorRest(lines, f, report, bank.board != 0 && !bank.generic);
            return;
        }
        if (k.kind == 0x0100) {
            lines.expect(kParityVerdict);
            f.verdict = "parity";
            parityChipLine(lines, bank);
        } else {
            lines.expect(kOtherVerdict);
            f.verdict = "other-hardware";
        }
        return;
    }
    if (after("Expanded memory read error in ") || after("Expanded memory parity error in ")) {
        const bool parity = startsWith(first, "Expanded memory parity");
        f.kind = parity ? 4 : 2;
        f.memory = "expanded";
        int noted = 0;
        const Bank bank = expandedBank(lines, rest, chipK, width, noted);
        fillBank(f, bank, board);
        f.board = noted ? board : 0;
        report.chipK = bank.chipK;
        report.busWidth = bank.width;
        if (!parity) {
            const Table t = bitTable(lines);
            fillTable(f, t);
            if (bank.width && bank.width != t.width)
                unreadable("the bank's size and the bit table give two bus widths");
            report.busWidth = t.width;
            return;
        }
        // A channel check alone is told as other hardware, a parity chip else.
        if (lines.takeIf(kOtherVerdict)) {
            f.verdict = "other-hardware";
            return;
        }
        lines.expect(kParityVerdict);
        lines.expect("This error may also indicate a bad RAM chip in Base memory");
        f.verdict = "parity";
        return;
    }
    if (first == "Expanded Memory hardware error.") {
        f.kind = 0x8100;
        f.memory = "expanded";
        lines.expect(kOtherVerdict);
        f.verdict = "other-hardware";
        return;
    }
    if (first == "Expanded Memory Manager software error.") {
        // The program's words are the manager's whoever failed: the block move's too.
        f.kind = 0;
        f.memory = "expanded or extended";
        lines.expect("This error may indicate a bad RAM chip in Base memory");
        f.verdict = "manager";
        return;
    }
    unreadable("\"" + first + "\" begins no report the program writes");
}

}  // namespace

bool reportFirstLine(const std::string& line) {
    for (const char* prefix :
         {"Base memory read error at address ", "Base memory parity error in ",
          "Extended memory read error at address ", "Extended memory parity error at address ",
          "Extended memory error exception at address ", "Extended memory Gate address 20 error at address ",
          "Expanded memory read error in the ", "Expanded memory parity error in the ",
          "Expanded Memory hardware error.", "Expanded Memory Manager software error.",
          "Insufficient Base memory to perform test."}) {
        if (startsWith(line, prefix))
            return true;
    }
    return false;
}

EchoReport readEchoReport(const std::vector<std::string>& lines, int board, int chipK, int width) {
    EchoReport report;
    Lines cursor(lines);
    try {
        read(cursor, board, chipK, width, report);
        if (!cursor.done())
            unreadable("\"" + cursor.peek() + "\" follows the report's end");
        report.failure.reportLines = lines;
        report.failure.busWidth = report.busWidth;
        report.failure.cycle = report.failure.lastCycle = -1;
    } catch (const Unreadable& u) {
        report = EchoReport{};
        report.problem = u.why;
    }
    return report;
}

}  // namespace host
