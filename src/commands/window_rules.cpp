#include "velko/commands/window_rules.hpp"

#include <algorithm>

namespace velko::commands {

namespace {

framework::LogicalSize clamped_size(std::optional<double> width, std::optional<double> height,
                                    double min_width, double min_height) {
    return {std::clamp(width.value_or(1280.0), min_width, 7680.0),
            std::clamp(height.value_or(800.0), min_height, 4320.0)};
}

bool is_label_char(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

} // namespace

std::optional<WindowOp> parse_window_op(std::string_view op) {
    if (op == "size") return WindowOp::Size;
    if (op == "close") return WindowOp::Close;
    if (op == "front") return WindowOp::Front;
    if (op == "framed") return WindowOp::Framed;
    if (op == "frameless") return WindowOp::Frameless;
    if (op == "maximize") return WindowOp::Maximize;
    if (op == "fullscreen") return WindowOp::Fullscreen;
    return std::nullopt;
}

framework::LogicalSize window_ctl_size(std::optional<double> width, std::optional<double> height) {
    return clamped_size(width, height, 320.0, 240.0);
}

framework::LogicalSize new_window_size(std::optional<double> width, std::optional<double> height) {
    return clamped_size(width, height, 480.0, 360.0);
}

std::string window_label(std::optional<std::string_view> label) {
    std::string kept;
    for (char c : label.value_or(default_window_label)) {
        if (!is_label_char(c)) continue;
        kept.push_back(c);
        if (kept.size() == 48) break;
    }
    return kept.empty() ? std::string(default_window_label) : kept;
}

} // namespace velko::commands
