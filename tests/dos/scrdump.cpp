// SCRDUMP.COM: writes the active text page (4000 bytes, character and
// attribute) to the file named on its command line, in the same form as
// KEYFEED's dump, so a test can read what the program left on the display.
#include <stdint.h>

namespace {

uint8_t peek(uint16_t segment, uint16_t offset) {
    uint8_t value;
    asm volatile("movw %1, %%fs\n\tmovb %%fs:(%2), %0" : "=q"(value) : "r"(segment), "b"(offset) : "memory");
    return value;
}

char name[128];
char rows[4000];

}  // namespace

extern "C" int tool_main() {
    uint16_t psp;
    asm volatile("movw %%cs, %0" : "=r"(psp));
    uint8_t length = peek(psp, 0x80);
    int n = 0;
    for (uint8_t i = 0; i < length && n < 126; ++i) {
        char c = char(peek(psp, uint16_t(0x81 + i)));
        if (c == ' ' || c == '\t' || c == '\r') {
            if (n)
                break;
            continue;
        }
        name[n++] = c;
    }
    name[n] = 0;
    uint16_t mode;
    asm volatile("pushw %%bp\n\tint $0x10\n\tpopw %%bp"
                 : "=a"(mode)
                 : "a"(uint16_t(0x0F00))
                 : "bx", "cx", "dx", "cc");
    const uint16_t video = (mode & 0xFF) == 7 ? 0xB000 : 0xB800;
    // The active page's start, as the firmware keeps it at 0040:004Eh.
    const uint16_t start = uint16_t(peek(0x40, 0x4E) | (peek(0x40, 0x4F) << 8));
    int k = 0;
    for (; k < 4000; ++k)
        rows[k] = char(peek(video, uint16_t(start + k)));
    uint16_t handle, ax;
    asm volatile("int $0x21"
                 : "=a"(handle)
                 : "a"(uint16_t(0x3C00)), "c"(uint16_t(0)), "d"(name)
                 : "cc", "memory");
    asm volatile("int $0x21"
                 : "=a"(ax)
                 : "a"(uint16_t(0x4000)), "b"(handle), "c"(uint16_t(k)), "d"(rows)
                 : "cc", "memory");
    asm volatile("int $0x21" : "=a"(ax) : "a"(uint16_t(0x3E00)), "b"(handle) : "cc", "memory");
    return 0;
}
