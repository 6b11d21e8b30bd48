// The application context of Velko-kestrel: every value is a constant of the program; nothing is
// read from a file, the registry or the environment while it is built.
//
// Thread-safe: build_app_context may run on any thread (the entry runs it on a thread of its own);
// the tables it returns are only read afterwards.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "velko/context/assets.hpp"
#include "velko/framework/context.hpp"

namespace velko::context {

inline constexpr std::string_view app_identifier = "io.velko.desktop.kestrel";
inline constexpr std::string_view product_name = "Velko-kestrel";
inline constexpr std::string_view version_text = "1.0.0";

// The embedded front end as the framework reads it: exact-key lookup that decompresses afresh on
// every call, and iteration over the stored (compressed) bytes. No content security policy is
// configured, so the table carries no content-security hashes for one.
class EmbeddedAssetTable final : public framework::AssetTable {
public:
    explicit EmbeddedAssetTable(std::span<const EmbeddedFile> files);
    // The files embedded when the program was built.
    static EmbeddedAssetTable builtin() { return EmbeddedAssetTable(embedded_files()); }

    std::optional<std::string> get(std::string_view key) const override;
    void for_each(const std::function<void(std::string_view key, std::span<const std::uint8_t> stored)>&
                      visit) const override;

private:
    std::span<const EmbeddedFile> m_files;
};

// The context the framework is built with; its capability set grants the application's commands,
// which the shell names. A built-in value that does not parse is an internal failure (it cannot
// happen with this program's values).
framework::AppContext build_app_context(EmbeddedAssetTable assets,
                                        std::span<const std::string_view> app_commands);

} // namespace velko::context
