#include "velko/commands/command_names.hpp"

namespace velko::commands {

std::optional<Command> match_command(std::string_view name) {
    // The names are 8 to 24 bytes long; switching on the length first leaves at most three byte
    // comparisons for any name a page can send.
    switch (name.size()) {
    case 8:
        if (name == "tts_stop") return Command::TtsStop;
        break;
    case 9:
        if (name == "tts_speak") return Command::TtsSpeak;
        break;
    case 13:
        if (name == "tts_available") return Command::TtsAvailable;
        break;
    case 15:
        if (name == "velko_app_ready") return Command::AppReady;
        if (name == "velko_gate_open") return Command::GateOpen;
        if (name == "velko_gate_show") return Command::GateShow;
        break;
    case 16:
        if (name == "velko_window_ctl") return Command::WindowCtl;
        break;
    case 17:
        if (name == "velko_open_window") return Command::OpenWindow;
        if (name == "velko_signin_mint") return Command::SigninMint;
        break;
    case 18:
        if (name == "velko_update_begin") return Command::UpdateBegin;
        if (name == "velko_update_chunk") return Command::UpdateChunk;
        if (name == "velko_signin_state") return Command::SigninState;
        if (name == "velko_signin_share") return Command::SigninShare;
        break;
    case 19:
        if (name == "velko_signin_forget") return Command::SigninForget;
        break;
    case 20:
        if (name == "velko_update_install") return Command::UpdateInstall;
        break;
    case 21:
        if (name == "velko_open_app_window") return Command::OpenAppWindow;
        break;
    case 24:
        if (name == "velko_signin_forget_here") return Command::SigninForgetHere;
        break;
    default:
        break;
    }
    return std::nullopt;
}

} // namespace velko::commands
