#include "host/output/board_list.h"

#include <cstdio>

#include "host/output/text_format.h"
#include "state/board_layouts.h"

namespace {

std::string simmSizes(uint8_t layout) {
    std::string sizes;
    for (uint16_t i = 0; i < kBoardChoiceCount; ++i) {
        const BoardChoice& choice = kBoardChoices[i];
        if (choice.layout != layout)
            continue;
        const std::string word = choice.word;
        sizes += (sizes.empty() ? "" : ", ") + word.substr(word.find(':') + 1);
    }
    return sizes;
}

}  // namespace

std::vector<std::string> boardListLines() {
    std::vector<std::string> lines{
        "Program word (B and a code, any case), the board, and its banks as its documents number them:", ""};
    for (uint8_t i = 0; i < kBoardLayoutCount; ++i) {
        const BoardLayout& layout = kBoardLayouts[i];
        if (layout.kind != boardChips) {
            lines.push_back(
                host::formatted("B%-12s %s", (std::string(layout.code) + ":size").c_str(), layout.name));
            lines.push_back(host::formatted("              %s; size %s",
                                            layout.kind == boardSimm30
                                                ? "banks of four SIMMs, one a byte lane"
                                                : "banks of one SIMM, 32 bits wide",
                                            simmSizes(i).c_str()));
            continue;
        }
        lines.push_back(host::formatted("B%-12s %s", layout.code, layout.name));
        for (uint8_t b = 0; b < layout.bankCount; ++b) {
            const BoardBank& bank = layout.banks[b];
            const unsigned long first = static_cast<unsigned long>(bank.startK) * 1024;
            const unsigned long last = first + static_cast<unsigned long>(bank.sizeK) * 1024 - 1;
            const std::string what =
                bank.onOption != 0 ? std::string("on the ") + layout.optionName : std::string(bank.chips);
            lines.push_back(host::formatted("              bank %u  %06lX-%06lX %4u KB  %u+%u bits  %s",
                                            unsigned(bank.number), first, last, unsigned(bank.sizeK),
                                            unsigned(bank.dataBits), unsigned(bank.parityChips),
                                            what.c_str()));
        }
    }
    return lines;
}
