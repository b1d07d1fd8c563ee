/* Console and screen primitives: every character shown and every key read
 * goes through the firmware video and keyboard services. */
#ifndef MEMSIFT_SCREEN_CONSOLE_H
#define MEMSIFT_SCREEN_CONSOLE_H

#include <stdarg.h>
#include "machine/portable.h"

uint16_t screenAttribute(void); /* high byte: attribute regions are blanked with */
uint16_t helpAttribute(void);

void setupScreen(void);
void restoreScreen(void);
void showCursor(void);
void hideCursor(void);
void clearLowerScreen(uint16_t attributeWord);
void clearHelpWindow(void);
void drawHelpFrame(void);
void putChar(uint8_t character);
void putString(const char* text);
void printAt(uint16_t row, uint16_t column, const char* text);
uint16_t screenPrintf(const char* format, ...) MEMSIFT_PRINTF(1, 2);
uint16_t screenVprintf(const char* format, va_list values);
void waitForKey(void);
int16_t askContinue(void);

/* Back to the load-time state (screenAttribute 0700h, no saved video state). */
void resetConsole(void);

#endif
