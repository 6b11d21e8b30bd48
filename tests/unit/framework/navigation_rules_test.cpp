// The rules the backends follow for a navigation's reply and a dead web process.
#include <gtest/gtest.h>

#include "scoped_env.hpp"
#include "velko/framework/navigation_rules.hpp"

using namespace velko::framework;
using namespace velko::framework::detail;
using namespace std::chrono_literals;

namespace {

TEST(NavigationRules, AMainFrameReplyOf400OrMoreIsAFailedNavigation) {
    struct Case {
        unsigned code;
        std::optional<WebErrorStatus> status;
    };
    const Case cases[] = {
        {0, std::nullopt}, // no HTTP reply at all: a page from a string, a local file
        {200, std::nullopt},
        {204, std::nullopt},
        {304, std::nullopt},
        {399, std::nullopt},
        {400, WebErrorStatus::Unknown},
        {401, WebErrorStatus::ValidAuthenticationCredentialsRequired},
        {403, WebErrorStatus::Unknown},
        {404, WebErrorStatus::Unknown},
        {407, WebErrorStatus::ValidProxyAuthenticationRequired},
        {500, WebErrorStatus::Unknown},
        {502, WebErrorStatus::Unknown},
        {503, WebErrorStatus::Unknown},
        {599, WebErrorStatus::Unknown},
        {999, WebErrorStatus::Unknown},
    };
    for (const auto& c : cases)
        EXPECT_EQ(web_error_status_for_http(c.code), c.status) << c.code;
}

TEST(NavigationRules, AReplyIsWaitedForThirtySecondsUnlessATestShortensIt) {
    ScopedEnv env;
    env.set("VELKO_TEST_RESPONSE_TIMEOUT_MS", std::nullopt);
    EXPECT_EQ(response_timeout_bound, 30s);
    EXPECT_EQ(response_timeout(), 30s);
    env.set("VELKO_TEST_RESPONSE_TIMEOUT_MS", "2500");
    EXPECT_EQ(response_timeout(), 2500ms);
    for (const char* junk : {"", "0", "-5", "12x", "x", "99999999999999999999"}) {
        env.set("VELKO_TEST_RESPONSE_TIMEOUT_MS", junk);
        EXPECT_EQ(response_timeout(), 30s) << '"' << junk << '"';
    }
}

TEST(CrashReloads, ThreeReloadsAMinuteThenACalmTimeFromTheOldest) {
    CrashReloads reloads;
    const auto t0 = CrashReloads::Clock::time_point{} + 1000s;
    EXPECT_TRUE(reloads.may_reload(t0));
    EXPECT_TRUE(reloads.may_reload(t0 + 10s));
    EXPECT_TRUE(reloads.may_reload(t0 + 20s));
    // Past the limit: no reload, and however often it dies meanwhile, the calm time stays.
    EXPECT_FALSE(reloads.may_reload(t0 + 21s));
    EXPECT_EQ(reloads.calm_at(), t0 + 60s);
    EXPECT_FALSE(reloads.may_reload(t0 + 59s));
    EXPECT_EQ(reloads.calm_at(), t0 + 60s);
    // Once the oldest reload is a minute old there is room for one again, and the next calm time
    // follows from the next oldest.
    EXPECT_TRUE(reloads.may_reload(t0 + 61s));
    EXPECT_FALSE(reloads.may_reload(t0 + 62s));
    EXPECT_EQ(reloads.calm_at(), t0 + 70s);
    // A quiet minute forgets them all.
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(reloads.may_reload(t0 + 200s + i * 1s)) << i;
}

TEST(CrashReloads, PastTheLimitTheHandlersAreToldOrTheStartAddressComesBackLater) {
    const auto t0 = CrashReloads::Clock::time_point{} + 1000s;
    for (auto [page, past_limit] : {std::pair{ErrorPage::Handlers, AfterCrash::ReportFailure},
                                    std::pair{ErrorPage::BuiltIn, AfterCrash::LoadStartLater}}) {
        CrashReloads reloads;
        for (int i = 0; i < CrashReloads::limit; ++i)
            EXPECT_EQ(reloads.died(t0 + i * 150ms, page), AfterCrash::Reload) << i;
        EXPECT_EQ(reloads.died(t0 + 450ms, page), past_limit);
        EXPECT_EQ(reloads.died(t0 + 600ms, page), past_limit);
        EXPECT_EQ(reloads.calm_at(), t0 + 60s);
        EXPECT_EQ(reloads.died(t0 + 61s, page), AfterCrash::Reload);
    }
}

} // namespace
