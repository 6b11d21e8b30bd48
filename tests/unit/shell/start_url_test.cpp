/*
 * Checks which address the app opens: its first argument if that is an https address on the
 * panel's host, otherwise the built-in panel page. Expected addresses are built from
 * vendor_origin, so the tests follow the build's setting.
 */
#include <gtest/gtest.h>

#include "velko/build_settings.hpp"
#include "velko/shell/start_url.hpp"

using velko::shell::builtin_panel_url;
using velko::shell::choose_start_url;

namespace {

// The panel's origin with its scheme and host in capitals, its port kept.
std::string shouted_origin() {
    std::string origin(velko::build::vendor_origin);
    auto host_end = origin.find(':', 8);
    for (std::size_t i = 0; i < origin.size() && i < host_end; ++i)
        if (origin[i] >= 'a' && origin[i] <= 'z') origin[i] = static_cast<char>(origin[i] - 'a' + 'A');
    return origin;
}

} // namespace

TEST(StartUrl, PanelUrlIsTheVendorPanelPage) {
    EXPECT_EQ(builtin_panel_url(),
              std::string(velko::build::vendor_origin) + "/app/kestrel?standalone=1&sv=1.0.0.2");
}

TEST(StartUrl, FirstArgumentOnThePanelHostIsKeptAsGiven) {
    std::string origin(velko::build::vendor_origin);
    std::string host = origin.substr(8, origin.find(':', 8) - 8);
    const std::string accepted[] = {
        origin + "/app/other?x=1#top",
        "https://" + host + ":9999/elsewhere?q",
        shouted_origin() + "/App/Kestrel",
        "  " + origin + "/padded  ",
        "https://user:pw@" + host + "/with-credentials",
    };
    // The port, letter case, credentials and outer spaces do not matter to the check, and the
    // argument comes back unchanged, spaces included.
    for (const std::string& url : accepted)
        EXPECT_EQ(choose_start_url({{"velko-kestrel", url}}), url) << url;
}

TEST(StartUrl, AnyOtherFirstArgumentFallsBackToThePanel) {
    std::string origin(velko::build::vendor_origin);
    std::string host = origin.substr(8, origin.find(':', 8) - 8);
    std::string panel(builtin_panel_url());
    // The host must match as a whole, so a longer name that begins or ends with it is refused, as
    // are plain http and invalid UTF-8.
    const std::string rejected[] = {
        "http://" + host + "/app/kestrel",
        "https://elsewhere.example/app/kestrel",
        "https://" + host + ".evil.example/",
        "https://sub." + host + "/",
        "--some-option",
        "/app/kestrel",
        "https:",
        "",
        origin + "/\xff",
    };
    for (const std::string& url : rejected)
        EXPECT_EQ(choose_start_url({{"velko-kestrel", url}}), panel) << url;
    // A list with just the program name and an empty list both mean no argument.
    EXPECT_EQ(choose_start_url({{"velko-kestrel"}}), panel);
    EXPECT_EQ(choose_start_url({}), panel);
}

TEST(StartUrl, OnlyTheFirstArgumentCounts) {
    std::string origin(velko::build::vendor_origin);
    std::string panel(builtin_panel_url());
    // A good address in second place does not rescue a bad first argument.
    EXPECT_EQ(choose_start_url({{"velko-kestrel", "nonsense", origin + "/later"}}), panel);
    EXPECT_EQ(choose_start_url({{"velko-kestrel", origin + "/first", "https://elsewhere.example/"}}),
              origin + "/first");
}
