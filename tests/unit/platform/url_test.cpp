#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>
#include <string_view>

#include "velko/platform/url.hpp"

using velko::platform::Url;

namespace {

// Absent optional components are written as nullptr.
struct Parsed {
    const char* name;
    std::string_view input;
    const char* href;
    const char* scheme;
    const char* username;
    const char* password;
    const char* host;
    std::optional<std::uint16_t> port;
    const char* pathname;
    const char* query;
    const char* fragment;
    bool opaque_path;
    const char* origin;
};

std::optional<std::string_view> maybe(const char* text) {
    if (text == nullptr) return std::nullopt;
    return std::string_view(text);
}

const Parsed parsed_cases[] = {
    {"AllComponents", "HTTPS://User:Pa%20ss@Example.COM:8443/a/./b/../c?x=1#top",
     "https://User:Pa%20ss@example.com:8443/a/c?x=1#top", "https", "User", "Pa%20ss", "example.com", 8443,
     "/a/c", "x=1", "top", false, "https://example.com:8443"},
    {"DefaultPortDropped", "http://example.com:80/", "http://example.com/", "http", "", "", "example.com",
     std::nullopt, "/", nullptr, nullptr, false, "http://example.com"},
    {"EmptyQueryAndFragmentArePresent", "http://a/?#", "http://a/?#", "http", "", "", "a", std::nullopt, "/",
     "", "", false, "http://a"},
    {"FileHostIsEmptyNotAbsent", "file://localhost/tmp/x", "file:///tmp/x", "file", "", "", "", std::nullopt,
     "/tmp/x", nullptr, nullptr, false, "null"},
    {"NonSpecialWithoutHost", "sc:/p?q", "sc:/p?q", "sc", "", "", nullptr, std::nullopt, "/p", "q", nullptr,
     false, "null"},
    {"OpaquePath", "mailto:Someone@Example.com", "mailto:Someone@Example.com", "mailto", "", "", nullptr,
     std::nullopt, "Someone@Example.com", nullptr, nullptr, true, "null"},
    {"OpaqueHostKeepsCase", "sc://EXAMPLE.com:1/", "sc://EXAMPLE.com:1/", "sc", "", "", "EXAMPLE.com", 1, "/",
     nullptr, nullptr, false, "null"},
    {"IPv4InHexAndShortForm", "http://0x7f.1/", "http://127.0.0.1/", "http", "", "", "127.0.0.1",
     std::nullopt, "/", nullptr, nullptr, false, "http://127.0.0.1"},
    {"IPv4Octal", "http://0300.0250.0.01/", "http://192.168.0.1/", "http", "", "", "192.168.0.1",
     std::nullopt, "/", nullptr, nullptr, false, "http://192.168.0.1"},
    {"IPv6Compressed", "http://[0:0:0:0:0:0:0:1]:8080/", "http://[::1]:8080/", "http", "", "", "[::1]", 8080,
     "/", nullptr, nullptr, false, "http://[::1]:8080"},
    {"IPv6WithIPv4", "ws://[::ffff:192.168.0.1]/", "ws://[::ffff:c0a8:1]/", "ws", "", "", "[::ffff:c0a8:1]",
     std::nullopt, "/", nullptr, nullptr, false, "ws://[::ffff:c0a8:1]"},
    {"InternationalDomain", "http://Faß.DE/", "http://xn--fa-hia.de/", "http", "", "", "xn--fa-hia.de",
     std::nullopt, "/", nullptr, nullptr, false, "http://xn--fa-hia.de"},
    {"EmojiDomain", "https://💩.la/", "https://xn--ls8h.la/", "https", "", "", "xn--ls8h.la", std::nullopt,
     "/", nullptr, nullptr, false, "https://xn--ls8h.la"},
    {"LeadingHyphenInInternationalLabel", "http://-ä.com/", "http://xn----0fa.com/", "http", "", "",
     "xn----0fa.com", std::nullopt, "/", nullptr, nullptr, false, "http://xn----0fa.com"},
    {"ControlsSpacesTabsAndNewlines", "\t \x01http://a/b\n c\r\x1f ", "http://a/b%20c", "http", "", "", "a",
     std::nullopt, "/b%20c", nullptr, nullptr, false, "http://a"},
    {"Backslashes", "http:\\\\a\\b\\..\\c", "http://a/c", "http", "", "", "a", std::nullopt, "/c", nullptr,
     nullptr, false, "http://a"},
    {"EncodedDotSegments", "http://a/b/%2E%2e/c/%2e/d", "http://a/c/d", "http", "", "", "a", std::nullopt,
     "/c/d", nullptr, nullptr, false, "http://a"},
    {"WindowsDriveLetterSurvivesDotDot", "file:///C|/x/../..", "file:///C:/", "file", "", "", "",
     std::nullopt, "/C:/", nullptr, nullptr, false, "null"},
    {"BlobOrigin", "blob:https://a.com:444/id", "blob:https://a.com:444/id", "blob", "", "", nullptr,
     std::nullopt, "https://a.com:444/id", nullptr, nullptr, true, "https://a.com:444"},
    {"InvalidUtf8IsReplacementCharacter", "http://a/\xff?\xc3", "http://a/%EF%BF%BD?%EF%BF%BD", "http", "",
     "", "a", std::nullopt, "/%EF%BF%BD", "%EF%BF%BD", nullptr, false, "http://a"},
    {"LeadingEmptySegmentWithoutHost", "sc:/.//x", "sc:/.//x", "sc", "", "", nullptr, std::nullopt, "//x",
     nullptr, nullptr, false, "null"},
    {"SpaceBeforeQueryInOpaquePath", "sc:a b ?c", "sc:a b%20?c", "sc", "", "", nullptr, std::nullopt,
     "a b%20", "c", nullptr, true, "null"},
    {"CaretInPath", "http://a/^", "http://a/%5E", "http", "", "", "a", std::nullopt, "/%5E", nullptr, nullptr,
     false, "http://a"},
    {"SecondAtSignBelongsToUserInfo", "http://a@b@c/", "http://a%40b@c/", "http", "a%40b", "", "c",
     std::nullopt, "/", nullptr, nullptr, false, "http://c"},
};

class UrlParses : public testing::TestWithParam<Parsed> {};

TEST_P(UrlParses, GivesEveryComponent) {
    const Parsed& c = GetParam();
    auto url = Url::parse(c.input);
    ASSERT_TRUE(url) << url.error();
    EXPECT_EQ(url->href(), c.href);
    EXPECT_EQ(url->scheme(), c.scheme);
    EXPECT_EQ(url->username(), c.username);
    EXPECT_EQ(url->password(), c.password);
    EXPECT_EQ(url->host(), maybe(c.host));
    EXPECT_EQ(url->hostname(), c.host == nullptr ? "" : c.host);
    EXPECT_EQ(url->port(), c.port);
    EXPECT_EQ(url->pathname(), c.pathname);
    EXPECT_EQ(url->query(), maybe(c.query));
    EXPECT_EQ(url->fragment(), maybe(c.fragment));
    EXPECT_EQ(url->has_opaque_path(), c.opaque_path);
    EXPECT_EQ(url->origin(), c.origin);
}

INSTANTIATE_TEST_SUITE_P(Url, UrlParses, testing::ValuesIn(parsed_cases),
                         [](const testing::TestParamInfo<Parsed>& row) { return row.param.name; });

struct Refused {
    const char* name;
    std::string_view input;
    const char* error;
};

const Refused refused_cases[] = {
    {"Empty", "", "relative URL without a base"},
    {"Relative", "/path?q", "relative URL without a base"},
    {"SchemeWithoutColon", "http", "relative URL without a base"},
    {"SpecialWithoutHost", "http://", "missing host"},
    {"UserInfoWithoutHost", "https://user:pass@/", "missing host"},
    {"PortTooLarge", "http://a:65536/", "port out of range"},
    {"PortNotNumeric", "http://a:8o/", "invalid port"},
    {"FilePort", "file://host:80/", "invalid domain"},
    {"SpaceInHost", "http://exa mple.com/", "invalid domain"},
    {"ForbiddenCodePointInOpaqueHost", "sc://a<b/", "invalid host"},
    {"IPv4TooManyParts", "http://1.2.3.4.5/", "invalid IPv4 address"},
    {"IPv4LastPartTooLarge", "http://1.2.3.256/", "invalid IPv4 address"},
    {"IPv6Unclosed", "http://[::1/", "invalid IPv6 address"},
    {"IPv6DoubleCompression", "http://[1::2::3]/", "invalid IPv6 address"},
    {"DisallowedCodePoint", "http://\xef\xbf\xbd.com/", "invalid domain"},
    {"JoinerWithoutVirama",
     "http://a\xe2\x80\x8d"
     "b.com/",
     "invalid domain"},
    {"InvalidALabelBesideUnicode", "http://\xc3\xa4.xn--a/", "invalid domain"},
    {"DigitFirstLabelInRightToLeftDomain", "http://1a.\xd7\x90/", "invalid domain"},
};

class UrlRefuses : public testing::TestWithParam<Refused> {};

TEST_P(UrlRefuses, WithAShortReason) {
    auto url = Url::parse(GetParam().input);
    ASSERT_FALSE(url) << url->href();
    EXPECT_EQ(url.error(), GetParam().error);
}

INSTANTIATE_TEST_SUITE_P(Url, UrlRefuses, testing::ValuesIn(refused_cases),
                         [](const testing::TestParamInfo<Refused>& row) { return row.param.name; });

TEST(Url, CopyOwnsItsText) {
    std::optional<Url> original = Url::parse("https://u:p@example.com:8443/path?q#f").value();
    const Url copy = *original;
    original.reset();
    EXPECT_EQ(copy.username(), "u");
    EXPECT_EQ(copy.host(), std::optional<std::string_view>("example.com"));
    EXPECT_EQ(copy.pathname(), "/path");
    EXPECT_EQ(copy.query(), std::optional<std::string_view>("q"));
    EXPECT_EQ(copy.fragment(), std::optional<std::string_view>("f"));
}

// Random inputs built from the characters that steer the parser: none may crash, and the
// serialisation of every URL must parse again to itself.
TEST(Url, ArbitraryInputNeverCrashesAndReparsesToItself) {
    static constexpr std::string_view prefixes[] = {"http://", "https:",   "file:",     "file://",
                                                    "sc:",     "sc://",    "blob:",     "ws:\\\\",
                                                    "",        "HTTP://[", "ftp://u:p@"};
    static constexpr std::string_view pieces[] = {"/",
                                                  "\\",
                                                  ".",
                                                  "..",
                                                  "%2e",
                                                  "%",
                                                  "%41",
                                                  "?",
                                                  "#",
                                                  "@",
                                                  ":",
                                                  "[",
                                                  "]",
                                                  "::",
                                                  "0x",
                                                  "1",
                                                  "255",
                                                  "08",
                                                  " ",
                                                  "\t",
                                                  "\x01",
                                                  "\x7f",
                                                  "a",
                                                  "Z",
                                                  "-",
                                                  "+",
                                                  "xn--",
                                                  "|",
                                                  "C:",
                                                  "localhost",
                                                  "\xc3\xa4",
                                                  "\xe2\x80\x8d",
                                                  "\xf0\x9f\x92\xa9",
                                                  "\xff",
                                                  "\xe3\x80\x82",
                                                  "\xef\xbc\x8d",
                                                  "\xd7\x90",
                                                  "^"};
    std::mt19937 random(20240611);
    for (int round = 0; round < 20000; ++round) {
        std::string input(prefixes[random() % std::size(prefixes)]);
        const unsigned count = random() % 12;
        for (unsigned i = 0; i < count; ++i)
            input += pieces[random() % std::size(pieces)];
        auto url = Url::parse(input);
        if (!url) {
            EXPECT_FALSE(url.error().empty());
            continue;
        }
        auto again = Url::parse(url->href());
        ASSERT_TRUE(again) << "input " << testing::PrintToString(input) << " gave " << url->href();
        ASSERT_EQ(again->href(), url->href()) << "input " << testing::PrintToString(input);
    }
}

} // namespace
