// Sign-in HTTP clients that reach the loopback vendor mock on its own port.
#pragma once

#include <chrono>

#include "velko/platform/fatal.hpp"
#include "velko/signin/http.hpp"
#include "vendor_mock.hpp"

namespace velko::signin {

// The client stops waiting once less than a whole millisecond is left: a deadline counts as waited
// for when the call took at least this much less.
inline constexpr std::chrono::milliseconds deadline_slack{50};

// The sign-in client's settings, with the mock's origin in place of the build's.
inline HttpClientSettings mock_settings(const test::VendorMock& mock) {
    HttpClientSettings settings = signin_client_settings();
    settings.origin = mock.origin();
    return settings;
}

inline SigninHttpClient client_with(HttpClientSettings settings) {
    auto client = SigninHttpClient::create(std::move(settings));
    if (!client) platform::fatal("the sign-in HTTP client cannot be built: " + client.error());
    return std::move(*client);
}

} // namespace velko::signin
