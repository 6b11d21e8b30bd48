#include <algorithm>
#include <gtest/gtest.h>

#include "velko/context/assets.hpp"

using namespace velko::context;

TEST(EmbeddedFiles, OnePlaceholderPageStoredCompressed) {
    auto files = embedded_files();
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].key, "/index.html");
    auto page = brotli_decompress(files[0].compressed);
    ASSERT_TRUE(page);
    EXPECT_LT(files[0].compressed.size(), page->size());
    EXPECT_EQ(page->size(), 472u);
    EXPECT_TRUE(page->starts_with("<!doctype html>\n<!--\n"));
    EXPECT_TRUE(page->ends_with("-->\n<html><body></body></html>\n"));
    EXPECT_EQ(std::count(page->begin(), page->end(), '\n'), 10);
}

TEST(EmbeddedFiles, BrokenStreamsGiveNothing) {
    std::string_view stored = embedded_files()[0].compressed;
    EXPECT_FALSE(brotli_decompress(stored.substr(0, stored.size() - 1)));
    EXPECT_FALSE(brotli_decompress(std::string(stored) + "x"));
    EXPECT_FALSE(brotli_decompress("not brotli at all"));
}

TEST(DefaultIcon, RoundedGreenSquare) {
    auto px = default_icon_rgba();
    auto at = [&](int col, int row) {
        return &px[static_cast<std::size_t>(((row - 1) * 16 + (col - 1)) * 4)];
    };
    // Corners clear, then fading in along both edges.
    for (auto [col, row] : {std::pair{1, 1}, {16, 1}, {1, 16}, {16, 16}})
        EXPECT_EQ(at(col, row)[3], 0);
    EXPECT_EQ(at(2, 1)[3], 0x60);
    EXPECT_EQ(at(3, 1)[3], 0xD5);
    EXPECT_EQ(at(4, 1)[3], 0xFB);
    EXPECT_EQ(at(1, 4)[3], 0xFB);
    EXPECT_EQ(at(5, 1)[3], 0xFF);
    EXPECT_EQ(at(2, 2)[3], 0xFF);
    // Light green at the top left, very dark at the bottom right.
    EXPECT_GT(at(2, 2)[1], 150);
    EXPECT_LT(at(15, 15)[1], 60);
    // The cream centre of the ring at column 12, row 12.
    EXPECT_GT(at(12, 12)[0], 200);
}
