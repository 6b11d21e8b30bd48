#include "velko/shell/string_literal.hpp"

#include <cstdio>

#include "velko/platform/utf8.hpp"

namespace velko::shell {

using platform::append_utf8;
using platform::next_code_point;

namespace {

// Characters that a reader cannot see or that change how the text around them is read.
bool is_printable(char32_t c) {
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) return false; // C0, DEL, C1
    if (c == 0x00AD || c == 0x061C || c == 0x180E) return false;
    if (c >= 0x200B && c <= 0x200F) return false; // zero-width and direction marks
    if (c >= 0x2028 && c <= 0x202E) return false; // line and paragraph separators, embeddings
    if (c >= 0x2060 && c <= 0x206F) return false; // joiners, isolates, deprecated format characters
    if (c == 0xFEFF) return false;
    if (c >= 0xFFF9 && c <= 0xFFFB) return false;
    return true;
}

void append_code_escape(std::string& out, char32_t c) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "\\u{%x}", static_cast<unsigned>(c));
    out += buffer;
}

} // namespace

std::string js_string_literal(std::string_view text, LiteralPlace place) {
    std::string out;
    out.reserve(text.size() + 2);
    out.push_back('"');
    for (std::size_t pos = 0; pos < text.size();) {
        char32_t c = next_code_point(text, pos);
        switch (c) {
        case '"':
            out += "\\\"";
            continue;
        case '\\':
            out += "\\\\";
            continue;
        case '\t':
            out += "\\t";
            continue;
        case '\r':
            out += "\\r";
            continue;
        case '\n':
            out += "\\n";
            continue;
        case 0:
            // "\0" before a digit would read as a legacy octal escape (a syntax error in strict code).
            if (pos < text.size() && text[pos] >= '0' && text[pos] <= '9')
                append_code_escape(out, c);
            else
                out += "\\0";
            continue;
        default:
            break;
        }
        if (!is_printable(c) || (c == '<' && place == LiteralPlace::HtmlScriptElement))
            append_code_escape(out, c);
        else
            append_utf8(out, c);
    }
    out.push_back('"');
    return out;
}

} // namespace velko::shell
