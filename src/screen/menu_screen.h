// The menu screen, its option status lines and the menu key reader.
#pragma once

#include <stdint.h>

// 0 F1, 1-9 digits, 10 Esc, 11 C, 12 E, 13 P, 14 Q, 15 S.
typedef uint16_t MenuKey;

void drawMenu();
void drawStatusLines();
MenuKey readMenuKey();
