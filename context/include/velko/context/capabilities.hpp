// The capability set: which commands a page may call, from which origins and in which windows.
//
// Thread-safe: pure functions of their arguments.
#pragma once

#include <span>
#include <string_view>

#include "velko/framework/capability.hpp"

namespace velko::context {

// The window labels every grant covers.
std::span<const std::string_view> granted_window_patterns();

struct VendorHosts {
    std::string_view origin;      // "https://velko.example", a port allowed
    std::string_view second_host; // "velko-panel.example", a port allowed
    std::string_view domain;      // "velko.example"
};

// The three remote patterns: the vendor origin's host (with its port), the second vendor host, and
// every subdomain of the vendor domain, all https.
std::vector<std::string> remote_patterns(const VendorHosts& hosts);

// The manifests of the application and of the framework's core plugins, and the grant table of the
// shell's one capability: local pages and the three remote patterns, in the windows above, with the
// core default groups and every allow- permission of the application. The application's commands are
// the ones the shell names, each with its allow- and deny- permission in "__app-acl__". A pattern
// that does not compile is an internal failure.
framework::CapabilitySet build_capability_set(const VendorHosts& hosts,
                                              std::span<const std::string_view> app_commands);

} // namespace velko::context
