#include "velko/commands/dispatch.hpp"

#include "page_commands.hpp"
#include "velko/commands/addresses.hpp"
#include "velko/commands/command_names.hpp"
#include "velko/shell/start_url.hpp"
#include "velko/signin_app/commands.hpp"

namespace velko::commands {

namespace {

void spawn(framework::Invocation call, void (*body)(framework::Invocation)) {
    auto& runtime = call.app().runtime();
    runtime.spawn([call = std::move(call), body]() mutable { body(std::move(call)); });
}

signin_app::PanelPage signin_page() { return {is_own_page, shell::builtin_panel_url()}; }

} // namespace

bool dispatch_command(framework::Invocation call) {
    auto command = match_command(call.command());
    if (!command) return false;
    switch (*command) {
    case Command::TtsStop:
        tts_stop(call);
        return true;
    case Command::TtsSpeak:
        tts_speak(call);
        return true;
    case Command::TtsAvailable:
        tts_available(call);
        return true;
    case Command::AppReady:
        app_ready(call);
        return true;
    case Command::GateOpen:
    case Command::GateShow:
        gate_open(call);
        return true;
    case Command::OpenAppWindow:
        open_app_window(call);
        return true;
    case Command::UpdateBegin:
        update_begin(call);
        return true;
    case Command::UpdateChunk:
        update_chunk(call);
        return true;
    case Command::UpdateInstall:
        update_install(call);
        return true;
    case Command::WindowCtl:
        spawn(std::move(call), window_ctl);
        return true;
    case Command::OpenWindow:
        spawn(std::move(call), open_window);
        return true;
    case Command::SigninState:
        spawn(std::move(call),
              [](framework::Invocation c) { signin_app::signin_state(std::move(c), signin_page()); });
        return true;
    case Command::SigninMint:
        spawn(std::move(call),
              [](framework::Invocation c) { signin_app::signin_mint(std::move(c), signin_page()); });
        return true;
    case Command::SigninShare:
        spawn(std::move(call),
              [](framework::Invocation c) { signin_app::signin_share(std::move(c), signin_page()); });
        return true;
    case Command::SigninForget:
        spawn(std::move(call), signin_app::signin_forget);
        return true;
    case Command::SigninForgetHere:
        spawn(std::move(call),
              [](framework::Invocation c) { signin_app::signin_forget_here(std::move(c), signin_page()); });
        return true;
    }
    return false;
}

bool is_own_page(const framework::Window& window) {
    auto url = window.webview().url();
    return is_own_page_address(shell::builtin_panel_url(), window.label(),
                               url ? std::optional<std::string_view>(*url) : std::nullopt);
}

} // namespace velko::commands
