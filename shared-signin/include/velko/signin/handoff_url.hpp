// The one-time hand-off URL on the vendor web origin and the same-origin path that it carries.
// Pure functions; none can fail.
#pragma once

#include <string>
#include <string_view>

namespace velko::signin {

// The vendor origin, "/api/sso/session?ticket=", the encoded ticket, "&next=", the encoded path.
std::string session_url(std::string_view ticket, std::string_view path);

// Every byte of the UTF-8 text but A-Z a-z 0-9 - . _ ~ as "%XX" with upper-case hex digits.
std::string percent_encode(std::string_view text);

// The path, query and fragment of a URL or path, beginning with exactly one "/": white space trimmed,
// everything up to the first "://" dropped, then everything before the first "/", "?" or "#".
std::string same_origin_path(std::string_view url_or_path);

} // namespace velko::signin
