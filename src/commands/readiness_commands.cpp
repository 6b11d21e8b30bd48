#include "page_commands.hpp"
#include "velko/commands/addresses.hpp"
#include "velko/commands/dispatch.hpp"
#include "velko/commands/instances.hpp"
#include "velko/shell/start_url.hpp"

namespace velko::commands {

void app_ready(framework::Invocation& call) {
    if (!is_own_page(call.window())) return (void)call.reject("ready: not the application's own page");
    call.resolve(nullptr);
}

void gate_open(framework::Invocation& call) {
    if (!is_own_page(call.window())) return (void)call.reject("gate: not the application's own page");
    // Showing only: the page asks for its window to appear, not to take the focus.
    if (auto shown = call.window().show(); !shown) return (void)call.reject(std::move(shown.error()));
    call.resolve(nullptr);
}

void open_app_window(framework::Invocation& call) {
    auto url = call.required_string("url");
    if (!url) return (void)call.reject(std::move(url.error()));
    if (auto started = open_app_instance(shell::builtin_panel_url(), *url); !started) {
        return (void)call.reject(std::move(started.error()));
    }
    call.resolve(nullptr);
}

} // namespace velko::commands
