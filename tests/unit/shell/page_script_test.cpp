/*
 * Checks the text run at the start of a page: the global assignments come first, so the page
 * script after them can read them.
 */
#include <gtest/gtest.h>

#include "velko/shell/page_script.hpp"

using velko::shell::page_script;
using velko::shell::window_init_script;

TEST(WindowInitScript, GlobalsThenThePageScript) {
    EXPECT_EQ(window_init_script("https://a.example/x?y=1&z", std::string_view("fa")),
              "window.__VK_PANEL_URL=\"https://a.example/x?y=1&z\";\nwindow.__VK_BOOT_LANG=\"fa\";\n" +
                  std::string(page_script()));
    // An empty language still writes its line, while nullopt below leaves the line out.
    EXPECT_EQ(window_init_script("https://a.example/", std::string_view("")),
              "window.__VK_PANEL_URL=\"https://a.example/\";\nwindow.__VK_BOOT_LANG=\"\";\n" +
                  std::string(page_script()));
    // Further windows set no boot language.
    EXPECT_EQ(window_init_script("https://a.example/", std::nullopt),
              "window.__VK_PANEL_URL=\"https://a.example/\";\n" + std::string(page_script()));
}

TEST(WindowInitScript, CarriesTheSpeechBridgeAndTheGuard) {
    // Looks for marker names only, so the script around them can change freely.
    EXPECT_NE(page_script().find("__VELKO_DESKTOP_BRIDGE_INSTALLED__"), std::string_view::npos);
    EXPECT_NE(page_script().find("__vkScopeTarget"), std::string_view::npos);
}
