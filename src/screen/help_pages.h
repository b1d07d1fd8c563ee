/* The help screen and its pages. */
#ifndef MEMSIFT_SCREEN_HELP_PAGES_H
#define MEMSIFT_SCREEN_HELP_PAGES_H

#include "machine/portable.h"

#include "screen/menu_screen.h"

void showHelp(const ProgramState* state);
void showBaseMemoryHelp(const ProgramState* state);
void showExpandedMemoryHelp(const ProgramState* state);
void showExtendedMemoryHelp(const ProgramState* state);
/* The note that base memory cannot be tested, on the help frame's backdrop. */
void showVectorWarning(void);

typedef enum HelpPage {
    helpAdditional,
    helpRepeatCount,
    helpBaseMemory,
    helpExpandedMemory,
    helpExtendedMemory,
    helpIntroBaseExpanded,
    helpIntroBaseExtended,
    helpIntroAll,
    helpIntroExpandedExtended,
    helpChipSize,
    helpEcho,
    helpParity,
    helpQuitOnError,
    helpSound,
    helpBoard,
    helpMarch
} HelpPage;

/* The pages a help-screen key opens, in the order shown. Returns how many
 * (at most 4); 0 when the key has no page on this machine and is beeped at.
 * Esc is not a page key: the caller leaves on it before asking. */
uint16_t helpPagesFor(MenuKey key, uint16_t expandedMemoryK, uint16_t extendedMemoryK, HelpPage pages[4]);

#endif
