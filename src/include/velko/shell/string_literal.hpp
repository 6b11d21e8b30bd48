// JavaScript string literals for values the shell writes into page scripts.
//
// Thread-safe: pure functions.
#pragma once

#include <string>
#include <string_view>

namespace velko::shell {

enum class LiteralPlace {
    // A script handed to the web view as a script: only the literal itself must hold.
    Script,
    // A script inside an HTML <script> element: in addition no "<" is written, so that neither
    // "</script>" nor "<!--" can end or change the element.
    HtmlScriptElement,
};

// The text as a double-quoted literal whose value is exactly the text. A backslash and a double
// quote get a backslash before them; tab, carriage return, line feed and NUL are \t, \r, \n and \0;
// other characters that are not printable (controls, format characters, the line and paragraph
// separators) are \u{...} in lower-case hexadecimal; everything else stays as it is. Bytes that are
// not UTF-8 stand for U+FFFD.
std::string js_string_literal(std::string_view text, LiteralPlace place = LiteralPlace::Script);

} // namespace velko::shell
