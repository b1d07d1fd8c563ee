// The help screen and its pages.
#pragma once

void showHelp();
// The note that base memory cannot be tested, on the help frame's backdrop.
void showVectorWarning();
