// The program users start. It answers the two command-line sign-in modes itself and hands every
// windowed start to the window program with the same arguments.
//
// The split keeps the modes fast: a program linked against the toolkit and the web engine spends
// most of a mode's run in the dynamic loader relocating those libraries, though it never uses them.
// This one links only the sign-in library.
#include <cerrno>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

#include "velko/platform/environment.hpp"
#include "velko/platform/fatal.hpp"
#include "velko/platform/os_error.hpp"
#include "velko/signin_app/modes.hpp"

namespace {

namespace fs = std::filesystem;

// Beside this executable in the build tree; in an installation under the prefix's libexec folder.
// Never looked up on PATH: the window program is part of this installation, not of the user's.
fs::path window_program(const fs::path& self) {
    fs::path sibling = self.parent_path() / VELKO_WINDOW_PROGRAM;
    if (::access(sibling.c_str(), X_OK) == 0) return sibling;
    return self.parent_path() / VELKO_WINDOW_PROGRAM_FROM_BIN;
}

} // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv, argv + argc);
    if (auto mode = velko::signin_app::signin_mode(args)) return velko::signin_app::run_signin_mode(*mode);

    auto self = velko::platform::current_executable();
    if (!self) velko::platform::fatal("cannot find this program's own path: " + self.error());
    fs::path program = window_program(*self);

    // The window program takes this process over: its id, its exit code and its standard streams.
    std::vector<char*> exec_args;
    std::string program_text = program.string();
    exec_args.push_back(program_text.data());
    for (int i = 1; i < argc; ++i)
        exec_args.push_back(argv[i]);
    exec_args.push_back(nullptr);
    ::execv(program_text.c_str(), exec_args.data());
    int error = errno;
    velko::platform::fatal("cannot start " + program_text + ": " + velko::platform::os_error_text(error));
}
