// A URL parser that follows the WHATWG URL Standard for absolute URLs: the same results, field by
// field, as a browser's `new URL(input)` without a base. A relative input does not parse.
//
// International domain names go through libidn2 (UTS #46, non-transitional). Where libidn2 is
// stricter than UTS #46 (hyphens at the start, the end or in the third and fourth places; symbols
// such as emoji that IDNA2008 disallows) the parser still accepts what UTS #46 accepts; a label whose
// ASCII form would be longer than 63 octets fails, because libidn2 cannot produce one.
//
// Thread-safe: parsing keeps no state; a Url is an immutable value.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "velko/platform/result.hpp"

namespace velko::platform {

class Url {
public:
    // Parses input (UTF-8; invalid sequences count as U+FFFD) as an absolute URL. The error is a short
    // English reason, such as "invalid host" or "relative URL without a base"; it never holds the input.
    static Result<Url> parse(std::string_view input);

    // The serialisation, as the URL Standard's href. Always ASCII.
    const std::string& href() const { return m_href; }

    // The scheme without its ":" ("https"), lower case. Note that the URL Standard's `protocol`
    // accessor adds the ":"; this one does not.
    std::string_view scheme() const;
    std::string_view username() const;
    std::string_view password() const;
    // The host as serialised ("example.com", "[::1]", "192.168.0.1"), or none when the URL has no host.
    // An empty host (as in "file:///x") is present and empty.
    std::optional<std::string_view> host() const;
    // host:port when there is a port, as the URL Standard's `host` accessor.
    std::string host_and_port() const;
    // The hostname accessor: the host, or the empty text without one.
    std::string_view hostname() const;
    // The port, absent when it is the scheme's default or was not given.
    std::optional<std::uint16_t> port() const { return m_port; }
    // The pathname accessor (an opaque path as it stands).
    std::string_view pathname() const;
    // The search and hash accessors: "?" + query and "#" + fragment, the empty text when the
    // component is absent or empty.
    std::string search() const;
    std::string hash() const;
    // The query and fragment without their delimiters; absent and empty differ.
    std::optional<std::string_view> query() const;
    std::optional<std::string_view> fragment() const;
    bool has_opaque_path() const { return m_opaque_path; }
    // The serialised origin: "https://example.com:8443" for tuple origins; "null" for opaque ones
    // (every scheme but ftp, http, https, ws and wss, and blob URLs whose path is not an http, https
    // or file URL; file URLs too, as browsers do).
    std::string origin() const;

    // Only the parser builds a Url; the fields below are offsets into m_href.
    struct Parts;

private:
    Url() = default;
    friend struct Parts;

    std::string_view slice(std::size_t begin, std::size_t end) const {
        return std::string_view(m_href).substr(begin, end - begin);
    }

    std::string m_href;
    std::size_t m_scheme_end = 0; // index of ':'
    std::size_t m_username_begin = 0, m_username_end = 0;
    std::size_t m_password_begin = 0, m_password_end = 0;
    std::size_t m_host_begin = 0, m_host_end = 0;
    bool m_has_host = false;
    std::optional<std::uint16_t> m_port;
    std::size_t m_path_begin = 0, m_path_end = 0;
    std::optional<std::size_t> m_query_begin;    // index after '?'
    std::optional<std::size_t> m_fragment_begin; // index after '#'
    bool m_opaque_path = false;
};

} // namespace velko::platform
