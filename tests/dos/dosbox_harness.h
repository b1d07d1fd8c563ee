// Runs MEMSIFT.COM under DOSBox with keys and machine settings, and returns
// the text screen the program left.
#pragma once

#include <string>
#include <vector>

struct DosMachine {
    int memsizeMB = 16;
    bool xms = true;
    bool ems = true;
};

struct DosRun {
    bool finished = false;            // a screen was captured before the time-out
    std::vector<std::string> screen;  // 25 rows, UTF-8, trailing blanks removed
    std::string error;
};

// words: the command tail; keys: BIOS key words handed out by INT 16h, after
// which the screen is captured. With no keys the program runs until it exits
// and the screen is captured at the DOS prompt.
DosRun runUnderDosbox(const std::string& words, const std::vector<unsigned>& keys, const DosMachine& machine,
                      int timeoutSeconds = 60);

// The same words and keys through the virtual PC's batch mode, for comparison.
std::vector<std::string> runOnVirtualPc(const std::vector<std::string>& arguments);
