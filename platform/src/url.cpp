// The basic URL parser without a base URL, the URL serializer and the accessors.
//
// The parser walks UTF-8 bytes rather than code points. That gives the same URL: every delimiter is
// ASCII, every byte of a non-ASCII code point is in every percent-encode set, and the input has been
// made valid UTF-8 first.
#include "velko/platform/url.hpp"

#include "url_internal.hpp"

#include <vector>

namespace velko::platform {

using namespace url_detail;

namespace {

// No value means the scheme has no default port, which includes "file" although it is special.
std::optional<std::uint16_t> default_port(std::string_view scheme) {
    if (scheme == "http" || scheme == "ws") return 80;
    if (scheme == "https" || scheme == "wss") return 443;
    if (scheme == "ftp") return 21;
    return std::nullopt;
}

// Expects a lower-case scheme, which the parser guarantees by folding each letter as it reads it.
bool is_special_scheme(std::string_view scheme) {
    return scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" || scheme == "ftp" ||
           scheme == "file";
}

// Accepts the old "C|" spelling too; the path state rewrites it to "C:" when it stores the
// segment.
bool is_windows_drive_letter(std::string_view s) {
    return s.size() == 2 && is_ascii_alpha(s[0]) && (s[1] == ':' || s[1] == '|');
}

bool is_normalized_windows_drive_letter(std::string_view s) {
    return is_windows_drive_letter(s) && s[1] == ':';
}

// "%2e" counts as a dot in either case, so an encoded dot cannot keep a segment from being
// resolved.
bool is_single_dot_segment(std::string_view s) {
    return s == "." || (s.size() == 3 && s[0] == '%' && s[1] == '2' && ascii_lower(s[2]) == 'e');
}

bool is_double_dot_segment(std::string_view s) {
    // The shortest form is ".." and the longest "%2e%2e", so other lengths are refused before a
    // lower-case copy is made.
    if (s.size() < 2 || s.size() > 6) return false;
    const std::string lower = ascii_lowercase(s);
    return lower == ".." || lower == ".%2e" || lower == "%2e." || lower == "%2e%2e";
}

// Without the cast, bytes from 0x80 up would be negative where char is signed and would be trimmed
// as if they were controls.
bool is_c0_control_or_space(char c) { return static_cast<unsigned char>(c) <= 0x20; }

// The URL record of the URL Standard.
struct Record {
    std::string scheme;
    std::string username;
    std::string password;
    std::optional<std::string> host;
    // Left empty when the input names the scheme's default port, so equal URLs serialise alike.
    std::optional<std::uint16_t> port;
    bool opaque_path = false;
    std::string opaque; // the path when it is opaque
    std::vector<std::string> path;
    std::optional<std::string> query;
    std::optional<std::string> fragment;

    bool is_special() const { return is_special_scheme(scheme); }

