// The names of the page commands that the shell answers.
#pragma once

#include <optional>
#include <string_view>

namespace velko::commands {

enum class Command {
    TtsStop,
    TtsSpeak,
    TtsAvailable,
    AppReady,
    GateOpen,
    GateShow,
    OpenAppWindow,
    UpdateBegin,
    UpdateChunk,
    UpdateInstall,
    WindowCtl,
    OpenWindow,
    SigninState,
    SigninMint,
    SigninShare,
    SigninForget,
    SigninForgetHere,
};

// The command the name names: an exact, case-sensitive match over the whole name. Anything else,
// the names that the capability set grants without a handler among them, is none.
std::optional<Command> match_command(std::string_view name);

} // namespace velko::commands
