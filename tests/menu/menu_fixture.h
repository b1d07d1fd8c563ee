// A fresh virtual PC running one piece of the program, driven by keys.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "machine_run.h"
#include "vpc/virtual_pc.h"

namespace menutest {

// Keys as typed: plain characters, and {F1} {Shift+F1} {Ctrl+F1} {Alt+F1}
// {F2} {Esc} {Enter} {Bs} {Up} {Kp5} for the keys that have names.
std::vector<vpc::ScriptKey> keys(std::string_view script);

using Outcome = testsupport::RunOutcome;

// Sets the screen up, fills MachineProfile as the survey would for the
// preset, runs prepare (to change settings and profile), then body; the
// default body is the menu loop and the normal end.
Outcome runProgram(const char* preset, std::string_view script, const std::function<void()>& prepare = {},
                   void (*body)() = nullptr);

// An 80 by 25 text screen written from positions and texts.
struct TextScreen {
    TextScreen();
    void put(int row, int column, std::string_view text);
    std::string rows[25];
};

// The help frame with its title, as drawn over rows 12-24.
void putHelpFrame(TextScreen& screen);

}  // namespace menutest

// Compares rows first..last of the outcome's screen with the expected text.
#define EXPECT_ROWS(outcome, expected, first, last)  \
    for (int row_ = (first); row_ <= (last); ++row_) \
    EXPECT_EQ((outcome).row(row_), (expected).rows[row_]) << "row " << row_
