// The whole report, on the screen and on the echo port, for every kind, with
// the texts written out from the rules for bank, ordinal and bit table.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

#include "machine/machine.h"
#include "program_access.h"
#include "report/report.h"
#include "report_fixture.h"
#include "shell/test_cycle.h"
#include "state/failure_record.h"
#include "state/machine_profile.h"
#include "state/settings.h"

using namespace report_test;

namespace {

const std::string S22(22, ' '), S33(33, ' '), S35(35, ' ');
const std::string T16 = "\nChip bank:        High     Low\nBit number:     76543210 76543210\n\n";
const std::string T8 = "\nBit number:     76543210\n\n";
const std::string PARITY = "\nThis error is directly related to the Parity chip in the above bank.\n";
const std::string OTHER = "\nThis error is indicative of a hardware failure other than a RAM chip.\n";
const std::string MANAGER =
    "\rExpanded Memory Manager software error.\n\nThis error may indicate a bad RAM chip in Base memory\n";

std::string rows(const std::string& found, const std::string& should, const std::string& marks) {
    return "Data is:        " + found + "\nData should be: " + should + "\nError(s):       " + marks + "\n";
}
std::string base(const char* address, const std::string& bank) {
    return std::string("\rBase memory read error at address ") + address + "\nThis address is in the " + bank;
}
std::string extended(const char* lead, const char* address, const char* bank) {
    return std::string("\rExtended memory ") + lead + " at address " + address + "\nThis address is in the " +
           bank + " bank of extended RAM.\n";
}

struct Case {
    const char* name;
    uint16_t kind, high, low, found, expected;
    uint16_t chipSizeK, busWidth;
    std::string text;
    // the failure note
    const char* memory;
    const char* address;  // nullptr: none printed
    int bank;             // -1: none named
    const char* bits;     // nullptr: no bit table
    const char* verdict;  // nullptr: none
};

const Case kCases[] = {
    // Base read errors: 16 KB banks of 16K chips below segment 1000h, else 64 or 256 KB.
    {"base_64k_bus8", 3, 0x5000, 0x1234, 0x12F4, 0x1234, 0, 8,
     base("51234", "6th 64k bank of base RAM.\n") + S22 + "(2nd 256k bank)\n" + T8 +
         rows("11110100", "00110100", "^^      "),
     "base", "51234", 6, "7,6", nullptr},
    {"base_64k_bus16", 3, 0x5000, 0x1234, 0x12F4, 0x1234, 64, 16,
     base("51234", "3rd 128k bank of base RAM.\n") + S22 + "(1st 512k bank)\n" + T16 +
         rows("00010010 11110100", "00010010 00110100", "         ^^      "),
     "base", "51234", 3, "Low:7,6", nullptr},
    {"base_16k_bus8_high_byte", 3, 0x0000, 0xC000, 0x34F4, 0x12F4, 16, 8,
     base("0C000", "4th 16k bank of base RAM.\n") + T8 + rows("00110100", "00010010", "  ^  ^^ "), "base",
     "0C000", 4, "5,2,1", nullptr},
    {"base_16k_bus16_high_byte", 3, 0x0000, 0xC000, 0x34F4, 0x12F4, 16, 16,
     base("0C000", "2nd 32k bank of base RAM.\n") + T16 +
         rows("00110100 11110100", "00010010 11110100", "  ^  ^^          "),
     "base", "0C000", 2, "High:5,2,1", nullptr},
    {"base_16k_second_64k", 3, 0x0800, 0xC000, 0xFFFF, 0xFF7F, 16, 8,
     base("14000", "6th 16k bank of base RAM.\n") + T8 + rows("11111111", "01111111", "^       "), "base",
     "14000", 6, "7", nullptr},
    {"base_16k_above_1000h", 3, 0x2000, 0x0000, 0x5634, 0x1234, 16, 8,
     base("20000", "3rd 64k bank of base RAM.\n") + S22 + "(1st 256k bank)\n" + T8 +
         rows("01010110", "00010010", " ^   ^  "),
     "base", "20000", 3, "6,2", nullptr},
    {"base_256k_bus8", 3, 0x9000, 0xFFFE, 0x0000, 0xFFFF, 256, 8,
     base("9FFFE", "3rd 256k bank of base RAM.\n") + S22 + "(1st 1024k bank)\n" + T8 +
         rows("00000000", "11111111", "^^^^^^^^"),
     "base", "9FFFE", 3, "7,6,5,4,3,2,1,0", nullptr},
    {"base_1024k_bus16", 3, 0x9000, 0xFFFE, 0x8001, 0x0001, 1024, 16,
     base("9FFFE", "2nd 512k bank of base RAM.\n") + S22 + "(1st 2048k bank)\n" + T16 +
         rows("10000000 00000001", "00000000 00000001", "^                "),
     "base", "9FFFE", 2, "High:7", nullptr},
    {"base_first_bank_bus8", 3, 0x0000, 0x1000, 0x0001, 0x0000, 64, 8,
     base("01000", "1st bank of base RAM.\n") + T8 + rows("00000001", "00000000", "       ^"), "base",
     "01000", 1, "0", nullptr},
    {"base_first_bank_bus16", 3, 0x1000, 0x0000, 0x0000, 0x8000, 64, 16,
     base("10000", "1st bank of base RAM.\n") + T16 +
         rows("00000000 00000000", "10000000 00000000", "^                "),
     "base", "10000", 1, "High:7", nullptr},
    {"base_address_zero", 3, 0x0000, 0x0000, 0x0100, 0x0000, 0, 16,
     base("00000", "1st bank of base RAM.\n") + T16 +
         rows("00000001 00000000", "00000000 00000000", "       ^         "),
     "base", "00000", 1, "High:0", nullptr},

    // Base parity errors: bank and verdict, no address, no table.
    {"base_parity", 5, 0x5000, 0x3FFE, 0, 0, 0, 8,
     "\rBase memory parity error in the 6th 64k bank of base RAM.\n" + S22 + "(2nd 256k bank)\n" + PARITY,
     "base", nullptr, 6, nullptr, "parity"},
    {"base_parity_first_bank", 5, 0x0400, 0x0000, 0, 0, 16, 16,
     "\rBase memory parity error in the 1st bank of base RAM.\n" + PARITY, "base", nullptr, 1, nullptr,
     "parity"},
    {"base_parity_256k_bus16", 5, 0x8000, 0xFFFE, 0, 0, 256, 16,
     "\rBase memory parity error in the 2nd 512k bank of base RAM.\n" + S22 + "(1st 2048k bank)\n" + PARITY,
     "base", nullptr, 2, nullptr, "parity"},

    // Expanded read errors: banks of 16 KB pages.
    {"expanded_64k_bus8", 2, 9, 0x4000, 0x00FF, 0x0000, 64, 8,
     "\rExpanded memory read error in the 3rd 64k bank of expanded RAM.\n" + S33 + "(1st 256k bank)\n" + T8 +
         rows("11111111", "00000000", "^^^^^^^^"),
     "expanded", nullptr, 3, "7,6,5,4,3,2,1,0", nullptr},
    {"expanded_64k_bus16", 2, 40, 0x0010, 0x1234, 0x1235, 64, 16,
     "\rExpanded memory read error in the 6th 128k bank of expanded RAM.\n" + S33 + "(2nd 512k bank)\n" +
         T16 + rows("00010010 00110100", "00010010 00110101", "                ^"),
     "expanded", nullptr, 6, "Low:0", nullptr},
    {"expanded_first_bank", 2, 3, 0x0000, 0x0100, 0x0000, 16, 8,
     "\rExpanded memory read error in the 1st bank of expanded RAM.\n" + T8 +
         rows("00000001", "00000000", "       ^"),
     "expanded", nullptr, 1, "0", nullptr},
    {"expanded_256k_bus16_both_bytes", 2, 100, 0x0000, 0xF00F, 0x0FF0, 256, 16,
     "\rExpanded memory read error in the 4th 512k bank of expanded RAM.\n" + S33 + "(1st 2048k bank)\n" +
         T16 + rows("11110000 00001111", "00001111 11110000", "^^^^^^^^ ^^^^^^^^"),
     "expanded", nullptr, 4, "High:7,6,5,4,3,2,1,0 Low:7,6,5,4,3,2,1,0", nullptr},
    {"expanded_bus8_low_byte_only", 2, 100, 0x0000, 0xF00F, 0x0FF0, 1024, 8,
     "\rExpanded memory read error in the 7th 256k bank of expanded RAM.\n" + S33 + "(2nd 1024k bank)\n" +
         T8 + rows("00001111", "11110000", "^^^^^^^^"),
     "expanded", nullptr, 7, "7,6,5,4,3,2,1,0", nullptr},
    {"ordinal_11th", 2, 40, 0, 0x0001, 0x0003, 0, 8,
     "\rExpanded memory read error in the 11th 64k bank of expanded RAM.\n" + S33 + "(3rd 256k bank)\n" + T8 +
         rows("00000001", "00000011", "      ^ "),
     "expanded", nullptr, 11, "1", nullptr},
    {"ordinal_21st", 2, 80, 0, 0x0001, 0x0003, 0, 8,
     "\rExpanded memory read error in the 21st 64k bank of expanded RAM.\n" + S33 + "(6th 256k bank)\n" + T8 +
         rows("00000001", "00000011", "      ^ "),
     "expanded", nullptr, 21, "1", nullptr},
    {"ordinal_22nd", 2, 84, 0, 0x0001, 0x0003, 0, 8,
     "\rExpanded memory read error in the 22nd 64k bank of expanded RAM.\n" + S33 + "(6th 256k bank)\n" + T8 +
         rows("00000001", "00000011", "      ^ "),
     "expanded", nullptr, 22, "1", nullptr},
    {"ordinal_111st", 2, 440, 0, 0x0001, 0x0003, 0, 8,
     "\rExpanded memory read error in the 111st 64k bank of expanded RAM.\n" + S33 + "(28th 256k bank)\n" +
         T8 + rows("00000001", "00000011", "      ^ "),
     "expanded", nullptr, 111, "1", nullptr},
    {"ordinal_112nd", 2, 444, 0, 0x0001, 0x0003, 0, 8,
     "\rExpanded memory read error in the 112nd 64k bank of expanded RAM.\n" + S33 + "(28th 256k bank)\n" +
         T8 + rows("00000001", "00000011", "      ^ "),
     "expanded", nullptr, 112, "1", nullptr},
    {"ordinal_113rd", 2, 448, 0, 0x0001, 0x0003, 0, 8,
     "\rExpanded memory read error in the 113rd 64k bank of expanded RAM.\n" + S33 + "(29th 256k bank)\n" +
         T8 + rows("00000001", "00000011", "      ^ "),
     "expanded", nullptr, 113, "1", nullptr},

    // Expanded parity errors: the second line two columns further right.
    {"expanded_parity", 4, 40, 0, 0, 0, 1024, 8,
     "\rExpanded memory parity error in the 3rd 256k bank of expanded RAM.\n" + S35 + "(1st 1024k bank)\n" +
         PARITY + "This error may also indicate a bad RAM chip in Base memory\n",
     "expanded", nullptr, 3, nullptr, "parity"},
    {"expanded_parity_bus16", 4, 200, 0, 0, 0, 64, 16,
     "\rExpanded memory parity error in the 26th 128k bank of expanded RAM.\n" + S35 + "(7th 512k bank)\n" +
         PARITY + "This error may also indicate a bad RAM chip in Base memory\n",
     "expanded", nullptr, 26, nullptr, "parity"},
    {"expanded_parity_first_bank", 4, 1, 0, 0, 0, 0, 16,
     "\rExpanded memory parity error in the 1st bank of expanded RAM.\n" + PARITY +
         "This error may also indicate a bad RAM chip in Base memory\n",
     "expanded", nullptr, 1, nullptr, "parity"},

    // Extended memory: 512 KB banks, 2 MB with 1024K chips, counted from 1 MB; bus width plays no part.
    {"extended_512k", 1, 0x1A, 0x3000, 0x12F4, 0x1234, 0, 16,
     extended("read error", "1A3000", "2nd 512k") + T16 +
         rows("00010010 11110100", "00010010 00110100", "         ^^      "),
     "extended", "1A3000", 2, "Low:7,6", nullptr},
    {"extended_2048k_bus8", 1, 0x1A, 0x3000, 0x12F4, 0x1234, 1024, 8,
     extended("read error", "1A3000", "1st 2048k") + T8 + rows("11110100", "00110100", "^^      "),
     "extended", "1A3000", 1, "7,6", nullptr},
    {"extended_256k_chips", 1, 0x38, 0x0FFE, 0xFFFE, 0xFFFF, 256, 8,
     extended("read error", "380FFE", "6th 512k") + T8 + rows("11111110", "11111111", "       ^"), "extended",
     "380FFE", 6, "0", nullptr},
    {"extended_first_bank", 1, 0x10, 0x0000, 0x0001, 0x0000, 16, 16,
     extended("read error", "100000", "1st 512k") + T16 +
         rows("00000000 00000001", "00000000 00000000", "                ^"),
     "extended", "100000", 1, "Low:0", nullptr},
    {"extended_top_1024k", 1, 0xFF, 0xFFFE, 0x7FFF, 0xFFFF, 1024, 16,
     extended("read error", "FFFFFE", "8th 2048k") + T16 +
         rows("01111111 11111111", "11111111 11111111", "^                "),
     "extended", "FFFFFE", 8, "High:7", nullptr},
    {"move_parity", 0x0100, 0x10, 0x0000, 0, 0, 64, 16,
     extended("parity error", "100000", "1st 512k") + PARITY, "extended", "100000", 1, nullptr, "parity"},
    {"move_exception", 0x0200, 0x2F, 0x0000, 0, 0, 16, 8,
     extended("error exception", "2F0000", "4th 512k") + OTHER, "extended", "2F0000", 4, nullptr,
     "other-hardware"},
    {"move_gate_a20", 0x0300, 0x1F, 0xF000, 0, 0, 1024, 16,
     extended("Gate address 20 error", "1FF000", "1st 2048k") + OTHER, "extended", "1FF000", 1, nullptr,
     "other-hardware"},
    // A record no engine fills: the log still holds the address as printed.
    {"move_exception_wide_high", 0x0200, 0x1234, 0x5678, 0, 0, 0, 8,
     extended("error exception", "12345678", "581st 512k") + OTHER, "extended", "12345678", 581, nullptr,
     "other-hardware"},

    // The manager and the remaining statuses.
    {"manager_hardware", 0x8100, 0, 0, 0, 0, 0, 16, "\rExpanded Memory hardware error.\n" + OTHER, "expanded",
     nullptr, -1, nullptr, "other-hardware"},
    {"manager_software", 0x8000, 0, 0, 0, 0, 0, 16, MANAGER, "expanded", nullptr, -1, nullptr, "manager"},
    {"manager_undefined_function", 0x8400, 0, 0, 0, 0, 256, 8, MANAGER, "expanded", nullptr, -1, nullptr,
     "manager"},
    {"move_other_status", 0x0400, 0x20, 0, 0, 0, 0, 16, MANAGER, "extended", nullptr, -1, nullptr,
     "block-move"},
    {"no_room", 6, 0, 0, 0, 0, 0, 8, "\rInsufficient Base memory to perform test.", "base", nullptr, -1,
     nullptr, nullptr},
};

// A hex word in the trace, whether written as text or as a number.
std::optional<long> wordField(const vpc::TraceEvent& e, const char* name) {
    for (const auto& [key, value] : e.fields) {
        if (key != name)
            continue;
        if (auto i = std::get_if<int64_t>(&value))
            return *i;
        if (auto s = std::get_if<std::string>(&value))
            return std::strtol(s->c_str(), nullptr, 16);
        return std::nullopt;
    }
    return std::nullopt;
}

const Case* current = nullptr;

void report(uint16_t echoPort) {
    const Case& c = *current;
    programState()->settings.chipSizeK = c.chipSizeK;
    programState()->settings.echoPort = echoPort;
    programState()->settings.echoUnit = static_cast<uint16_t>((echoPort - 1) & 1);
    programState()->settings.soundOnError = 0;
    programState()->machine.busWidth = c.busWidth;
    programState()->failure = FailureRecord{c.kind, c.high, c.low, c.found, c.expected, 0};
    programState()->run.cycleNumber = 7;
    // As an engine leaves it: a progress line on row 14, the cursor after it.
    ::biosSetCursorPosition(0, 14, 0);
    for (const char* p = "Reading memory:  576k"; *p; ++p)
        ::biosTeletype(static_cast<uint8_t>(*p), 0, 0);
    reportFailure(programState());
}

void PrintTo(const Case& c, std::ostream* out) {
    *out << c.name;
}

class ReportText : public testing::TestWithParam<Case> {};

}  // namespace

