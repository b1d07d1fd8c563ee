#include "host/input/number_text.h"

namespace host {

namespace {

int hexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

bool hasHexPrefix(std::string_view text) {
    return text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
}

bool hasHexSuffix(std::string_view text) {
    return !text.empty() && (text.back() == 'h' || text.back() == 'H');
}

}  // namespace

bool parseHexNumber(std::string_view text, uint64_t max, uint64_t& value) {
    if (hasHexPrefix(text)) {
        text.remove_prefix(2);
    } else if (hasHexSuffix(text)) {
        text.remove_suffix(1);
    }
    if (text.empty())
        return false;
    uint64_t v = 0;
    for (char c : text) {
        const int d = hexDigit(c);
        if (d < 0)
            return false;
        if (static_cast<uint64_t>(d) > max || v > (max - static_cast<uint64_t>(d)) / 16)
            return false;
        v = v * 16 + static_cast<uint64_t>(d);
    }
    value = v;
    return true;
}

bool parseDecimalNumber(std::string_view text, uint64_t max, uint64_t& value) {
    if (text.empty())
        return false;
    uint64_t v = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
        const auto d = static_cast<uint64_t>(c - '0');
        if (d > max || v > (max - d) / 10)
            return false;
        v = v * 10 + d;
    }
    value = v;
    return true;
}

bool parseNumber(std::string_view text, uint64_t max, uint64_t& value) {
    if (hasHexPrefix(text) || hasHexSuffix(text))
        return parseHexNumber(text, max, value);
    return parseDecimalNumber(text, max, value);
}

std::string shownText(std::string_view text) {
    std::string out;
    for (char c : text)
        out += (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) ? '?' : c;
    return out;
}

std::string hexText(int64_t value) {
    static const char kDigits[] = "0123456789ABCDEF";
    if (value < 0)
        return std::string(1, '-').append(hexText(-value));
    std::string out;
    do {
        out.insert(out.begin(), kDigits[value & 0xF]);
        value >>= 4;
    } while (value != 0);
    if (out.front() > '9')
        out.insert(out.begin(), '0');
    return out + "h";
}

}  // namespace host
