#include "shell/settings.h"

namespace {
constexpr Settings kLoadTimeSettings = {1, 0, 0xFFFF, 0xFFFF, 0xFFFF, 0, 0};
}

Settings settings = kLoadTimeSettings;
uint16_t baseMemoryTested = 0;
uint16_t menuNeedsRedraw = 0xFFFF;

void resetSettings() {
    settings = kLoadTimeSettings;
    baseMemoryTested = 0;
    menuNeedsRedraw = 0xFFFF;
}
