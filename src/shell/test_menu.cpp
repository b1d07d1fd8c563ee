#include "shell/test_menu.h"

#include "machine/characters.h"
#include "machine/machine.h"
#include "machine/system_ports.h"
#include "screen/console.h"
#include "screen/help_pages.h"
#include "state/board_layouts.h"
#include "state/machine_profile.h"
#include "state/settings.h"

namespace {

constexpr uint8_t charBackspace = 0x08;
constexpr uint8_t charEnter = 0x0D;

// Port 70h bit 7 gates the NMI on AT-class boards; the PC/XT mask
// register at A0h passes it only with bit 7 set.

// Firmware reset flag at 0040:0072. 1000h (not the warm-start 1234h) makes
// the firmware run its full power-on start with its memory test.
constexpr uint16_t biosDataSegment = 0x0040;
constexpr uint16_t resetFlagOffset = 0x0072;
constexpr uint16_t coldStartFlag = 0x1000;

constexpr uint16_t maxDigits = 5;

// Test keys 2-8 and the memory kinds each one tests.
constexpr TestMask testMasks[] = {maskBase,
                                  maskExpanded,
                                  maskExtended,
                                  maskBase | maskExpanded,
                                  maskBase | maskExtended,
                                  maskBase | maskExpanded | maskExtended,
                                  maskExpanded | maskExtended};

void drawMenuScreen(ProgramState& state) {
    clearLowerScreen(screenAttribute());
    printAt(12, 35, "Test Menu");
    printAt(14, 0, "F1  Help");
    drawMenu(state);
    state.run.menuNeedsRedraw = 0;
}

}  // namespace

MenuChoice menuChoiceFor(MenuKey key, uint16_t expandedMemoryK, uint16_t extendedMemoryK,
                         uint16_t baseTested) {
    switch (key) {
        case menuKeyHelp:
            return {MenuAction::help, 0};
        case menuKeyEsc:
            return {baseTested != 0 ? MenuAction::reboot : MenuAction::leave, 0};
        case menuKeyChips:
            return {MenuAction::nextChipSize, 0};
        case menuKeyBoard:
            return {MenuAction::nextBoard, 0};
        case menuKeyEcho:
            return {MenuAction::nextEchoPort, 0};
        case menuKeyParity:
            return {MenuAction::toggleParity, 0};
        case menuKeyQuit:
            return {MenuAction::toggleQuit, 0};
        case menuKeySound:
            return {MenuAction::toggleSound, 0};
        case 1:
            return {MenuAction::editRepeatCount, 0};
        default:
            break;
    }
    if (key >= 2 && key <= 8 && testEntryShown(key, expandedMemoryK, extendedMemoryK)) {
        return {MenuAction::runTest, testMasks[key - 2]};
    }
    return {MenuAction::refuse, 0};
}

uint16_t nextChipSize(uint16_t chipSizeK) {
    switch (chipSizeK) {
        case 0:
            return 16;
        case 16:
            return 64;
        case 64:
            return 256;
        case 256:
            return 1024;
        default:
            return 0;
    }
}

uint16_t nextBoardChoice(uint16_t boardChoice) {
    return boardChoice >= kBoardChoiceCount ? 0 : uint16_t(boardChoice + 1);
}

uint16_t nextEchoPort(uint16_t echoPort) {
    return echoPort >= 4 ? 0 : static_cast<uint16_t>(echoPort + 1);
}

uint16_t toggledFlag(uint16_t flag) {
    return flag != 0 ? 0 : 1;
}

EntryStep repeatEntryStep(RepeatEntry entry, uint8_t character) {
    switch (character) {
        case charEnter:
            return {entry, entry.digitCount != 0 ? EntryAction::commit : EntryAction::keep};
        case machine::kCharEsc:
            return {entry, EntryAction::keep};
        case charBackspace:
            if (entry.digitCount == 0)
                return {entry, EntryAction::none};
            --entry.digitCount;
            entry.value = static_cast<uint16_t>(entry.value / 10);
            return {entry, EntryAction::erase};
        default:
            break;
    }
    if (character >= '0' && character <= '9' && entry.digitCount < maxDigits) {
        const uint32_t value = entry.value * 10u + static_cast<uint32_t>(character - '0');
        if (value <= 0xFFFFu) {
            entry.value = static_cast<uint16_t>(value);
            ++entry.digitCount;
            return {entry, EntryAction::showDigit};
        }
    }
    return {entry, EntryAction::bell};
}

