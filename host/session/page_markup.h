// The report page's markup, built through one small writer: every text and
// every attribute value goes in escaped, so nothing a run wrote (a command
// line, a crash reason, a report line) can open a tag. Only the page's own
// fixed markup (its doctype and style sheet) goes in as it stands.
#pragma once

#include <initializer_list>
#include <string>

namespace host {
namespace page {

inline std::string esc(const std::string& text) {
    std::string out;
    for (char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

class Markup {
public:
    struct Attr {
        const char* name;
        std::string value;
    };

    // <tag a="v" ...>
    Markup& open(const char* tag, std::initializer_list<Attr> attributes = {}) {
        start(tag, attributes);
        out_ += '>';
        return *this;
    }
    // <tag a="v" .../>
    Markup& empty(const char* tag, std::initializer_list<Attr> attributes) {
        start(tag, attributes);
        out_ += "/>";
        return *this;
    }
    Markup& close(const char* tag) {
        out_ += "</";
        out_ += tag;
        out_ += '>';
        return *this;
    }
    Markup& text(const std::string& text) {
        out_ += esc(text);
        return *this;
    }
    // <tag ...>text</tag>
    Markup& element(const char* tag, std::initializer_list<Attr> attributes, const std::string& text) {
        return open(tag, attributes).text(text).close(tag);
    }
    Markup& line() {
        out_ += '\n';
        return *this;
    }
    Markup& append(const Markup& piece) {
        out_ += piece.out_;
        return *this;
    }
    // The page's own fixed markup, never a run's text.
    Markup& fixed(const char* markup) {
        out_ += markup;
        return *this;
    }
    const std::string& str() const { return out_; }

private:
    void start(const char* tag, std::initializer_list<Attr> attributes) {
        out_ += '<';
        out_ += tag;
        for (const Attr& a : attributes) {
            out_ += ' ';
            out_ += a.name;
            out_ += "=\"";
            out_ += esc(a.value);
            out_ += '"';
        }
    }
    std::string out_;
};

}  // namespace page
}  // namespace host
