#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

#include "velko/platform/utf8.hpp"
#include "velko/shell/offline_page.hpp"

using namespace velko::shell;

namespace {

// The contents of every `tag` element of the page, in order, without the white space around them.
// The page is read by its elements, not by its layout, so that only what is filled in, and where, is
// held to.
std::vector<std::string> contents_of(std::string_view page, std::string_view tag) {
    std::vector<std::string> found;
    std::string open = "<" + std::string(tag);
    std::string close = "</" + std::string(tag) + ">";
    for (std::size_t at = page.find(open); at != std::string_view::npos; at = page.find(open, at + 1)) {
        std::size_t after = at + open.size();
        if (after >= page.size() || (page[after] != '>' && page[after] != ' ')) continue;
        std::size_t start = page.find('>', after);
        std::size_t end = page.find(close, start);
        if (start == std::string_view::npos || end == std::string_view::npos) break;
        std::string_view content = page.substr(start + 1, end - start - 1);
        // White space around an element's text is layout, not text.
        content.remove_prefix(std::min(content.find_first_not_of(" \t\n"), content.size()));
        content.remove_suffix(content.size() - (content.find_last_not_of(" \t\n") + 1));
        found.emplace_back(content);
    }
    return found;
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

struct Literal {
    std::string value;
    std::string_view written; // the literal as the page holds it, its quotes included
};

// The JavaScript string literal (double-quoted) at the start of `text` and its value as an engine
// reads it; none when it is no whole literal (a raw line break in it the engine would refuse).
std::optional<Literal> js_literal(std::string_view text) {
    if (text.empty() || text[0] != '"') return std::nullopt;
    std::string value;
    auto hex_run = [&](std::size_t& at, std::size_t digits) -> std::optional<char32_t> {
        char32_t code = 0;
        for (std::size_t i = 0; i < digits; ++i, ++at) {
            int digit = at < text.size() ? hex_value(text[at]) : -1;
            if (digit < 0) return std::nullopt;
            code = code * 16 + static_cast<char32_t>(digit);
        }
        return code;
    };
    for (std::size_t at = 1; at < text.size();) {
        char c = text[at];
        if (c == '"') {
            return Literal{std::move(value), text.substr(0, at + 1)};
        }
        if (c == '\n' || c == '\r') return std::nullopt;
        if (c != '\\') {
            value.push_back(c);
            ++at;
            continue;
        }
        if (++at >= text.size()) return std::nullopt;
        char e = text[at++];
        std::optional<char32_t> code;
        switch (e) {
        case 'n':
            code = U'\n';
            break;
        case 'r':
            code = U'\r';
            break;
        case 't':
            code = U'\t';
            break;
        case 'b':
            code = U'\b';
            break;
        case 'f':
            code = U'\f';
            break;
        case 'v':
            code = U'\v';
            break;
        case '0':
            if (at < text.size() && text[at] >= '0' && text[at] <= '9') return std::nullopt;
            code = U'\0';
            break;
        case 'x':
            code = hex_run(at, 2);
            break;
        case 'u':
            if (at < text.size() && text[at] == '{') {
                std::size_t end = text.find('}', at);
                if (end == std::string_view::npos || end == at + 1) return std::nullopt;
                ++at;
                code = hex_run(at, end - at);
                ++at;
            } else {
                code = hex_run(at, 4);
            }
            break;
        default:
            code = static_cast<unsigned char>(e); // \" \\ \' \/ and the like stand for themselves
        }
        // A surrogate half has no place in a UTF-8 value: the URL's own text never needs one.
        if (!code || *code > 0x10FFFF || (*code >= 0xD800 && *code <= 0xDFFF)) return std::nullopt;
        velko::platform::append_utf8(value, *code);
    }
    return std::nullopt;
}

// The start URL as the page's script holds it: the literal given to its variable U.
std::optional<Literal> retried_url(const std::string& script) {
    std::smatch match;
    if (!std::regex_search(script, match, std::regex(R"((?:var|let|const)\s+U\s*=\s*)"))) return std::nullopt;
    auto from = static_cast<std::size_t>(match.position(0) + match.length(0));
    return js_literal(std::string_view(script).substr(from));
}

bool contains(std::string_view text, std::string_view part) {
    return text.find(part) != std::string_view::npos;
}

} // namespace

TEST(OfflinePage, HtmlEscapeLeavesTheApostrophe) {
    EXPECT_EQ(html_escape("a&b<c>d\"e'f"), "a&amp;b&lt;c&gt;d&quot;e'f");
    // "&" goes first, so an inserted reference is not escaped twice or left half done.
    EXPECT_EQ(html_escape("&lt;"), "&amp;lt;");
}

TEST(OfflinePage, ErrorTextCarriesTheSignedStatus) {
    EXPECT_EQ(offline_error_text(6), "کدِ خطا · error 6");
    EXPECT_EQ(offline_error_text(-2147467259), "کدِ خطا · error -2147467259");
}

// Each value in each of its places, for titles and start URLs that try to break out of those places:
// the title in <title> and <h1>, the error text in <small>, the start URL in the one script, whose
// literal must give back exactly the URL and must hold no "<" that could end or change the element.
TEST(OfflinePage, EveryPlaceHoldsItsValueWhateverTheValue) {
    const struct {
        const char* name;
        std::string title;
        std::string start_url;
        int status;
        std::string title_text; // as written in <title> and <h1>
        std::string error_text; // as written in <small>
    } cases[] = {
        {"plain", "Kestrel", "https://velko.example/app/kestrel?standalone=1", 6, "Kestrel",
         "کدِ خطا · error 6"},
        {"persian title and a non-ASCII address", "ولکو · کسترل", "https://velko.example/بازی/📡?q=é",
         -2147467259, "ولکو · کسترل", "کدِ خطا · error -2147467259"},
        {"markup and quotes in the title", "K&<b>\"x\"</b>'", "https://velko.example/", 12,
         "K&amp;&lt;b&gt;&quot;x&quot;&lt;/b&gt;'", "کدِ خطا · error 12"},
        {"a title that ends its elements", "</title></h1><script>alert(1)</script>", "https://velko.example/",
         0, "&lt;/title&gt;&lt;/h1&gt;&lt;script&gt;alert(1)&lt;/script&gt;", "کدِ خطا · error 0"},
        {"markers as values stay as they are", "{{error}}{{start_url}}", "https://velko.example/{{title}}", 2,
         "{{error}}{{start_url}}", "کدِ خطا · error 2"},
        {"quotes and a backslash in the address", "K", "https://velko.example/?a=\"1\"&b='2'\\", 12, "K",
         "کدِ خطا · error 12"},
        {"an address that ends the script", "K",
         "https://velko.example/?x=</script><script>alert(1)</script>", 12, "K", "کدِ خطا · error 12"},
        {"comment opener and line breaks in the address", "K",
         "https://velko.example/?x=<!--\n\r\xe2\x80\xa8\xe2\x80\xa9", 12, "K", "کدِ خطا · error 12"},
        {"the tricky one", "K&<b>\"x\"</b>'{{error}}",
         "https://velko.example/app/kestrel?a=1&b=\"</script><!--\\\xe2\x80\xa8", 12,
         "K&amp;&lt;b&gt;&quot;x&quot;&lt;/b&gt;'{{error}}", "کدِ خطا · error 12"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string page = offline_page_html(c.title, c.start_url, c.status);
        EXPECT_EQ(contents_of(page, "title"), std::vector<std::string>{c.title_text});
        EXPECT_EQ(contents_of(page, "h1"), std::vector<std::string>{c.title_text});
        EXPECT_EQ(contents_of(page, "small"), std::vector<std::string>{c.error_text});

        auto scripts = contents_of(page, "script");
        ASSERT_EQ(scripts.size(), 1u);
        auto url = retried_url(scripts[0]);
        ASSERT_TRUE(url) << scripts[0];
        EXPECT_EQ(url->value, c.start_url) << url->written;
        EXPECT_FALSE(contains(url->written, "<")) << url->written;
        // The retry around it is whole, whatever the address.
        EXPECT_TRUE(contains(scripts[0], "location.replace(U)")) << scripts[0];
        EXPECT_TRUE(contains(scripts[0], "10000")) << scripts[0];
    }
}

// What the page says does not depend on the values: both languages, right to left, the retry.
TEST(OfflinePage, BothLanguagesAndTheRetryButton) {
    std::string page = offline_page_html("Kestrel", "https://velko.example/", 6);
    auto root = page.substr(page.find("<html"), page.find('>', page.find("<html")) - page.find("<html"));
    EXPECT_TRUE(contains(root, "lang=\"fa\"")) << root;
    EXPECT_TRUE(contains(root, "dir=\"rtl\"")) << root;
    EXPECT_TRUE(contains(page, "<meta charset=\"utf-8\">"));
    EXPECT_EQ(
        contents_of(page, "p"),
        (std::vector<std::string>{
            "به کارسازِ ولکو دسترسی نیست. پیوندِ اینترنت را بررسی کنید؛ هر ده ثانیه خودمان دوباره "
            "می\u200Cکوشیم.",
            "The Velko server cannot be reached. Check the internet connection \u2014 we retry every 10 "
            "seconds."}));
    EXPECT_EQ(contents_of(page, "button"), std::vector<std::string>{"دوباره بکوش · Retry"});
    EXPECT_TRUE(contains(page, "id=\"r\""));
    EXPECT_TRUE(contains(page, "\U0001F4E1"));
    auto script = contents_of(page, "script").at(0);
    EXPECT_TRUE(contains(script, "getElementById(\"r\").onclick=go")) << script;
    EXPECT_TRUE(contains(script, "setInterval(go,10000)")) << script;
}
