#include <gtest/gtest.h>

#include "velko/context/app_context.hpp"
#include "velko/framework/plugins.hpp"

using namespace velko::context;
namespace fw = velko::framework;

TEST(AssetTable, ExactKeysOnly) {
    EmbeddedAssetTable table = EmbeddedAssetTable::builtin();
    auto page = table.get("/index.html");
    ASSERT_TRUE(page);
    EXPECT_EQ(page->size(), 472u);
    for (std::string_view key : {"index.html", "/", "/INDEX.HTML", "/index.html/", "//index.html", ""})
        EXPECT_FALSE(table.get(key)) << key;

    std::vector<std::string> keys;
    table.for_each([&](std::string_view key, std::span<const std::uint8_t> stored) {
        keys.emplace_back(key);
        // Iteration hands out the stored bytes, still compressed.
        std::string_view bytes(reinterpret_cast<const char*>(stored.data()), stored.size());
        EXPECT_EQ(brotli_decompress(bytes), page);
        EXPECT_NE(stored.size(), page->size());
    });
    EXPECT_EQ(keys, std::vector<std::string>{"/index.html"});
}

TEST(AppContext, WhoTheApplicationIs) {
    constexpr std::string_view commands[] = {"tts_speak"};
    fw::AppContext context = build_app_context(EmbeddedAssetTable::builtin(), commands);
    EXPECT_EQ(context.config.identifier, "io.velko.desktop.kestrel");
    EXPECT_EQ(context.config.product_name, "Velko-kestrel");
    EXPECT_EQ(context.config.version, "1.0.0");
    EXPECT_FALSE(context.config.publisher);
    EXPECT_EQ(context.package.name, "Velko-kestrel");
    EXPECT_EQ(context.package.version, (fw::SemVer{1, 0, 0, "", ""}));
    EXPECT_EQ(context.package.authors, "Velko");
    EXPECT_EQ(context.package.description, "Velko desktop standalone \u2014 kestrel");
    EXPECT_EQ(context.package.internal_name, "velko_kestrel");

    ASSERT_TRUE(context.default_window_icon);
    EXPECT_EQ(context.default_window_icon->width, 16u);
    EXPECT_EQ(context.default_window_icon->height, 16u);
    // The icon refers to the constant pixels; it holds no copy.
    EXPECT_EQ(context.default_window_icon->rgba.data(), default_icon_rgba().data());
    EXPECT_EQ(context.default_window_icon->rgba.size(), 1024u);

    ASSERT_EQ(context.global_page_api_scripts.size(), 1u);
    EXPECT_EQ(context.global_page_api_scripts[0].data(), fw::global_page_api_script().data());
    ASSERT_TRUE(context.assets);
    EXPECT_TRUE(context.assets->get("/index.html"));
    EXPECT_FALSE(context.capabilities.allowed.empty());
    EXPECT_TRUE(context.capabilities.allowed.contains("tts_speak"));
}
