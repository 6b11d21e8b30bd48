#include <gtest/gtest.h>

#include "velko/context/capabilities.hpp"
#include "velko/framework/plugins.hpp"

using namespace velko::context;
namespace fw = velko::framework;

namespace {

const VendorHosts k_hosts{"https://app.velko.example", "velko-panel.example", "velko.example"};

// The rules do not depend on which commands the application names; the shell's own names are
// checked with the shell.
constexpr std::string_view k_commands[] = {
    "tts_speak",          "velko_app_ready",          "velko_open_window",
    "velko_signin_state", "velko_signin_forget_here", "roven_devtools",
    "roven_set_options"};

struct Call {
    const char* name;
    const char* page; // nullptr: the application's own content
    const char* window;
    const char* command;
    std::size_t grants; // 0: refused
};

std::size_t granted(const fw::CapabilitySet& set, const Call& call) {
    fw::CallerOrigin origin;
    if (call.page == nullptr) {
        origin.local = true;
    } else {
        auto url = velko::platform::Url::parse(call.page);
        EXPECT_TRUE(url) << call.page;
        origin.url = std::move(*url);
    }
    auto result = fw::check_call(set, fw::CallSite{call.command, call.window, call.window, origin});
    if (!result) {
        EXPECT_EQ(result.error(), "Command " + std::string(call.command) + " not allowed by ACL")
            << call.name;
        return 0;
    }
    return result->size();
}

} // namespace

TEST(CapabilitySet, ChecksOriginWindowAndCommand) {
    fw::CapabilitySet set = build_capability_set(k_hosts, k_commands);
    const std::string panel = "https://app.velko.example/app/kestrel?standalone=1&sv=1.0.0.2";
    const Call calls[] = {
        {"panel in main: vendor origin and subdomain grants", panel.c_str(), "main", "tts_speak", 2},
        {"battle window", panel.c_str(), "velko-battle-7", "tts_speak", 2},
        {"battle window, empty suffix", panel.c_str(), "velko-battle-", "tts_speak", 2},
        {"private window", panel.c_str(), "private-x", "tts_speak", 2},
        {"default label of further windows", panel.c_str(), "velko-game", "tts_speak", 0},
        {"label case counts", panel.c_str(), "Main", "tts_speak", 0},
        {"label case counts, glob", panel.c_str(), "VELKO-BATTLE-1", "tts_speak", 0},
        {"http on the vendor host", "http://app.velko.example/app/kestrel", "main", "tts_speak", 0},
        {"second vendor host", "https://velko-panel.example/x", "main", "velko_open_window", 1},
        {"sub-subdomain", "https://a.b.velko.example/", "main", "velko_signin_state", 1},
        {"bare vendor domain", "https://velko.example/", "main", "tts_speak", 0},
        {"look-alike domain", "https://evilvelko.example/", "main", "tts_speak", 0},
        {"other port on the vendor host", "https://app.velko.example:8443/", "main", "tts_speak", 0},
        {"own content", nullptr, "main", "velko_app_ready", 1},
        {"own content in another window", nullptr, "velko-game", "velko_app_ready", 0},
        {"no handler, still granted", panel.c_str(), "main", "roven_devtools", 2},
        {"unknown command", panel.c_str(), "main", "velko_nothing", 0},
        {"page shown from a string", "about:blank", "main", "tts_speak", 0},
    };
    for (const Call& call : calls)
        EXPECT_EQ(granted(set, call), call.grants) << call.name;
}

