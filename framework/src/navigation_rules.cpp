/*
 * Decides how page loads are judged and recovered: which HTTP codes count as errors, how long to
 * wait for a response, and whether a crashed page may be reloaded.
 */
#include "velko/framework/navigation_rules.hpp"

#include <charconv>

#include "velko/build_settings.hpp"
#include "velko/platform/environment.hpp"

namespace velko::framework::detail {

std::optional<WebErrorStatus> web_error_status_for_http(unsigned code) {
    if (code < 400) return std::nullopt;
    if (code == 401) return WebErrorStatus::ValidAuthenticationCredentialsRequired;
    if (code == 407) return WebErrorStatus::ValidProxyAuthenticationRequired;
    return WebErrorStatus::Unknown;
}

std::chrono::milliseconds response_timeout() {
    if constexpr (!build::test_tls_cert.empty()) {
        if (auto text = platform::env_var("VELKO_TEST_RESPONSE_TIMEOUT_MS")) {
            long long ms = 0;
            auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), ms);
            // The whole text must be a positive number: "250" is used, while "250ms" and "0" fall
            // back to the normal bound.
            if (error == std::errc() && end == text->data() + text->size() && ms > 0)
                return std::chrono::milliseconds(ms);
        }
    }
    return response_timeout_bound;
}

AfterCrash CrashReloads::died(Clock::time_point now, ErrorPage error_page) {
    if (may_reload(now)) return AfterCrash::Reload;
    return error_page == ErrorPage::Handlers ? AfterCrash::ReportFailure : AfterCrash::LoadStartLater;
}

// Keeps a sliding window of granted reloads, oldest first. Entries older than the span are dropped
// before counting, and a refused reload is not recorded, so refusals do not lengthen the wait.
bool CrashReloads::may_reload(Clock::time_point now) {
    while (!m_reloads.empty() && now - m_reloads.front() > span)
        m_reloads.pop_front();
    if (static_cast<int>(m_reloads.size()) >= limit) return false;
    m_reloads.push_back(now);
    return true;
}

CrashReloads::Clock::time_point CrashReloads::calm_at() const {
    return m_reloads.empty() ? Clock::time_point{} : m_reloads.front() + span;
}

} // namespace velko::framework::detail
