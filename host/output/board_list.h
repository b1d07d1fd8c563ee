// The table of known boards that --list-boards prints, from the program's
// own layout data, so that the table and the reports never disagree.
#pragma once

#include <string>
#include <vector>

std::vector<std::string> boardListLines();
