// Following a sign-out made elsewhere: by another of the vendor's shells, by the command-line
// sign-out, or by this shell's own velko_signin_forget. A sign-out advances the marker in the
// sign-in directory; when it rises above last_seen_signout, the main window's browsing data is
// cleared and its start URL loaded again, which brings the panel up at its sign-in wall.
//
// The check runs every 1.5 s on a thread of its own and, in addition, on the main thread each time
// the main window gains the focus. Window and web-view operations go through the framework's handles,
// which carry them out on the main thread.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "velko/framework/handles.hpp"

namespace velko::signin_app {

inline constexpr std::chrono::nanoseconds signout_check_interval = std::chrono::milliseconds(1500);

// One check. True while the main window's web view still answers (its URL can be read, or the
// navigation after a sign-out was accepted) and while the main thread is only too busy to answer
// within the framework's query bound; false when the window is gone or the navigation is refused,
// which ends the watcher.
bool signin_watch_tick(const framework::Window& main_window, std::string_view start_url);

// The watcher thread's body: a check every signout_check_interval, the first one interval after the
// start, until a check gives false.
void signin_watcher(framework::Window main_window, std::string start_url);

// The main window's event listener: a check whenever the window gains the focus, nothing else.
void on_main_window_event(const framework::Window& main_window, std::string_view start_url,
                          const framework::WindowEvent& event);

// Registers on_main_window_event for the main window (a failure to register is ignored), then starts
// the watcher thread, which is never joined. A thread that cannot be started is an internal failure.
// Main thread, from the set-up hook, when shared sign-in is on.
void follow_signouts(const framework::Window& main_window, const std::string& start_url);

} // namespace velko::signin_app
