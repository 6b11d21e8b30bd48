// The HTTP client of the sign-in calls and the three authentication endpoint calls of the vendor web
// origin.
//
// Blocking: a call holds its thread until the exchange has ended, and does its network work on that
// thread. A client may be used from one thread at a time; every request uses a connection of its
// own, so nothing is shared between calls. No call is ever repeated after a failure.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "velko/platform/result.hpp"

namespace velko::signin {

// The kind of a failed call. The texts of the HTTP client's errors are dropped; only the kind goes on.
enum class NetError : std::uint8_t {
    Refused = 0,     // the server answered 401 or 403
    Unavailable = 1, // not sent, no reply head in time, or any other status outside 200-299
    BadReply = 2,    // a 2xx reply whose body did not arrive in time, is not JSON or lacks a field
};

struct HttpClientSettings {
    std::optional<std::string> user_agent;                    // none: libcurl sends no User-Agent
    std::optional<std::chrono::milliseconds> connect_timeout; // none: libcurl's own
    std::chrono::milliseconds head_timeout; // from the start of a request to its reply's head
    std::chrono::milliseconds body_timeout; // from the start of reading the body
    std::string origin;                     // every request's path goes after it
    std::string trusted_cert;               // a PEM file trusted besides the system's store; empty: none

    bool operator==(const HttpClientSettings&) const = default;
};

// "VelkoDesktop-Signin/0.1.0", 4 s to connect, 8 s to the reply's head, 8 s more for its body; the
// build's vendor origin and test certificate.
HttpClientSettings signin_client_settings();
// The client used when the sign-in client cannot be built: libcurl's defaults and 30 s, on the same
// origin and certificate.
HttpClientSettings fallback_client_settings();

namespace detail {
struct Transfer;
}

// A reply whose head has arrived. Owns its connection, which closes when the reply is dropped.
class HttpReply {
public:
    HttpReply(HttpReply&&) noexcept;
    HttpReply& operator=(HttpReply&&) noexcept;
    ~HttpReply();

    int status() const;
    // Reads the body to its end within the body time-out, counted from this call. Nothing when it does
    // not arrive in time or the connection breaks. Call it once.
    std::optional<std::string> read_body();

private:
    friend class SigninHttpClient;
    explicit HttpReply(std::unique_ptr<detail::Transfer> transfer);
    std::unique_ptr<detail::Transfer> m_transfer;
};

// Every request goes to the settings' origin (the vendor web origin; a mock's in tests), verifies TLS
// (trusting the settings' certificate too: in test and demo builds only, the build's test
// certificate) and never follows a redirect.
class SigninHttpClient {
public:
    // Fails when libcurl cannot be set up with the settings.
    static Result<SigninHttpClient> create(HttpClientSettings settings);

    const HttpClientSettings& settings() const { return m_settings; }

    // POSTs the body with Content-Type "application/json" (and the further header lines given, each
    // "Name: value") to the origin followed by `path`, and waits for the reply's head.
    // Unavailable when the request cannot be built or sent, or no head arrives in time.
    Result<HttpReply, NetError> post_json(std::string_view path, std::string body,
                                          const std::vector<std::string>& headers = {}) const;

private:
    explicit SigninHttpClient(HttpClientSettings settings) : m_settings(std::move(settings)) {}
    HttpClientSettings m_settings;
};

// A client with the sign-in settings, else with the fall-back settings; when neither can be built the
// failure is internal and the process ends.
SigninHttpClient signin_http_client();

// 401 or 403: Refused, body unread. Another status outside 200-299: Unavailable, body unread. 2xx: the
// body as one JSON value (white space around it and nothing else), or BadReply.
Result<nlohmann::json, NetError> read_json_reply(HttpReply reply);

struct RefreshedSession {
    std::string access_token;
    std::string refresh_token;
};

// The result of a redeemed ticket.
struct SessionGrant {
    std::string user_id;
    std::string access_token;
    std::string refresh_token;
};

// The calls pass their tokens and tickets exactly as given: none trims or checks them, except that an
// access token that cannot stand in a header value is not sent at all (Unavailable).
Result<RefreshedSession, NetError> refresh_session(const SigninHttpClient& client,
                                                   std::string_view refresh_token);
Result<std::string, NetError> mint_ticket(const SigninHttpClient& client, std::string_view access_token);
Result<SessionGrant, NetError> redeem_ticket(const SigninHttpClient& client, std::string_view ticket);

// A JSON string literal of the text, as the request bodies carry it (invalid UTF-8 becomes U+FFFD).
std::string json_string(std::string_view text);

} // namespace velko::signin
