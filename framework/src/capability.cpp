/*
 * Decides whether a command call may go through and which grants cover it. URL patterns are
 * compiled into lower-cased parts and later compared one by one with the address a remote call
 * comes from, while labels and paths go through a small glob matcher. check_call ties these
 * together: denials first, then the command's grants, filtered by origin and by label. The
 * functions work on their arguments alone and keep no state between calls.
 */
#include "velko/framework/capability.hpp"

#include <charconv>

namespace velko::framework {

namespace {

// Independent of the C locale, unlike std::tolower; bytes outside A to Z, those of UTF-8 sequences
// included, pass unchanged.
char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

std::string lowered(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        c = ascii_lower(c);
    return out;
}

// Expects a lower-cased scheme. For an unlisted scheme nothing comes back, and compile then keeps
// whatever port is written, since no number equals an empty optional.
std::optional<std::uint16_t> default_port(std::string_view scheme) {
    if (scheme == "https" || scheme == "wss") return 443;
    if (scheme == "http" || scheme == "ws") return 80;
    if (scheme == "ftp") return 21;
    return std::nullopt;
}

bool host_char_ok(char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_';
}

} // namespace

// The whole text must match, and "*" has no escape. With pattern "a*bc" and text "abbc" the star
// first takes nothing, "b" matches and "c" fails on the second "b"; the star then takes one "b"
// and the rest matches.
bool glob_matches(std::string_view pattern, std::string_view text) {
    // Iterative matching with one backtrack point: the last "*" seen and where its run ended.
    std::size_t p = 0, t = 0;
    std::optional<std::size_t> star;
    std::size_t star_text = 0;
    while (t < text.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            star_text = t;
        } else if (p < pattern.size() && pattern[p] == text[t]) {
            ++p;
            ++t;
        } else if (star) {
            // Retrying the last star is enough, as a longer run for an earlier one could not find
            // a match that this one misses. star_text grows at each retry, so the loop ends.
            p = *star + 1;
            t = ++star_text;
        } else {
            return false;
        }
    }
    // The text is used up: trailing stars may stand for nothing, but any other rest means no
    // match, so "abc*" refuses "ab".
    while (p < pattern.size() && pattern[p] == '*')
        ++p;
    return p == pattern.size();
}

Result<UrlPattern> UrlPattern::compile(std::string_view pattern) {
    UrlPattern out;
    out.m_source = std::string(pattern);
    auto sep = pattern.find("://");
    if (sep == std::string_view::npos || sep == 0)
        return fail("URL pattern without a scheme: " + out.m_source);
    out.m_scheme = lowered(pattern.substr(0, sep));
    for (char c : out.m_scheme) {
        bool ok = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
        if (!ok) return fail("URL pattern with an invalid scheme: " + out.m_source);
    }
    std::string_view rest = pattern.substr(sep + 3);
    // Query and fragment match anything: cut them off first.
    if (auto cut = rest.find_first_of("?#"); cut != std::string_view::npos) rest = rest.substr(0, cut);
    std::string_view authority = rest;
    std::string_view path;
    if (auto slash = rest.find('/'); slash != std::string_view::npos) {
        authority = rest.substr(0, slash);
        path = rest.substr(slash);
    }
    if (authority.find('@') != std::string_view::npos)
        return fail("URL pattern with user information: " + out.m_source);
    std::string_view host = authority;
    // A bracketed IPv6 host does not compile: "[::1]" fails here because "1]" is no number, and
    // "[::1]:8080" fails later on its brackets.
    if (auto colon = authority.rfind(':'); colon != std::string_view::npos) {
        host = authority.substr(0, colon);
        std::string_view digits = authority.substr(colon + 1);
        unsigned value = 0;
        auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
        if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size() || value > 65535)
            return fail("URL pattern with an invalid port: " + out.m_source);
        auto port = static_cast<std::uint16_t>(value);
        // A default port counts as none: ":443" under https leaves m_port unset, ":8443" is
        // stored.
        if (port != default_port(out.m_scheme)) out.m_port = port;
    }
    // Only a leading "*." is a wildcard; a star elsewhere, as in "a.*.com" or a lone "*", is
    // refused by host_char_ok.
    if (host.starts_with("*.")) {
        out.m_host_wildcard = true;
        host.remove_prefix(2);
    }
    out.m_host = lowered(host);
    if (out.m_host.empty()) return fail("URL pattern without a host: " + out.m_source);
    for (char c : out.m_host)
        if (!host_char_ok(c)) return fail("URL pattern with an unsupported host: " + out.m_source);
    // Without a path, or with a lone "/", the glob stays unset and matches accepts every path.
    if (!path.empty() && path != "/") out.m_path_glob = std::string(path);
    return out;
}

bool UrlPattern::matches(const platform::Url& url) const {
    if (url.scheme() != m_scheme) return false;
    auto host = url.host();
    if (!host) return false;
    // For "*.example.com" the stored host has 11 characters, so at least 12 are needed before the
    // dot can be looked up: "example.com" fails on size, "badexample.com" on the dot.
    if (m_host_wildcard) {
        // "*" runs over any characters, the dots of deeper subdomains included; the bare domain has no
        // "." before it and does not match.
        if (host->size() < m_host.size() + 1 || !host->ends_with(m_host) ||
            (*host)[host->size() - m_host.size() - 1] != '.')
            return false;
    } else if (*host != m_host) {
        return false;
    }
    if (url.port() != m_port) return false;
    if (m_path_glob && !glob_matches(*m_path_glob, url.pathname())) return false;
    return true;
}

std::string acl_refusal_text(std::string_view command_key) {
    return "Command " + std::string(command_key) + " not allowed by ACL";
}

// On success the list holds at least one grant, in stored order. The pointers lead into
// set.allowed, so the set must outlive them unchanged.
Result<std::vector<const CommandGrant*>> check_call(const CapabilitySet& set, const CallSite& call) {
    if (set.denied.find(std::string(call.command_key)) != set.denied.end())
        return fail(acl_refusal_text(call.command_key));
    auto found = set.allowed.find(std::string(call.command_key));
    if (found == set.allowed.end()) return fail(acl_refusal_text(call.command_key));

    std::vector<const CommandGrant*> kept;
    for (const CommandGrant& grant : found->second) {
        // A local grant fits local calls only. A URL pattern needs a remote call that carries a
        // URL, so it never admits a local call, whatever its address.
        bool origin_ok = std::visit(
            [&](const auto& origin) {
                using O = std::decay_t<decltype(origin)>;
                if constexpr (std::is_same_v<O, LocalOrigin>) {
                    return call.origin.local;
                } else {
                    return !call.origin.local && call.origin.url && origin.matches(*call.origin.url);
                }
            },
            grant.origin);
        if (!origin_ok) continue;
        // One matching label is enough, the web view's or the window's; a grant with both lists
        // empty fits no call.
        bool label_ok = false;
        for (const auto& pattern : grant.webviews)
            if (glob_matches(pattern, call.webview_label)) label_ok = true;
        if (!label_ok)
            for (const auto& pattern : grant.windows)
                if (glob_matches(pattern, call.window_label)) label_ok = true;
        if (label_ok) kept.push_back(&grant);
    }
    if (kept.empty()) return fail(acl_refusal_text(call.command_key));
    return kept;
}

} // namespace velko::framework
