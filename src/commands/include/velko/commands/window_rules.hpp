// The rules of the window commands that need no window: operations, size clamps and labels.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "velko/framework/handles.hpp"

namespace velko::commands {

enum class WindowOp { Size, Close, Front, Framed, Frameless, Maximize, Fullscreen };

// Exact, case-sensitive; none for any other text.
std::optional<WindowOp> parse_window_op(std::string_view op);

// "size" of velko_window_ctl: 1280 x 800 when absent, clamped to 320 ... 7680 x 240 ... 4320.
framework::LogicalSize window_ctl_size(std::optional<double> width, std::optional<double> height);

// A window built by velko_open_window: 1280 x 800 when absent, clamped to 480 ... 7680 x 360 ... 4320.
framework::LogicalSize new_window_size(std::optional<double> width, std::optional<double> height);

inline constexpr std::string_view default_window_label = "velko-game";
inline constexpr std::string_view default_window_title = "ولکو";

// The label of a window opened by a page: the ASCII letters, digits, "-" and "_" of the given label
// (or of "velko-game"), at most 48 of them; "velko-game" when none is left.
std::string window_label(std::optional<std::string_view> label);

} // namespace velko::commands
