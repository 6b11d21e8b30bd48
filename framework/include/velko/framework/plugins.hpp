// The framework's core plugins and its page scripts.
//
// Core commands are keyed "plugin:<plugin>|<command>". Each command has the permissions
// "allow-<command>" and "deny-<command>" (underscores written as hyphens) in the manifest
// "core:<plugin>", whose default group "default" allows the commands listed under `defaults`. The
// manifest "core" has no permissions and a default group naming "core:<plugin>:default" for each
// plugin. The context layer builds those manifests from these definitions. No core command creates,
// shows, hides, closes, moves, resizes or focuses a window or a web view.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace velko::framework {

struct CorePlugin {
    std::string_view name; // "app"
    std::span<const std::string_view> commands;
    std::span<const std::string_view> defaults; // a subset of commands, in order
};

// app, event, path, webview, window, in this order.
std::span<const CorePlugin> core_plugins();

// "plugin:app|name".
std::string core_command_key(std::string_view plugin, std::string_view command);
// "allow-set-focus" for "set_focus"; "deny-..." likewise.
std::string allow_permission_name(std::string_view command);
std::string deny_permission_name(std::string_view command);

// The global page API script (constant text). In a page it defines the global object
// window.__VELKO_NATIVE__ with core.invoke(cmd, args) and event.listen(name, handler); see the README.
// The context lists it among its global page API scripts.
std::string_view global_page_api_script();

} // namespace velko::framework
