/*
 * Assembles the framework's context from compiled-in constants, build settings and the embedded
 * files. The asset table is a view over static data that decompresses on lookup, and the context
 * shares ownership of it. Vendor hosts and command names go through build_capability_set to become
 * the grants. Built-in values that do not parse or decode end the program through fatal instead of
 * reaching the caller as errors.
 */
#include "velko/context/app_context.hpp"

#include "velko/build_settings.hpp"
#include "velko/context/capabilities.hpp"
#include "velko/framework/plugins.hpp"
#include "velko/platform/fatal.hpp"

namespace velko::context {

namespace fw = velko::framework;

EmbeddedAssetTable::EmbeddedAssetTable(std::span<const EmbeddedFile> files) : m_files(files) {}

// Scans for an exact match, so "/index.html" is found and "index.html" is not. An unknown key
// gives none, which callers can thus tell apart from a broken entry, since that is fatal.
std::optional<std::string> EmbeddedAssetTable::get(std::string_view key) const {
    for (const EmbeddedFile& file : m_files) {
        if (file.key != key) continue;
        auto content = brotli_decompress(file.compressed);
        // The build wrote every entry; one that does not decode is a broken program.
        if (!content) velko::platform::fatal("embedded asset " + std::string(key) + " does not decode");
        return content;
    }
    return std::nullopt;
}

void EmbeddedAssetTable::for_each(
    const std::function<void(std::string_view key, std::span<const std::uint8_t> stored)>& visit) const {
    // Only the view's type changes here; the visitor sees the embedded bytes themselves, not a
    // copy.
    for (const EmbeddedFile& file : m_files)
        visit(file.key,
              {reinterpret_cast<const std::uint8_t*>(file.compressed.data()), file.compressed.size()});
}

fw::AppContext build_app_context(EmbeddedAssetTable assets, std::span<const std::string_view> app_commands) {
    fw::AppConfiguration config;
    config.identifier = std::string(app_identifier);
    config.product_name = std::string(product_name);
    config.version = std::string(version_text);

    // Parsed before the context is filled, because the package details need the structured version
    // while the configuration keeps the text.
    auto version = fw::SemVer::parse(version_text);
    if (!version) velko::platform::fatal("invalid package version: " + version.error());

    fw::AppContext context;
    context.config = std::move(config);
    context.assets = std::make_shared<const EmbeddedAssetTable>(std::move(assets));
    context.default_window_icon = fw::Icon{default_icon_rgba(), default_icon_size, default_icon_size};
    context.package = fw::PackageDetails{
        .name = std::string(product_name),
        .version = std::move(*version),
        .authors = "Velko",
        .description = "Velko desktop standalone — kestrel",
        .internal_name = "velko_kestrel",
    };
    context.capabilities = build_capability_set(
        {
            .origin = velko::build::vendor_origin,
            .second_host = velko::build::second_vendor_host,
            .domain = velko::build::vendor_domain,
        },
        app_commands);
    context.global_page_api_scripts = {fw::global_page_api_script()};
    return context;
}

} // namespace velko::context