TEST_P(ReportText, ScreenEchoAndNote) {
    const Case& c = GetParam();
    current = &c;
    RunOutput out = runOnMachine({"at", {0, 1, 2, 3}, "", {}}, [] { report(3); });
    ASSERT_EQ(out.result.how, vpc::RunEnd::exit) << out.result.reason;

    // Screen: the report from row 14 down, over the progress line.
    std::vector<std::string> lines;
    std::string body = c.text.substr(1);  // the leading carriage return
    for (size_t start = 0;;) {
        size_t end = body.find('\n', start);
        lines.push_back(body.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    ASSERT_LE(lines.size(), 11u);
    for (size_t row = 12; row < 25; ++row) {
        std::string want = row >= 14 && row - 14 < lines.size() ? lines[row - 14] : "";
        want.erase(want.find_last_not_of(' ') + 1);
        EXPECT_EQ(out.rows[row], want) << "row " << row;
    }

    // Echo: the same text with CR LF line ends and two more line ends; no other port gets anything.
    EXPECT_EQ(out.portFiles[2], withCrLf(c.text) + "\r\n\r\n");
    EXPECT_EQ(out.portFiles[0] + out.portFiles[1] + out.portFiles[3], "");

    // The machine-readable note agrees with what was printed.
    auto notes = eventsNamed(out, "failure");
    ASSERT_EQ(notes.size(), 1u);
    const vpc::TraceEvent& n = notes[0];
    EXPECT_EQ(fieldText(n, "kind"), std::to_string(c.kind));
    EXPECT_EQ(fieldText(n, "memory"), c.memory);
    EXPECT_EQ(fieldText(n, "address"), c.address ? c.address : "null");
    EXPECT_EQ(fieldText(n, "bank"), c.bank >= 0 ? std::to_string(c.bank) : "null");
    EXPECT_EQ(fieldText(n, "bits"), c.bits ? c.bits : "null");
    EXPECT_EQ(fieldText(n, "verdict"), c.verdict ? c.verdict : "null");
    EXPECT_EQ(fieldText(n, "cycle"), "7");
    if (c.bits) {
        EXPECT_EQ(wordField(n, "found"), std::optional<long>(c.found));
        EXPECT_EQ(wordField(n, "expected"), std::optional<long>(c.expected));
    } else {
        EXPECT_EQ(fieldText(n, "found"), "null");
        EXPECT_EQ(fieldText(n, "expected"), "null");
    }
}

INSTANTIATE_TEST_SUITE_P(EveryKind, ReportText, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& info) {
                             return std::string(info.param.name);
                         });

// Without an echo port nothing reaches any port, not even the closing line ends.
TEST(ReportEcho, NoEchoPortSendsNothing) {
    for (const Case& c : {kCases[0], kCases[std::size(kCases) - 1]}) {
        current = &c;
        RunOutput out = runOnMachine({"at", {0, 1, 2, 3}, "", {}}, [] { report(0); });
        ASSERT_EQ(out.result.how, vpc::RunEnd::exit) << out.result.reason;
        for (const std::string& file : out.portFiles)
            EXPECT_EQ(file, "") << c.name;
        EXPECT_EQ(eventsNamed(out, "echo").size(), 0u);
        EXPECT_EQ(out.rows[14].substr(0, 20), c.text.substr(1, 20));
    }
}

// The pieces the report's table relies on, alone.
TEST(ReportPieces, OrdinalsAndBitRows) {
    struct Ordinal {
        int16_t n;
        const char* text;
    } ordinals[] = {{1, "1st"},     {2, "2nd"},     {3, "3rd"},   {4, "4th"},   {11, "11th"},
                    {12, "12th"},   {13, "13th"},   {20, "20th"}, {21, "21st"}, {23, "23rd"},
                    {101, "101st"}, {112, "112nd"}, {0, "0th"},   {30, "30th"}, {1002, "1002nd"}};
    RunOutput out = runOnMachine({"at", {2}, "", {}}, [&] {
        programState()->settings.echoPort = 3;
        for (const Ordinal& o : ordinals) {
            printOrdinal(programState(), o.n);
            printAndEcho(programState(), " ");
        }
        printAndEcho(programState(), "\n");
        programState()->machine.busWidth = 16;
        printBitRow(programState(), 0xA501, bitRowDigits);
        printBitRow(programState(), 0xA501, bitRowMarks);
        programState()->machine.busWidth = 8;
        printBitRow(programState(), 0xA581, bitRowDigits);
        printBitRow(programState(), 0xA581, bitRowMarks);
        echoText(programState(), "");
    });
    std::string want;
    for (const Ordinal& o : ordinals)
        want += std::string(o.text) + " ";
    want += "\n10100101 00000001\n^ ^  ^ ^        ^\n10000001\n^      ^\n";
    EXPECT_EQ(out.portFiles[2], withCrLf(want));
}
