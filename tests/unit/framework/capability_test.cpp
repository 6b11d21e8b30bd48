#include <gtest/gtest.h>

#include "velko/framework/capability.hpp"
#include "velko/framework/context.hpp"

using namespace velko::framework;
using velko::platform::Url;

namespace {

struct GlobCase {
    const char* pattern;
    const char* text;
    bool matches;
};

TEST(Glob, MatchesOnlyStarAsSpecial) {
    const GlobCase cases[] = {
        {"main", "main", true},
        {"main", "Main", false},
        {"main", "main2", false},
        {"main", "", false},
        {"velko-battle-*", "velko-battle-7", true},
        {"velko-battle-*", "velko-battle-", true},
        {"velko-battle-*", "VELKO-BATTLE-1", false},
        {"velko-battle-*", "velko-battle", false},
        {"private-*", "private-x", true},
        {"private-*", "xprivate-x", false},
        {"*", "", true},
        {"*", "anything at all", true},
        {"a*b*c", "aXXbYYc", true},
        {"a*b*c", "aXXbYY", false},
        {"*-end", "start-middle-end", true},
        {"a?c", "abc", false}, // "?" is an ordinary character
        {"a?c", "a?c", true},
        {"[ab]", "a", false},
        {"[ab]", "[ab]", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(glob_matches(c.pattern, c.text), c.matches) << c.pattern << " / " << c.text;
}

struct PatternCase {
    const char* pattern;
    const char* url;
    bool matches;
};

TEST(UrlPattern, MatchesTheFormsOfTheCapabilitySet) {
    const PatternCase cases[] = {
        {"https://velko.example", "https://velko.example/app/kestrel?standalone=1#x", true},
        {"https://velko.example", "https://velko.example", true},
        {"https://velko.example", "http://velko.example/", false},
        {"https://velko.example", "https://velko.example:8443/", false}, // no port: the default one only
        {"https://velko.example", "https://velko.example:443/", true},   // 443 is the default
        {"https://velko.example", "https://sub.velko.example/", false},
        {"https://velko.example", "https://VELKO.example/", true}, // the parser lowers the host
        {"https://velko.example/", "https://velko.example/any/path", true},
        {"https://localhost:8443", "https://localhost:8443/app", true},
        {"https://localhost:8443", "https://localhost/app", false},
        {"https://localhost:8443", "https://localhost:9443/app", false},
        {"https://localhost:443", "https://localhost/app", true},
        {"https://*.velko.example", "https://a.velko.example/", true},
        {"https://*.velko.example", "https://a.b.velko.example/x?y", true},
        {"https://*.velko.example", "https://velko.example/", false},
        {"https://*.velko.example", "https://evilvelko.example/", false},
        {"https://*.velko.example", "https://velko.example.evil/", false},
        {"https://127.0.0.1:9000", "https://127.0.0.1:9000/x", true},
        {"https://velko.example/app/*", "https://velko.example/app/kestrel", true},
        {"https://velko.example/app/*", "https://velko.example/other", false},
        {"https://velko.example?q=1#f", "https://velko.example/?other", true},
    };
    for (const auto& c : cases) {
        auto pattern = UrlPattern::compile(c.pattern);
        ASSERT_TRUE(pattern) << c.pattern << ": " << pattern.error();
        auto url = Url::parse(c.url);
        ASSERT_TRUE(url) << c.url;
        EXPECT_EQ(pattern->matches(*url), c.matches) << c.pattern << " / " << c.url;
    }
}

TEST(UrlPattern, RefusesWhatItCannotCompile) {
    for (const char* bad : {"velko.example", "://velko.example", "https://", "https://host:99999",
                            "https://host:", "https://host:8a", "https://user@host", "https://ho st"}) {
        EXPECT_FALSE(UrlPattern::compile(bad)) << bad;
    }
}

CommandGrant grant(GrantOrigin origin, std::vector<std::string> webviews = {}) {
    return CommandGrant{
        std::move(origin), {"main", "velko-battle-*", "private-*"}, std::move(webviews), std::nullopt};
}

UrlPattern pattern(const char* text) { return std::move(UrlPattern::compile(text).value()); }

// The shell's grant table in miniature: four grants per key, as the context builds them.
CapabilitySet sample_set() {
    CapabilitySet set;
    for (const char* key : {"tts_speak", "roven_devtools", "plugin:app|name"}) {
        set.allowed[key] = {grant(LocalOrigin{}), grant(pattern("https://app.velko.example")),
                            grant(pattern("https://velko-panel.example")),
                            grant(pattern("https://*.velko.example"))};
    }
    set.allowed["webview_only"] = {
        CommandGrant{pattern("https://velko.example"), {}, {"inner-*"}, std::nullopt}};
    return set;
}

struct CheckCase {
    const char* name;
    const char* key;
    const char* window;
    const char* webview;
    const char* url;    // null: the local origin
    std::size_t grants; // 0: refused
};

TEST(CheckCall, Table) {
    const CheckCase cases[] = {
        {"panel page in main", "tts_speak", "main", "main",
         "https://app.velko.example/app/kestrel?standalone=1", 2},
        {"battle window", "tts_speak", "velko-battle-7", "velko-battle-7", "https://app.velko.example/app",
         2},
        {"battle window, empty suffix", "tts_speak", "velko-battle-", "velko-battle-",
         "https://app.velko.example/", 2},
        {"private window", "tts_speak", "private-x", "private-x", "https://app.velko.example/", 2},
        {"default open-window label", "tts_speak", "velko-game", "velko-game", "https://app.velko.example/",
         0},
        {"case counts", "tts_speak", "Main", "Main", "https://app.velko.example/", 0},
        {"case counts, battle", "tts_speak", "VELKO-BATTLE-1", "VELKO-BATTLE-1", "https://app.velko.example/",
         0},
        {"http is refused", "tts_speak", "main", "main", "http://app.velko.example/", 0},
        {"other port, second host", "tts_speak", "main", "main", "https://velko-panel.example:8443/", 0},
        {"subdomain of subdomain", "tts_speak", "main", "main", "https://a.b.velko.example/x", 1},
        {"bare vendor domain", "tts_speak", "main", "main", "https://velko.example/", 0},
        {"second host", "tts_speak", "main", "main", "https://velko-panel.example/", 1},
        {"foreign host", "tts_speak", "main", "main", "https://evil.example/", 0},
        {"embedded content", "tts_speak", "main", "main", nullptr, 1},
        {"embedded content, wrong window", "tts_speak", "velko-game", "velko-game", nullptr, 0},
        {"no-handler command passes", "roven_devtools", "main", "main", "https://app.velko.example/", 2},
        {"core command", "plugin:app|name", "main", "main", "https://app.velko.example/", 2},
        {"core command outside the table", "plugin:window|set_size", "main", "main",
         "https://app.velko.example/", 0},
        {"trailing blank", "tts_speak ", "main", "main", "https://app.velko.example/", 0},
        {"about:blank page", "tts_speak", "main", "main", "about:blank", 0},
        {"web-view glob wins over windows", "webview_only", "nowhere", "inner-1", "https://velko.example/",
         1},
        {"web-view glob, no match", "webview_only", "main", "main", "https://velko.example/", 0},
    };
    CapabilitySet set = sample_set();
    for (const auto& c : cases) {
        CallerOrigin origin;
        if (c.url) {
            auto url = Url::parse(c.url);
            ASSERT_TRUE(url) << c.name;
            origin.url.emplace(std::move(*url));
        } else {
            origin.local = true;
        }
        auto result = check_call(set, CallSite{c.key, c.window, c.webview, origin});
        if (c.grants == 0) {
            ASSERT_FALSE(result) << c.name;
            EXPECT_EQ(result.error(), "Command " + std::string(c.key) + " not allowed by ACL") << c.name;
        } else {
            ASSERT_TRUE(result) << c.name << ": " << result.error();
            EXPECT_EQ(result->size(), c.grants) << c.name;
        }
    }
}

TEST(CheckCall, DeniedTableWinsOverGrants) {
    CapabilitySet set = sample_set();
    set.denied["tts_speak"] = {grant(pattern("https://velko.example"))};
    CallerOrigin origin{false, Url::parse("https://velko.example/").value()};
    auto result = check_call(set, CallSite{"tts_speak", "main", "main", origin});
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "Command tts_speak not allowed by ACL");
}

TEST(SemVer, ParsesAndRefuses) {
    auto v = SemVer::parse("1.0.0");
    ASSERT_TRUE(v);
    EXPECT_EQ(v->to_string(), "1.0.0");
    auto full = SemVer::parse("2.10.3-rc.1+build.5");
    ASSERT_TRUE(full);
    EXPECT_EQ(full->minor, 10u);
    EXPECT_EQ(full->pre_release, "rc.1");
    EXPECT_EQ(full->build, "build.5");
    for (const char* bad : {"1.0", "1.0.0.0", "01.0.0", "1.0.0-", "1.0.0-01", "1..0", "a.b.c", "1.0.0+"})
        EXPECT_FALSE(SemVer::parse(bad)) << bad;
}

} // namespace
