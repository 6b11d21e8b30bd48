#include "velko/signin/handoff_url.hpp"

#include "velko/build_settings.hpp"
#include "velko/platform/utf8.hpp"

namespace velko::signin {

std::string percent_encode(std::string_view text) {
    static constexpr char k_hex[] = "0123456789ABCDEF";
    std::string encoded;
    encoded.reserve(text.size() * 3);
    for (unsigned char c : text) {
        bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                          c == '-' || c == '.' || c == '_' || c == '~';
        if (unreserved) {
            encoded.push_back(static_cast<char>(c));
        } else {
            encoded.push_back('%');
            encoded.push_back(k_hex[c >> 4]);
            encoded.push_back(k_hex[c & 0x0F]);
        }
    }
    return encoded;
}

std::string same_origin_path(std::string_view url_or_path) {
    std::string_view rest = platform::trim_unicode_white_space(url_or_path);
    if (auto scheme_end = rest.find("://"); scheme_end != std::string_view::npos)
        rest.remove_prefix(scheme_end + 3);
    auto start = rest.find_first_of("/?#");
    if (start == std::string_view::npos) return "/";
    std::string path =
        rest[start] == '/' ? std::string(rest.substr(start)) : "/" + std::string(rest.substr(start));
    auto slashes = path.find_first_not_of('/');
    // Keep exactly one of the leading slashes ("//host/x" would name another host).
    if (slashes == std::string::npos) return "/";
    if (slashes > 1) path.erase(0, slashes - 1);
    return path;
}

std::string session_url(std::string_view ticket, std::string_view path) {
    return std::string(build::vendor_origin) + "/api/sso/session?ticket=" + percent_encode(ticket) +
           "&next=" + percent_encode(path);
}

} // namespace velko::signin
