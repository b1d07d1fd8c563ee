/* The menu screen, its option status lines and the menu key reader. */
#ifndef MEMSIFT_SCREEN_MENU_SCREEN_H
#define MEMSIFT_SCREEN_MENU_SCREEN_H

#include "machine/portable.h"

#include "state/program_state.h"

/* 0 F1, 1-9 digits, 10 Esc, 11 C, 12 E, 13 P, 14 Q, 15 S, 16 B. */
typedef uint16_t MenuKey;
enum {
    menuKeyHelp = 0,
    menuKeyEsc = 10,
    menuKeyChips = 11,
    menuKeyEcho = 12,
    menuKeyParity = 13,
    menuKeyQuit = 14,
    menuKeySound = 15,
    menuKeyBoard = 16,
    menuKeyMarch = 17
};

/* What readMenuKey makes of one key press: a MenuKey, or noMenuKey for a
 * key it beeps at and ignores. */
enum { noMenuKey = -1 };
int16_t menuKeyFor(uint8_t scanCode, uint8_t character);

/* Whether the menu draws the entry of MenuKey 1-9 for a machine with
 * that much expanded and extended memory (9 never has an entry). */
bool testEntryShown(MenuKey key, uint16_t expandedMemoryK, uint16_t extendedMemoryK);

void drawMenu(const ProgramState* state);
void drawStatusLines(const ProgramState* state);
MenuKey readMenuKey(void);

#endif
