// The set-up hook: what the windowed run needs before the first window, then the main window.
//
// Main thread only: the framework calls it once, when the event loop is ready.
#pragma once

#include <string>

#include "velko/framework/handles.hpp"
#include "velko/platform/result.hpp"

namespace velko::shell {

// Given by the entry when it registers the hook; the hook consumes it when it runs.
struct HookState {
    std::string window_title;
    std::string start_url;
};

inline constexpr std::string_view main_window_label = "main";

// The main window's settings for the URL to load (the start URL, or the hand-off URL that leads to
// it), the start URL that the page scripts and the offline page hold, the title and the boot language.
// An http(s) URL to load that does not parse is the internal failure "invalid start address".
velko::framework::WindowSettings main_window_settings(const std::string& url_to_load, const HookState& state,
                                                      const std::optional<std::string>& boot_language);

// With shared sign-in on, hands the stored session over (the main window may then open the hand-off
// URL); reads the boot language, builds the main window and installs the offline page when the start
// URL is http(s); with shared sign-in on, follows sign-outs made elsewhere. The error is the
// framework's, when the main window cannot be built. Blocks the main thread for the hand-off and
// while each `reg` child runs.
Result<void> app_setup(velko::framework::AppHandle app, HookState state);

} // namespace velko::shell