void enableNmi(ProgramState& state) {
    if (state.settings.parityChecking == 0)
        return;
    const bool at = state.machine.atHardware != 0;
    // A latch left set would raise the NMI the moment the mask is lifted, and
    // the firmware would halt: whatever set it has been reported already.
    if (machine::readCheckLatches(at) != 0)
        machine::clearCheckLatches(at);
    machine::unmaskNmi(at);
}

void editRepeatCount(ProgramState& state) {
    clearLowerScreen(screenAttribute());
    screenPrintf("The repeat count is currently set to %u\n\n",
                 static_cast<unsigned>(state.settings.repeatCount));
    screenPrintf("Enter new value  (0 = continuous): ");
    RepeatEntry entry{0, 0};
    for (;;) {
        showCursor();
        const uint8_t character = machine::biosReadKey().character;
        hideCursor();
        const EntryStep step = repeatEntryStep(entry, character);
        entry = step.entry;
        switch (step.action) {
            case EntryAction::none:
                break;
            case EntryAction::showDigit:
                putChar(character);
                break;
            case EntryAction::erase:
                putChar(charBackspace);
                putChar(' ');
                putChar(charBackspace);
                break;
            case EntryAction::bell:
                putChar(machine::kCharBell);
                break;
            case EntryAction::commit:
                state.settings.repeatCount = entry.value;
                return;
            case EntryAction::keep:
                return;
        }
    }
}

void runTestMenu(ProgramState& state) {
    for (;;) {
        if (state.settings.echoPort != 0)
            state.settings.echoUnit = static_cast<uint16_t>((state.settings.echoPort - 1) & 1);
        drawStatusLines(state);
        if (state.run.baseMemoryTested != 0)
            state.run.expandedMemoryK = 0;
        if (state.run.menuNeedsRedraw != 0)
            drawMenuScreen(state);
        printAt(24, 28, "Your choice: ");

        MenuChoice choice;
        for (;;) {
            choice = menuChoiceFor(readMenuKey(), state.run.expandedMemoryK, state.machine.extendedMemoryK,
                                   state.run.baseMemoryTested);
            if (choice.action != MenuAction::refuse)
                break;
            putChar(machine::kCharBell);
        }

        switch (choice.action) {
            case MenuAction::refuse:
                break;
            case MenuAction::help:
                showHelp(state);
                state.run.menuNeedsRedraw = 1;
                break;
            case MenuAction::editRepeatCount:
                editRepeatCount(state);
                state.run.menuNeedsRedraw = 1;
                break;
            case MenuAction::runTest:
                runTestCycle(state, choice.mask);
                break;
            case MenuAction::leave:
                clearLowerScreen(screenAttribute());
                return;
            case MenuAction::reboot:
                rebootMachine();
            case MenuAction::nextChipSize:
                // With a board chosen, C gives the chip sizes back as they were.
                if (state.settings.boardChoice != 0)
                    state.settings.boardChoice = 0;
                else
                    state.settings.chipSizeK = nextChipSize(state.settings.chipSizeK);
                break;
            case MenuAction::nextBoard:
                state.settings.boardChoice = nextBoardChoice(state.settings.boardChoice);
                state.run.boardWasShown = 1;
                break;
            case MenuAction::nextEchoPort:
                state.settings.echoPort = nextEchoPort(state.settings.echoPort);
                break;
            case MenuAction::toggleParity:
                // Give the NMI back while the flag still says it is masked.
                enableNmi(state);
                state.settings.parityChecking = toggledFlag(state.settings.parityChecking);
                break;
            case MenuAction::toggleQuit:
                state.settings.quitOnError = toggledFlag(state.settings.quitOnError);
                break;
            case MenuAction::toggleSound:
                state.settings.soundOnError = toggledFlag(state.settings.soundOnError);
                break;
        }
    }
}

void finishProgram(ProgramState& state) {
    printAt(22, 0, "");
    enableNmi(state);
    restoreScreen();
    machine::dosExit(0);
}

void rebootMachine() {
    machine::pokeWord(biosDataSegment, resetFlagOffset, coldStartFlag);
    machine::jumpToResetEntry();
}
