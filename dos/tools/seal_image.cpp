// Writes the image check words into a linked MEMSIFT.COM, and the layout
// the virtual PC's stand-in image copies.
//   seal_image COM CHECK_START CHECK_END TABLE LAYOUT_HEADER [NAME=OFFSET...]
// (offsets in hex, as linked at 100h). Each NAME=OFFSET becomes
// MEMSIFT_COM_NAME in the header (the link's BSS_END, which the stand-in
// image takes).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "machine/image_check.h"

namespace {

int fail(const std::string& why) {
    std::fprintf(stderr, "seal_image: %s\n", why.c_str());
    return 1;
}

bool parseHex(const char* text, uint32_t& value) {
    char* end = nullptr;
    const unsigned long v = std::strtoul(text, &end, 16);
    if (end == text || *end != 0 || v > 0xFFFF)
        return false;
    value = uint32_t(v);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 6)
        return fail("usage: seal_image COM CHECK_START CHECK_END TABLE LAYOUT_HEADER [NAME=OFFSET...]");
    uint32_t start = 0, end = 0, table = 0;
    if (!parseHex(argv[2], start) || !parseHex(argv[3], end) || !parseHex(argv[4], table))
        return fail("offsets must be hexadecimal 16-bit numbers");
    if (start < 0x100 || end < start || (start | end | table) & 1 || table < end)
        return fail("the checked range must be word-aligned, at or above 100h, with the table after it");
    std::ifstream in(argv[1], std::ios::binary);
    std::vector<uint8_t> com((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!in.eof() && in.fail())
        return fail(std::string("cannot read ") + argv[1]);
    const uint16_t words = uint16_t((end - start) / 2);
    const uint16_t blocks = imageCheckBlocks(words);
    const uint32_t tableEnd = table + uint32_t(blocks) * kImageCheckWords * 2;
    if (tableEnd - 0x100 > com.size())
        return fail("the file has no room for the check words (the linker script reserves them)");
    // File offsets are the linked ones less the 100h of the prefix.
    imageCheckWrite(com.data() + (start - 0x100), end - start, com.data() + (table - 0x100));
    std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(com.data()), std::streamsize(com.size()));
    if (!out.flush())
        return fail(std::string("cannot write ") + argv[1]);

    std::ostringstream header;
    header << "// Made by the build from MEMSIFT.COM's link; the stand-in image copies it.\n"
           << "#pragma once\n"
           << "#define MEMSIFT_COM_CHECK_START 0x" << std::hex << start << "\n"
           << "#define MEMSIFT_COM_CHECK_END 0x" << end << "\n"
           << "#define MEMSIFT_COM_CHECK_TABLE 0x" << table << "\n";
    for (int i = 6; i < argc; ++i) {
        const std::string pair = argv[i];
        const size_t equals = pair.find('=');
        uint32_t offset = 0;
        if (equals == std::string::npos || equals == 0 || !parseHex(pair.c_str() + equals + 1, offset))
            return fail("expected NAME=OFFSET, not " + pair);
        header << "#define MEMSIFT_COM_" << pair.substr(0, equals) << " 0x" << offset << "\n";
    }
    std::string text = header.str(), old;
    if (std::ifstream existing(argv[5]); existing) {
        std::stringstream s;
        s << existing.rdbuf();
        old = s.str();
    }
    if (old != text) {
        std::ofstream h(argv[5], std::ios::trunc);
        h << text;
        if (!h.flush())
            return fail(std::string("cannot write ") + argv[5]);
    }
    std::printf("MEMSIFT.COM: %u words checked in %u blocks, from offset %X\n", unsigned(words),
                unsigned(blocks), unsigned(start));
    return 0;
}
