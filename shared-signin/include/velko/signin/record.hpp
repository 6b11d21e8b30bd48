// The shared sign-in record: the one value through which the vendor's desktop shells of a user share
// a sign-in. Its text form and its rules are shared with those shells and bind in both directions.
//
// A SharedRecord is a plain value; use it from one thread at a time.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace velko::signin {

class SharedRecord {
public:
    // Makes a record with v = 1 and updated_at = now_millis(), or nothing when the user id or the
    // refresh token breaks a record rule. No reason is given: callers turn a refusal into their own
    // outcome.
    static std::optional<SharedRecord> create(std::string_view user_id, std::string_view refresh_token);

    // Reads a stored text strictly: one JSON object (any key order, unknown keys skipped, none of the
    // four keys twice, "updated_at" optional) or array ([v, user_id, refresh_token, updated_at?]),
    // white space around it and nothing else, exact types and ranges, and the record rules. Any breach
    // gives nothing; there is no finer failure.
    static std::optional<SharedRecord> parse(std::string_view text);

    // The compact JSON form {"v":1,"user_id":"...","refresh_token":"...","updated_at":N}. The rules
    // leave nothing in the texts that JSON would escape.
    std::string to_json() const;

    std::uint8_t v() const { return m_v; }
    const std::string& user_id() const { return m_user_id; }
    const std::string& refresh_token() const { return m_refresh_token; }
    std::int64_t updated_at() const { return m_updated_at; }

    friend bool operator==(const SharedRecord&, const SharedRecord&) = default;

private:
    SharedRecord(std::string user_id, std::string refresh_token, std::int64_t updated_at)
        : m_user_id(std::move(user_id)), m_refresh_token(std::move(refresh_token)), m_updated_at(updated_at) {
    }

    std::uint8_t m_v = 1;
    std::string m_user_id;
    std::string m_refresh_token;
    std::int64_t m_updated_at = 0;
};

// True when the text holds a byte outside the refresh-token characters (A-Z a-z 0-9 + - . / = _ ~);
// false for the empty text.
bool check_token_chars(std::string_view text);

// True when the user id has 1 to 64 bytes, each one of A-Z a-z 0-9 _ -.
bool valid_user_id(std::string_view user_id);

// True when the refresh token has 16 to 4096 bytes and check_token_chars gives false.
bool valid_refresh_token(std::string_view refresh_token);

// The system clock as whole milliseconds since 1970 (the sub-millisecond part cut off); 0 before 1970.
std::int64_t now_millis();

// The same rule for a given point of the system clock.
std::int64_t millis_since_1970(std::chrono::system_clock::time_point at);

} // namespace velko::signin
