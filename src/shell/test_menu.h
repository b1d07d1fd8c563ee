// The test menu loop and the program's end.
#pragma once

void runTestMenu();
[[noreturn]] void finishProgram();
[[noreturn]] void rebootMachine();
void enableNmi();
