// The values the sign-in calls run with outside the tests. The end-to-end tests of the calls point
// the client at a mock on a port of its own and shorten its deadlines, so the real ones are checked
// here.
#include "velko/signin/http.hpp"
#include "velko/signin/signout.hpp"

#include <gtest/gtest.h>

#include "velko/build_settings.hpp"

namespace velko::signin {
namespace {

using namespace std::chrono_literals;

TEST(SigninClientSettings, AreTheBuildsOriginAndTheFixedDeadlines) {
    const std::string origin(build::vendor_origin);
    const std::string cert(build::test_tls_cert);
    EXPECT_EQ(signin_client_settings(),
              (HttpClientSettings{"VelkoDesktop-Signin/0.1.0", 4s, 8s, 8s, origin, cert}));
    EXPECT_EQ(fallback_client_settings(),
              (HttpClientSettings{std::nullopt, std::nullopt, 30s, 30s, origin, cert}));
}

TEST(SigninClientSettings, AreWhatEverySigninContextUses) {
    SigninContext context = make_signin_context("/nonexistent/signin");
    EXPECT_EQ(context.http.settings(), signin_client_settings());
    EXPECT_EQ(context.lock_wait, 3s);
    EXPECT_EQ(signin_http_client().settings(), signin_client_settings());
}

} // namespace
} // namespace velko::signin
