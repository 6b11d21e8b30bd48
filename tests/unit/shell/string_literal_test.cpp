#include <gtest/gtest.h>

#include "velko/shell/string_literal.hpp"

using velko::shell::js_string_literal;
using velko::shell::LiteralPlace;

TEST(StringLiteral, EscapesWhatWouldEndOrHideTheString) {
    struct Case {
        const char* name;
        std::string text;
        std::string script;
        std::string html;
    };
    const Case cases[] = {
        {"plain url", "https://velko.example/app/kestrel?standalone=1&sv=1.0.0.2",
         "\"https://velko.example/app/kestrel?standalone=1&sv=1.0.0.2\"",
         "\"https://velko.example/app/kestrel?standalone=1&sv=1.0.0.2\""},
        {"empty", "", "\"\"", "\"\""},
        {"quote and backslash", "a\"b\\c", "\"a\\\"b\\\\c\"", "\"a\\\"b\\\\c\""},
        {"apostrophe stays", "it's", "\"it's\"", "\"it's\""},
        {"line breaks and tab", "a\tb\rc\nd", "\"a\\tb\\rc\\nd\"", "\"a\\tb\\rc\\nd\""},
        {"nul", std::string("a\0b", 3), "\"a\\0b\"", "\"a\\0b\""},
        {"nul before a digit",
         std::string("a\0"
                     "1",
                     3),
         "\"a\\u{0}1\"", "\"a\\u{0}1\""},
        {"other controls", "\x01\x1f\x7f", "\"\\u{1}\\u{1f}\\u{7f}\"", "\"\\u{1}\\u{1f}\\u{7f}\""},
        {"c1 control", "\xc2\x85", "\"\\u{85}\"", "\"\\u{85}\""},
        {"line and paragraph separators",
         "a\xe2\x80\xa8"
         "b\xe2\x80\xa9",
         "\"a\\u{2028}b\\u{2029}\"", "\"a\\u{2028}b\\u{2029}\""},
        {"direction override", "\xe2\x80\xae", "\"\\u{202e}\"", "\"\\u{202e}\""},
        {"script end tag", "x</script><script>alert(1)</script>", "\"x</script><script>alert(1)</script>\"",
         "\"x\\u{3c}/script>\\u{3c}script>alert(1)\\u{3c}/script>\""},
        {"comment opener", "<!--", "\"<!--\"", "\"\\u{3c}!--\""},
        {"persian and emoji stay", "کسترل 📡", "\"کسترل 📡\"", "\"کسترل 📡\""},
        {"invalid bytes",
         "a\xff"
         "b",
         "\"a\xef\xbf\xbd"
         "b\"",
         "\"a\xef\xbf\xbd"
         "b\""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(js_string_literal(c.text), c.script) << c.name;
        EXPECT_EQ(js_string_literal(c.text, LiteralPlace::HtmlScriptElement), c.html) << c.name;
    }
}