    void shorten_path() {
        if (scheme == "file" && path.size() == 1 && is_normalized_windows_drive_letter(path[0])) return;
        if (!path.empty()) path.pop_back();
    }
};

// Each state handles the byte at the current position. A state that only decides where to go next
// steps back, so the following state sees the same byte.
enum class State {
    scheme_start,
    scheme,
    special_authority_slashes,
    special_authority_ignore_slashes,
    path_or_authority,
    authority,
    host,
    port,
    file,
    file_slash,
    file_host,
    path_start,
    path,
    opaque_path,
    query,
    fragment,
};

// Cannot clash with input, because bytes are read as unsigned char and lie in 0 to 255.
constexpr int eof = -1;

// Removes leading and trailing C0 controls and spaces, then every tab and newline.
std::string preprocess(std::string_view input) {
    std::size_t begin = 0;
    std::size_t end = input.size();
    while (begin < end && is_c0_control_or_space(input[begin]))
        ++begin;
    while (end > begin && is_c0_control_or_space(input[end - 1]))
        --end;
    std::string out;
    out.reserve(end - begin);
    for (std::size_t i = begin; i < end; ++i) {
        const char c = input[i];
        if (c != '\t' && c != '\n' && c != '\r') out += c;
    }
    return out;
}

// Runs the state machine over the prepared text, one turn per byte plus at least one at the end of
// input, where pending text is flushed. Every turn ends with ++p, so --p inside a state means
// "read this byte again" and an extra ++p skips one. The buffer holds the piece being collected
// and must be empty when a new piece starts, except for a drive letter passed from file_host to
// path.
Result<Record> parse_record(const std::string& in) {
    Record url;
    State state = State::scheme_start;
    std::string buffer;
    bool at_sign_seen = false;
    bool inside_brackets = false;
    bool password_token_seen = false;
    // Stays false until the scheme is complete; from then on it makes a backslash count as a
    // slash.
    bool special = false;
    const auto n = static_cast<std::ptrdiff_t>(in.size());
    std::ptrdiff_t p = 0;
    auto remaining_starts_with = [&](char ch) {
        return p + 1 < n && in[static_cast<std::size_t>(p + 1)] == ch;
    };

    for (;;) {
        const int c = p < n ? static_cast<unsigned char>(in[static_cast<std::size_t>(p)]) : eof;
        const bool special_slash = c == '/' || (special && c == '\\');
        switch (state) {
        case State::scheme_start:
            // Empty input also ends here, since the end marker is not a letter.
            if (!is_ascii_alpha(c)) return fail("relative URL without a base");
            buffer += ascii_lower(static_cast<char>(c));
            state = State::scheme;
            break;

        case State::scheme:
            if (is_ascii_alpha(c) || is_ascii_digit(c) || c == '+' || c == '-' || c == '.') {
                buffer += ascii_lower(static_cast<char>(c));
            } else if (c == ':') {
                url.scheme = std::move(buffer);
                // A moved-from string has an unspecified value, so it is cleared before reuse.
                buffer.clear();
                special = url.is_special();
                if (url.scheme == "file") {
                    state = State::file;
                } else if (special) {
                    state = State::special_authority_slashes;
                } else if (remaining_starts_with('/')) {
                    state = State::path_or_authority;
                    // Skips the slash just seen, so the next state looks at the byte after it.
                    ++p;
                } else {
                    // "mailto:x" comes here: the rest is kept as one text, without segments or dot
                    // handling.
                    url.opaque_path = true;
                    state = State::opaque_path;
                }
            } else {
                // Reached by a character not allowed in a scheme and by the end of input, so
                // "example.com" fails here.
                return fail("relative URL without a base");
            }
            break;

        case State::special_authority_slashes:
            state = State::special_authority_ignore_slashes;
            if (c == '/' && remaining_starts_with('/'))
                ++p;
            else
                --p;
            break;

        case State::special_authority_ignore_slashes:
            if (c != '/' && c != '\\') {
                state = State::authority;
                --p;
            }
            break;

        case State::path_or_authority:
            if (c == '/') {
                state = State::authority;
            } else {
                state = State::path;
                // The first slash is already consumed, so "x:/a" starts its first segment at 'a'.
                --p;
            }
            break;

        // Collects text without knowing yet whether it is credentials or host. An '@' proves it
        // was credentials; a delimiter or the end means it was the host, which is then read again
        // from its start.
        case State::authority:
            if (c == '@') {
                if (at_sign_seen) buffer.insert(0, "%40");
                at_sign_seen = true;
                for (char b : buffer) {
                    // Only the first ':' divides name from password. The flag outlives this loop,
                    // so text after a later '@' still goes to the password.
                    if (b == ':' && !password_token_seen) {
                        password_token_seen = true;
                        continue;
                    }
                    append_percent_encoded(password_token_seen ? url.password : url.username,
                                           static_cast<unsigned char>(b), EncodeSet::userinfo);
                }
                buffer.clear();
            } else if (c == eof || special_slash || c == '?' || c == '#') {
                if (at_sign_seen && buffer.empty()) return fail("missing host");
                p -= static_cast<std::ptrdiff_t>(buffer.size()) + 1;
                buffer.clear();
                state = State::host;
            } else {
                buffer += static_cast<char>(c);
            }
            break;

        case State::host:
            // A colon inside brackets is part of an IPv6 address: in "[::1]:80" only the last one
            // starts the port.
            if (c == ':' && !inside_brackets) {
                if (buffer.empty()) return fail("missing host");
                auto host = parse_host(buffer, !special);
                if (!host) return fail(std::move(host).error());
                url.host = std::move(*host);
                buffer.clear();
                state = State::port;
            } else if (c == eof || special_slash || c == '?' || c == '#') {
                // The delimiter is left for path_start, which must see whether it is a slash, '?'
                // or '#'.
                --p;
                // A special scheme needs a host; for others the empty text goes on to parse_host.
                if (special && buffer.empty()) return fail("missing host");
                auto host = parse_host(buffer, !special);
                if (!host) return fail(std::move(host).error());
                url.host = std::move(*host);
                buffer.clear();
                state = State::path_start;
            } else {
                if (c == '[') inside_brackets = true;
                if (c == ']') inside_brackets = false;
                buffer += static_cast<char>(c);
            }
            break;

        case State::port:
            if (is_ascii_digit(c)) {
                buffer += static_cast<char>(c);
            } else if (c == eof || special_slash || c == '?' || c == '#') {
                if (!buffer.empty()) {
                    std::uint32_t port = 0;
                    for (char digit : buffer) {
                        port = port * 10 + static_cast<std::uint32_t>(digit - '0');
                        // Checked after each digit, so a long run of digits cannot overflow: the
                        // value never passes 655359 before it is refused. Leading zeros are
                        // harmless, "0080" being 80.
                        if (port > 0xFFFF) return fail("port out of range");
                    }
                    // A scheme without a default port compares unequal to every number, so its
                    // port is kept.
                    if (default_port(url.scheme) == port)
                        url.port.reset();
                    else
                        url.port = static_cast<std::uint16_t>(port);
                    buffer.clear();
                }
                state = State::path_start;
                --p;
            } else {
                return fail("invalid port");
            }
            break;

        case State::file:
            url.host = std::string();
            if (c == '/' || c == '\\') {
                state = State::file_slash;
            } else {
                state = State::path;
                --p;
            }
            break;

        case State::file_slash:
            // Two slashes introduce a host; after a single one the path begins at this byte.
            if (c == '/' || c == '\\') {
                state = State::file_host;
            } else {
                state = State::path;
                --p;
            }
            break;

        case State::file_host:
            if (c == eof || c == '/' || c == '\\' || c == '?' || c == '#') {
                --p;
                if (is_windows_drive_letter(buffer)) {
                    // The drive letter stays in the buffer and becomes the first path segment.
                    state = State::path;
                } else if (buffer.empty()) {
                    url.host = std::string();
                    state = State::path_start;
                } else {
                    auto host = parse_host(buffer, false);
                    if (!host) return fail(std::move(host).error());
                    if (*host == "localhost") host->clear();
                    url.host = std::move(*host);
                    buffer.clear();
                    state = State::path_start;
                }
            } else {
                buffer += static_cast<char>(c);
            }
            break;

        case State::path_start:
            if (special) {
                state = State::path;
                if (c != '/' && c != '\\') --p;
            } else if (c == '?') {
                url.query = std::string();
                state = State::query;
            } else if (c == '#') {
                url.fragment = std::string();
                state = State::fragment;
            } else if (c != eof) {
                state = State::path;
                if (c != '/') --p;
            }
            break;

        case State::path:
            // The end of a segment. Bytes are encoded as they enter the buffer, so the dot and
            // drive letter tests below see the encoded text.
            if (c == eof || special_slash || c == '?' || c == '#') {
                if (is_double_dot_segment(buffer)) {
                    url.shorten_path();
                    // When no slash follows, an empty last segment keeps the trailing slash:
                    // "/a/b/.." becomes "/a/", while in "/a/../b" the next segment takes the
                    // place.
                    if (!special_slash) url.path.emplace_back();
                } else if (is_single_dot_segment(buffer)) {
                    if (!special_slash) url.path.emplace_back();
                } else {
                    // Only the first segment of a file path can be a drive; a later "C|" stays as
                    // written.
                    if (url.scheme == "file" && url.path.empty() && is_windows_drive_letter(buffer))
                        buffer[1] = ':';
                    url.path.push_back(std::move(buffer));
                }
                buffer.clear();
                if (c == '?') {
                    url.query = std::string();
                    state = State::query;
                } else if (c == '#') {
                    url.fragment = std::string();
                    state = State::fragment;
                }
            } else {
                append_percent_encoded(buffer, static_cast<unsigned char>(c), EncodeSet::path);
            }
            break;

        case State::opaque_path:
            // No segments are split here, so slashes and ".." are kept as plain text.
            if (c == '?') {
                url.query = std::string();
                state = State::query;
            } else if (c == '#') {
                url.fragment = std::string();
                state = State::fragment;
            } else if (c == ' ') {
                // A space before the query or fragment is encoded, so that the path never ends in a
                // space that the next parse of the serialisation would strip.
                url.opaque += (remaining_starts_with('?') || remaining_starts_with('#')) ? "%20" : " ";
            } else if (c != eof) {
                append_percent_encoded(url.opaque, static_cast<unsigned char>(c), EncodeSet::c0_control);
            }
            break;

        case State::query:
            // Only '#' ends a query; a further '?' is data.
            if (c == '#') {
                url.fragment = std::string();
                state = State::fragment;
            } else if (c != eof) {
                append_percent_encoded(*url.query, static_cast<unsigned char>(c),
                                       special ? EncodeSet::special_query : EncodeSet::query);
            }
            break;

        case State::fragment:
            // Nothing ends a fragment but the end of input, so another '#' is data.
            if (c != eof)
                append_percent_encoded(*url.fragment, static_cast<unsigned char>(c), EncodeSet::fragment);
            break;
        }
        // Tested after the state has run, so the end marker is processed too. A state that stepped
        // back at the end has p below n and gets its successor another turn.
        if (p >= n) break;
        ++p;
    }
    return url;
}

} // namespace

// Nested in Url so that it can fill the private members.
struct Url::Parts {
    static Url assemble(Record&& record) {
        Url url;
        std::string& out = url.m_href;
        out = record.scheme;
        url.m_scheme_end = out.size();
        out += ':';
        if (record.host) {
            out += "//";
            url.m_has_host = true;
            url.m_username_begin = out.size();
            out += record.username;
            url.m_username_end = out.size();
            if (!record.password.empty()) out += ':';
            // Taken after the colon, so the password never includes it; without a password the
            // range is empty.
            url.m_password_begin = out.size();
            out += record.password;
            url.m_password_end = out.size();
            if (!record.username.empty() || !record.password.empty()) out += '@';
            url.m_host_begin = out.size();
            out += *record.host;
            url.m_host_end = out.size();
            if (record.port) {
                out += ':';
                out += std::to_string(*record.port);
            }
        } else {
            // Empty ranges let the accessors return empty text without testing for a host.
            url.m_username_begin = url.m_username_end = out.size();
            url.m_password_begin = url.m_password_end = out.size();
            url.m_host_begin = url.m_host_end = out.size();
        }
        url.m_port = record.port;
        url.m_opaque_path = record.opaque_path;
        if (!record.host && !record.opaque_path && record.path.size() > 1 && record.path[0].empty()) {
            // Without "/." the path's leading empty segment would read as an authority next time.
            out += "/.";
        }
        // Taken after any "/.", so "x:/.//b" keeps that prefix in the full text while its pathname
        // is "//b".
        url.m_path_begin = out.size();
        if (record.opaque_path) {
            out += record.opaque;
        } else {
            for (const std::string& segment : record.path) {
                out += '/';
                out += segment;
            }
        }
        url.m_path_end = out.size();
        if (record.query) {
            // Written for an empty query as well; the begin offset being set is what tells it from
            // no query.
            out += '?';
            url.m_query_begin = out.size();
            out += *record.query;
        }
        if (record.fragment) {
            out += '#';
            url.m_fragment_begin = out.size();
            out += *record.fragment;
        }
        return url;
    }
};

Result<Url> Url::parse(std::string_view input) {
    const std::string prepared = preprocess(to_valid_utf8(input));
    auto record = parse_record(prepared);
    if (!record) return fail(std::move(record).error());
    return Parts::assemble(std::move(*record));
}

std::string_view Url::scheme() const { return slice(0, m_scheme_end); }
std::string_view Url::username() const { return slice(m_username_begin, m_username_end); }
std::string_view Url::password() const { return slice(m_password_begin, m_password_end); }

std::optional<std::string_view> Url::host() const {
    if (!m_has_host) return std::nullopt;
    return slice(m_host_begin, m_host_end);
}

// Returns empty text both for an empty host and for none; host() tells the two apart.
std::string_view Url::hostname() const { return slice(m_host_begin, m_host_end); }

std::string Url::host_and_port() const {
    std::string out(hostname());
    if (m_port) {
        out += ':';
        out += std::to_string(*m_port);
    }
    return out;
}

std::string_view Url::pathname() const { return slice(m_path_begin, m_path_end); }

std::optional<std::string_view> Url::query() const {
    if (!m_query_begin) return std::nullopt;
    // The fragment offset points behind its '#', so one less ends the query just before that sign.
    const std::size_t end = m_fragment_begin ? *m_fragment_begin - 1 : m_href.size();
    return slice(*m_query_begin, end);
}

std::optional<std::string_view> Url::fragment() const {
    if (!m_fragment_begin) return std::nullopt;
    return slice(*m_fragment_begin, m_href.size());
}

std::string Url::search() const {
    auto q = query();
    // An empty query gives empty text, without the '?' that the full URL still carries.
    if (!q || q->empty()) return {};
    return "?" + std::string(*q);
}

std::string Url::hash() const {
    auto f = fragment();
    // As with search(), a bare '#' counts as nothing here.
    if (!f || f->empty()) return {};
    return "#" + std::string(*f);
}

std::string Url::origin() const {
    const std::string_view s = scheme();
    if (s == "blob") {
        // A blob URL's origin is that of the URL in its path, for http, https and file only.
        auto inner = Url::parse(pathname());
        // The inner scheme is never "blob", so this goes one level deep at most. An inner "file"
        // URL still yields "null" from its own origin().
        if (inner && (inner->scheme() == "http" || inner->scheme() == "https" || inner->scheme() == "file")) {
            return inner->origin();
        }
        return "null";
    }
    if (s == "http" || s == "https" || s == "ws" || s == "wss" || s == "ftp") {
        return std::string(s) + "://" + host_and_port();
    }
    return "null";
}

} // namespace velko::platform
