/*
 * Turns the command lists of the application and the core plugins into permission manifests, then
 * into a flat table from command key to grants. The manifests come first, because permission
 * references are resolved against them: a default group expands through other groups down to
 * single commands. Every resulting command then receives the same origins and windows. References
 * that lead nowhere and patterns that do not compile are fatal, so a returned set is fully
 * resolved.
 */
#include "velko/context/capabilities.hpp"

#include <array>
#include <set>
#include <string>

#include "velko/framework/plugins.hpp"
#include "velko/platform/fatal.hpp"
#include "velko/platform/url.hpp"

namespace velko::context {

namespace fw = velko::framework;

namespace {

constexpr std::string_view k_app_manifest = "__app-acl__";
constexpr std::string_view k_core_manifest = "core";
constexpr std::string_view k_default_group = "default";

constexpr std::array<std::string_view, 3> k_windows{"main", "velko-battle-*", "private-*"};

// Gives "core:window" for "window"; resolve later cuts the same five-character prefix off again.
std::string plugin_manifest_key(std::string_view plugin) { return "core:" + std::string(plugin); }

// Registers a pair of permissions for one command, each stored under its own identifier. Adding
// the same command twice rewrites equal entries and so changes nothing.
void add_command_permissions(fw::PermissionManifest& manifest, std::string_view command) {
    std::string allow = fw::allow_permission_name(command);
    std::string deny = fw::deny_permission_name(command);
    fw::CommandPermission& allows = manifest.permissions[allow];
    allows.identifier = allow;
    allows.commands_allow = {std::string(command)};
    fw::CommandPermission& denies = manifest.permissions[deny];
    denies.identifier = deny;
    denies.commands_deny = {std::string(command)};
}

// Builds one manifest for the application, one per core plugin, and "core", which holds no
// permissions of its own, only a group pointing at each plugin's default group. The application's
// manifest gets no default group, so its permissions have to be referenced one by one.
std::map<std::string, fw::PermissionManifest>
build_manifests(std::span<const std::string_view> app_commands) {
    std::map<std::string, fw::PermissionManifest> manifests;
    fw::PermissionManifest& app = manifests[std::string(k_app_manifest)];
    for (std::string_view command : app_commands)
        add_command_permissions(app, command);

    fw::PermissionGroup core_default{std::string(k_default_group), "", {}};
    for (const fw::CorePlugin& plugin : fw::core_plugins()) {
        fw::PermissionManifest& manifest = manifests[plugin_manifest_key(plugin.name)];
        for (std::string_view command : plugin.commands)
            add_command_permissions(manifest, command);
        fw::PermissionGroup group{std::string(k_default_group), "", {}};
        // A plugin's group allows only the commands in its defaults; its other commands have
        // permissions in the manifest but are not granted by the group.
        for (std::string_view command : plugin.defaults)
            group.permissions.push_back(fw::allow_permission_name(command));
        manifest.default_group = std::move(group);
        core_default.permissions.push_back(plugin_manifest_key(plugin.name) + ":" +
                                           std::string(k_default_group));
    }
    manifests[std::string(k_core_manifest)].default_group = std::move(core_default);
    return manifests;
}

// A permission reference as a capability writes it: "<manifest>:<name>" for a plugin's permission or
// group ("core:window:default", "core:default"), a bare name for one of the application's.
struct PermissionRef {
    std::string manifest;
    std::string name;
};

PermissionRef split_reference(std::string_view reference) {
    // Splits at the last colon, because manifest names contain colons themselves:
    // "core:window:default" gives "core:window" and "default", and "core:default" gives "core" and
    // "default".
    auto colon = reference.rfind(':');
    if (colon == std::string_view::npos) return {std::string(k_app_manifest), std::string(reference)};
    return {std::string(reference.substr(0, colon)), std::string(reference.substr(colon + 1))};
}

// Resolves a permission or group reference to the command keys it allows, in order, following
// groups into other manifests.
void resolve(const std::map<std::string, fw::PermissionManifest>& manifests, std::string_view reference,
             std::vector<std::string>& keys) {
    // "core:default" leads to "core:window:default", whose bare members are looked up as
    // "core:window:" plus their name and end as command keys. The recursion ends because plugin
    // groups list only their own permissions. Keys are appended and may repeat.
    PermissionRef ref = split_reference(reference);
    auto manifest = manifests.find(ref.manifest);
    if (manifest == manifests.end()) velko::platform::fatal("unknown permission manifest " + ref.manifest);
    // The name "default" is taken as the group before permissions are looked at, so a permission
    // of that name could not be reached.
    if (ref.name == k_default_group) {
        if (!manifest->second.default_group) velko::platform::fatal("no default group in " + ref.manifest);
        for (const std::string& member : manifest->second.default_group->permissions) {
            // A group names permissions of its own manifest by bare name and others by full name.
            bool qualified = member.find(':') != std::string::npos;
            std::string full =
                qualified || ref.manifest == k_app_manifest ? member : ref.manifest + ":" + member;
            resolve(manifests, full, keys);
        }
        return;
    }
    auto permission = manifest->second.permissions.find(ref.name);
    if (permission == manifest->second.permissions.end())
        velko::platform::fatal("unknown permission " + std::string(reference));
    // Reads only the allow list, so a reference to a deny permission would add no key.
    for (const std::string& command : permission->second.commands_allow) {
        if (ref.manifest == k_app_manifest)
            keys.push_back(command);
        else
            keys.push_back(fw::core_command_key(ref.manifest.substr(5), command));
    }
}

fw::UrlPattern compile(const std::string& pattern) {
    auto compiled = fw::UrlPattern::compile(pattern);
    if (!compiled) velko::platform::fatal("invalid remote pattern " + pattern + ": " + compiled.error());
    return std::move(*compiled);
}

} // namespace

std::span<const std::string_view> granted_window_patterns() { return k_windows; }

std::vector<std::string> remote_patterns(const VendorHosts& hosts) {
    auto origin = velko::platform::Url::parse(hosts.origin);
    if (!origin) velko::platform::fatal("invalid vendor origin: " + origin.error());
    return {
        "https://" + origin->host_and_port(),
        "https://" + std::string(hosts.second_host),
        "https://*." + std::string(hosts.domain),
    };
}

fw::CapabilitySet build_capability_set(const VendorHosts& hosts,
                                       std::span<const std::string_view> app_commands) {
    fw::CapabilitySet set;
    set.manifests = build_manifests(app_commands);

    std::vector<std::string> permissions{std::string(k_core_manifest) + ":" + std::string(k_default_group)};
    // Only allow permissions are requested; the deny ones exist in the manifest without being used
    // for a grant.
    for (std::string_view command : app_commands)
        permissions.push_back(fw::allow_permission_name(command));

    // Local pages plus the three remote patterns, so each command ends up with four grants.
    std::vector<fw::GrantOrigin> origins{fw::LocalOrigin{}};
    for (const std::string& pattern : remote_patterns(hosts))
        origins.emplace_back(compile(pattern));
    std::vector<std::string> windows(k_windows.begin(), k_windows.end());

    std::vector<std::string> keys;
    for (const std::string& permission : permissions)
        resolve(set.manifests, permission, keys);
    std::set<std::string> seen;
    for (const std::string& key : keys) {
        // A key reached through more than one permission is granted once; without this test its
        // grants would be appended again.
        if (!seen.insert(key).second) continue;
        std::vector<fw::CommandGrant>& grants = set.allowed[key];
        for (const fw::GrantOrigin& origin : origins)
            grants.push_back(
                fw::CommandGrant{.origin = origin, .windows = windows, .webviews = {}, .scope_ref = {}});
    }
    return set;
}

} // namespace velko::context
