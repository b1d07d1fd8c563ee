// Console and screen primitives: every character shown and every key read
// goes through the firmware video and keyboard services.
#pragma once

#include <stdarg.h>
#include <stdint.h>

uint16_t screenAttribute();  // high byte: attribute regions are blanked with
uint16_t helpAttribute();

void setupScreen();
void restoreScreen();
void showCursor();
void hideCursor();
void clearLowerScreen(uint16_t attributeWord);
void clearHelpWindow();
void drawHelpFrame();
void putChar(uint8_t character);
void putString(const char* text);
void printAt(uint16_t row, uint16_t column, const char* text);
uint16_t screenPrintf(const char* format, ...);
uint16_t screenVprintf(const char* format, va_list values);
void waitForKey();
int16_t askContinue();

// Back to the load-time state (screenAttribute 0700h, no saved video state).
void resetConsole();
