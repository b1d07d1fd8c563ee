// One failure report as MEMSIFT echoes it, read back into the facts a run
// on the virtual PC takes from the program's own notes. The echo carries
// only the report's text, so each line is read by the program's wording and
// checked against its bank rules and its own bit table and chips line; a
// report that does not read exactly so is damaged, never guessed at.
#pragma once

#include <string>
#include <vector>

#include "host/session/session_record.h"

namespace host {

// The first line of a report, as the program begins every report it echoes.
bool reportFirstLine(const std::string& line);

struct EchoReport {
    enum class Read { failure, message, damaged };
    Read read = Read::damaged;
    SessionFailure failure;  // when read as a failure; cycle and times are not known (-1)
    std::string message;     // a program message that is no memory failure
    std::string problem;     // why a report is damaged: the line that does not read
    int busWidth = 0;        // 8 or 16 when the report has a bit table
    int chipK = 0;           // the chip size its banks prove: 16, 256, 1024; 0 when they do not tell
};

// lines: the report's lines without the empty ones, trailing blanks cut.
// board: for a report that names no board, the choice to read its chips by
// (1 + index into kBoardChoices), 0 none. chipK and width: the chip size and
// bus the echo has shown so far (0 not shown), for the size of a first
// bank, which its report does not print.
EchoReport readEchoReport(const std::vector<std::string>& lines, int board, int chipK, int width = 0);

}  // namespace host
