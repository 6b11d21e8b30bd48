// The application context: who the application is and how it is set up. The context layer builds
// one AppContext at start and hands it to Builder::build, which owns it from then on; afterwards it
// is never changed and is read from any thread without locking.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "velko/framework/capability.hpp"
#include "velko/platform/result.hpp"

namespace velko::framework {

// A semantic version: three dot-separated decimal numbers without leading zeros, then an optional
// pre-release after "-" and optional build metadata after "+".
struct SemVer {
    std::uint64_t major = 0;
    std::uint64_t minor = 0;
    std::uint64_t patch = 0;
    std::string pre_release; // empty when there is none
    std::string build;       // empty when there is none

    static Result<SemVer> parse(std::string_view text);
    // "1.2.3", "1.2.3-rc.1+build.5".
    std::string to_string() const;
    bool operator==(const SemVer&) const = default;
};

struct PackageDetails {
    std::string name;
    SemVer version;
    // These three refer to constant data of the program; they are not copies.
    std::string_view authors;
    std::string_view description;
    std::string_view internal_name;
};

// The settings of the configuration that this framework reads or reports. A setting the framework
// has no use for is not represented.
struct AppConfiguration {
    // Reverse-domain name of the application. It names the folders of the browsing data and caches
    // ($XDG_DATA_HOME/<identifier>, $XDG_CACHE_HOME/<identifier>), and the app plugin reports it.
    std::string identifier;
    std::optional<std::string> product_name;
    std::optional<std::string> version;
    // The bundle's publisher; absent in this program.
    std::optional<std::string> publisher;
};

// A window icon in 8-bit RGBA, alpha not premultiplied, rows from top to bottom. The pixels are
// constant data of the program: the icon refers to them and never copies them.
struct Icon {
    std::span<const std::uint8_t> rgba; // width * height * 4 bytes
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

// The embedded content of the application, served to pages on the framework's local scheme
// (see local_scheme in app.hpp). Keys are paths with forward slashes and a leading "/" ("/index.html"),
// compared byte for byte. Implementations must be safe to call from any thread.
class AssetTable {
public:
    virtual ~AssetTable() = default;

    // The content of the entry whose key equals `key` exactly, decompressed; none when there is no
    // such entry. Decoding is the table's work: the framework serves what this returns unchanged.
    virtual std::optional<std::string> get(std::string_view key) const = 0;

    // Every entry as its key and its stored (possibly compressed) bytes.
    virtual void
    for_each(const std::function<void(std::string_view key, std::span<const std::uint8_t> stored)>& visit)
        const = 0;
};

struct AppContext {
    AppConfiguration config;
    std::shared_ptr<const AssetTable> assets; // may be null: then the local scheme serves nothing
    std::optional<Icon> default_window_icon;  // given to every window that has no icon of its own
    PackageDetails package;
    CapabilitySet capabilities;
    // Scripts added to every web view, top-level document only, after the framework's own script and
    // before the window's initialization scripts. The global page API is global_page_api_script()
    // (plugins.hpp); these refer to constant data.
    std::vector<std::string_view> global_page_api_scripts;
};

} // namespace velko::framework
