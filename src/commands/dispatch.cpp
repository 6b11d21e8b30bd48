#include "velko/commands/dispatch.hpp"

#include "velko/commands/addresses.hpp"
#include "velko/commands/command_table.hpp"
#include "velko/shell/start_url.hpp"

namespace velko::commands {

bool dispatch_command(framework::Invocation call) {
    const CommandEntry* command = find_command(call.command());
    if (!command) return false;
    if (command->thread == CommandThread::Main) {
        command->body(call);
        return true;
    }
    auto& runtime = call.app().runtime();
    runtime.spawn([call = std::move(call), body = command->body]() mutable { body(call); });
    return true;
}

bool is_own_page(const framework::Window& window) {
    auto url = window.webview().url();
    return is_own_page_address(shell::builtin_panel_url(), window.label(),
                               url ? std::optional<std::string_view>(*url) : std::nullopt);
}

} // namespace velko::commands