TEST(CapabilitySet, GrantsExactlyTheCoreDefaults) {
    fw::CapabilitySet set = build_capability_set(k_hosts, k_commands);
    std::size_t defaults = 0;
    for (const fw::CorePlugin& plugin : fw::core_plugins()) {
        for (std::string_view command : plugin.commands) {
            bool is_default =
                std::find(plugin.defaults.begin(), plugin.defaults.end(), command) != plugin.defaults.end();
            EXPECT_EQ(set.allowed.contains(fw::core_command_key(plugin.name, command)), is_default)
                << plugin.name << "|" << command;
        }
        defaults += plugin.defaults.size();
    }
    for (std::string_view command : k_commands)
        EXPECT_TRUE(set.allowed.contains(std::string(command))) << command;
    EXPECT_EQ(set.allowed.size(), std::size(k_commands) + defaults);
    EXPECT_TRUE(set.denied.empty());

    // Every key: local, then the three remote patterns, all in the same three windows.
    for (const auto& [key, grants] : set.allowed) {
        ASSERT_EQ(grants.size(), 4u) << key;
        EXPECT_TRUE(std::holds_alternative<fw::LocalOrigin>(grants[0].origin)) << key;
        std::vector<std::string> sources;
        for (std::size_t i = 1; i < 4; ++i)
            sources.push_back(std::get<fw::UrlPattern>(grants[i].origin).source());
        EXPECT_EQ(sources,
                  (std::vector<std::string>{"https://app.velko.example", "https://velko-panel.example",
                                            "https://*.velko.example"}));
        for (const fw::CommandGrant& grant : grants) {
            EXPECT_EQ(grant.windows, (std::vector<std::string>{"main", "velko-battle-*", "private-*"}));
            EXPECT_TRUE(grant.webviews.empty());
            EXPECT_FALSE(grant.scope_ref);
        }
    }
}

TEST(CapabilitySet, PortOfTheOriginCarriesIntoItsPattern) {
    EXPECT_EQ(remote_patterns({"https://localhost:8443", "127.0.0.1:8443", "localhost"}),
              (std::vector<std::string>{"https://localhost:8443", "https://127.0.0.1:8443",
                                        "https://*.localhost"}));
    fw::CapabilitySet set =
        build_capability_set({"https://localhost:8443", "127.0.0.1:8443", "localhost"}, k_commands);
    EXPECT_EQ(granted(set, {"loopback panel", "https://localhost:8443/app/kestrel", "main", "tts_speak", 1}),
              1u);
    EXPECT_EQ(
        granted(set, {"loopback, other port", "https://localhost:9443/app/kestrel", "main", "tts_speak", 0}),
        0u);
    EXPECT_EQ(granted(set, {"second host", "https://127.0.0.1:8443/", "main", "tts_speak", 1}), 1u);
}

TEST(CapabilitySet, ManifestsFollowTheNamingRule) {
    fw::CapabilitySet set = build_capability_set(k_hosts, k_commands);
    ASSERT_EQ(set.manifests.size(), 2 + fw::core_plugins().size());

    const fw::PermissionManifest& app = set.manifests.at("__app-acl__");
    EXPECT_FALSE(app.default_group);
    EXPECT_EQ(app.permissions.size(), 2 * std::size(k_commands));
    const fw::CommandPermission& allow = app.permissions.at("allow-velko-signin-forget-here");
    EXPECT_EQ(allow.commands_allow, std::vector<std::string>{"velko_signin_forget_here"});
    EXPECT_TRUE(allow.commands_deny.empty());
    const fw::CommandPermission& deny = app.permissions.at("deny-roven-set-options");
    EXPECT_EQ(deny.commands_deny, std::vector<std::string>{"roven_set_options"});
    EXPECT_TRUE(deny.commands_allow.empty());

    const fw::PermissionManifest& core = set.manifests.at("core");
    EXPECT_TRUE(core.permissions.empty());
    ASSERT_TRUE(core.default_group);
    std::vector<std::string> expected_groups;
    for (const fw::CorePlugin& plugin : fw::core_plugins()) {
        expected_groups.push_back("core:" + std::string(plugin.name) + ":default");
        const fw::PermissionManifest& manifest = set.manifests.at("core:" + std::string(plugin.name));
        EXPECT_EQ(manifest.permissions.size(), 2 * plugin.commands.size()) << plugin.name;
        ASSERT_TRUE(manifest.default_group);
        EXPECT_EQ(manifest.default_group->identifier, "default");
        EXPECT_EQ(manifest.default_group->permissions.size(), plugin.defaults.size());
    }
    EXPECT_EQ(core.default_group->permissions, expected_groups);
}
