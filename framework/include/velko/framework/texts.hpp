// The framework's own texts: its errors and the rejections of page calls that it makes itself.
#pragma once

#include <string>
#include <string_view>

namespace velko::framework::text {

// An operation or query that cannot be handed to the event loop because it has ended (or has not
// started).
inline constexpr std::string_view loop_gone = "the event loop is not running";
// A query whose answer did not come within its bound (query_timeout in handles.hpp).
inline constexpr std::string_view loop_timeout = "the event loop did not answer in time";
// An operation on a window or web view that has been closed.
inline constexpr std::string_view window_closed = "the window is closed";
inline constexpr std::string_view webview_closed = "the web view is closed";
// A web view whose URL cannot be read (nothing has begun loading).
inline constexpr std::string_view no_url = "the web view has no URL";

// "a window with the label `main` already exists"
std::string label_in_use(std::string_view label);
// "command velko_x not found": an unknown command, or one the handler returned false for.
std::string command_not_found(std::string_view command);
// "command velko_x ended without a reply": an invocation dropped unanswered.
std::string command_dropped(std::string_view command);
// "invalid args `text` for command `tts_speak`: <reason>"
std::string invalid_args(std::string_view command, std::string_view key, std::string_view reason);

} // namespace velko::framework::text
