// The capability set and the check of one page call against it.
//
// Thread-safe: a CapabilitySet is built once before the application and only read afterwards; every
// function here is pure.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "velko/platform/result.hpp"
#include "velko/platform/url.hpp"

namespace velko::framework {

// Label patterns: "*" matches any run of characters, the empty run included; every other character
// matches only itself, letter case counting. No other character is special.
bool glob_matches(std::string_view pattern, std::string_view text);

// A remote-origin pattern in the forms the capability set uses:
//   scheme "://" host [":" port] [path] ["?" query] ["#" fragment]
// - scheme: literal, compared in lower case;
// - host: literal (compared in lower case), or "*." followed by a literal, which matches every host
//   that ends with "." and that literal, at any depth (the bare literal does not match);
// - port: digits; without one the pattern matches only the scheme's default port; the default port
//   written out counts as none;
// - path: none or "/" matches every path; any other path is a label-style glob on the URL's path;
// - query and fragment: ignored, they match anything.
class UrlPattern {
public:
    // The error says what is wrong; a pattern of the capability set that does not compile is an
    // internal failure for the caller to report.
    static Result<UrlPattern> compile(std::string_view pattern);

    bool matches(const platform::Url& url) const;
    const std::string& source() const { return m_source; }

private:
    UrlPattern() = default;
    std::string m_source;
    std::string m_scheme;
    std::string m_host;           // lower case, without the "*." of a wildcard
    bool m_host_wildcard = false; // "*." prefix given
    std::optional<std::uint16_t> m_port;
    std::optional<std::string> m_path_glob; // none: any path
};

// A grant's page origin: the application's own content (the local scheme), or remote pages whose
// URL matches the pattern.
struct LocalOrigin {};
using GrantOrigin = std::variant<LocalOrigin, UrlPattern>;

struct CommandGrant {
    GrantOrigin origin;
    std::vector<std::string> windows;  // window-label globs
    std::vector<std::string> webviews; // web-view-label globs
    std::optional<std::uint64_t> scope_ref;
};

// Command key → grants, in the order in which they were made. Keys: an application command by its
// bare name ("velko_open_window"), a core command as "plugin:<plugin>|<command>".
using GrantTable = std::map<std::string, std::vector<CommandGrant>>;

struct CommandPermission {
    std::string identifier;
    std::vector<std::string> commands_allow;
    std::vector<std::string> commands_deny;
    std::optional<std::string> description;
    std::optional<std::vector<nlohmann::json>> scope_allow;
    std::optional<std::vector<nlohmann::json>> scope_deny;
    std::optional<std::vector<std::string>> platforms;
    std::optional<std::string> version;
};

struct PermissionGroup {
    std::string identifier;
    std::string description;
    std::vector<std::string> permissions; // permission identifiers, in order
};

struct PermissionManifest {
    std::optional<PermissionGroup> default_group;
    std::map<std::string, CommandPermission> permissions;
    std::map<std::string, PermissionGroup> groups;
    std::optional<nlohmann::json> global_scope_schema;
};

struct CapabilitySet {
    std::map<std::string, PermissionManifest> manifests;
    GrantTable allowed;
    GrantTable denied;
    std::map<std::uint64_t, nlohmann::json> command_scopes;
    std::map<std::string, nlohmann::json> global_scopes;
};

// The origin of the document that made a call: the application's own content, or a page URL.
// A document of no origin the set can grant (about:blank, data:, a page shown from a string) is a
// remote URL that no https pattern matches.
struct CallerOrigin {
    bool local = false;
    std::optional<platform::Url> url; // set when not local
};

struct CallSite {
    std::string_view command_key; // as the page sent it
    std::string_view window_label;
    std::string_view webview_label;
    const CallerOrigin& origin;
};

// The check of one call, whole: a key in the denied table is refused; a key not in the allowed table
// is refused; otherwise the grants whose origin matches the caller and whose web-view globs match
// the web-view label (or, failing that, whose window globs match the window label) are kept. None
// kept is a refusal. The error is the refusal text "Command <key> not allowed by ACL".
Result<std::vector<const CommandGrant*>> check_call(const CapabilitySet& set, const CallSite& call);

// The refusal text of check_call.
std::string acl_refusal_text(std::string_view command_key);

} // namespace velko::framework
