#include "host/output/screen_text.h"

#include <cstdio>

#include "host/output/cp437.h"

namespace host {

namespace {

constexpr int kColumns = 80;
constexpr int kRows = 25;

void appendJsonString(std::string& out, const std::string& text) {
    out += '"';
    for (char c : text) {
        const auto b = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (b < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", b);
            out += escaped;
        } else {
            out += c;
        }
    }
    out += '"';
}

struct ValueWriter {
    std::string& out;
    void operator()(vpc::TraceNull) const { out += "null"; }
    void operator()(bool b) const { out += b ? "true" : "false"; }
    void operator()(int64_t i) const { out += std::to_string(i); }
    void operator()(const std::string& s) const { appendJsonString(out, s); }
    void operator()(const std::vector<int64_t>& list) const {
        out += '[';
        for (size_t i = 0; i < list.size(); ++i) {
            if (i)
                out += ',';
            out += std::to_string(list[i]);
        }
        out += ']';
    }
};

}  // namespace

void appendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

std::string screenText(const vpc::Screen& screen) {
    std::string text;
    for (int row = 0; row < kRows; ++row) {
        const vpc::Cell* cells = &screen.cells[static_cast<size_t>(row * kColumns)];
        int end = kColumns;
        // 00h shows as a blank too; FFh does not count, it is a glyph of its own (no-break space).
        while (end > 0 && cp437Glyph(cells[end - 1].character) == U' ')
            --end;
        for (int column = 0; column < end; ++column)
            appendUtf8(text, cp437Glyph(cells[column].character));
        text += '\n';
    }
    return text;
}

std::string traceLine(const vpc::TraceEvent& event) {
    std::string line = "{\"tick\":" + std::to_string(event.tick) + ",\"event\":";
    appendJsonString(line, event.event);
    for (const auto& [name, value] : event.fields) {
        line += ',';
        appendJsonString(line, name);
        line += ':';
        std::visit(ValueWriter{line}, value);
    }
    line += '}';
    return line;
}

}  // namespace host
