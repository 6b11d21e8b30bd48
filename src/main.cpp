// The program's entry: the environment defaults, the start URL and the window title, the context
// built on a thread of its own, then the framework's event loop for the rest of the run.
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "velko/commands/command_table.hpp"
#include "velko/commands/dispatch.hpp"
#include "velko/commands/update_slot.hpp"
#include "velko/context/app_context.hpp"
#include "velko/framework/app.hpp"
#include "velko/platform/environment.hpp"
#include "velko/platform/fatal.hpp"
#include "velko/shell/app_setup.hpp"
#include "velko/shell/big_stack_thread.hpp"
#include "velko/shell/start_url.hpp"
#include "velko/shell/window_title.hpp"
#include "velko/signin_app/modes.hpp"

namespace {

namespace fw = velko::framework;

void set_env_default(const char* name) {
    auto set = velko::platform::set_env_if_absent(name, "1");
    if (!set) velko::platform::fatal(set.error());
}

fw::AppContext build_context(velko::context::EmbeddedAssetTable assets) {
    std::optional<fw::AppContext> context;
    auto ran =
        velko::shell::run_on_thread_with_stack(velko::shell::context_thread_stack_size, "velko-context", [&] {
            context = velko::context::build_app_context(std::move(assets),
                                                        velko::commands::granted_command_names());
        });
    if (!ran) velko::platform::fatal(ran.error());
    return std::move(*context);
}

} // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv, argv + argc);

    // Before anything else: a command-line mode starts no toolkit and no web engine.
    if (auto mode = velko::signin_app::signin_mode(args))
        std::exit(velko::signin_app::run_signin_mode(*mode));

    set_env_default("WEBKIT_DISABLE_DMABUF_RENDERER");
    set_env_default("WEBKIT_DISABLE_COMPOSITING_MODE");

    velko::shell::HookState state;
    state.start_url = velko::shell::choose_start_url(args);
    state.window_title = velko::shell::default_window_title();

    fw::Builder builder;
    builder.invoke_handler(velko::commands::dispatch_command)
        .setup([state = std::move(state)](fw::AppHandle app) mutable {
            // First, before any window: the installer-file commands find their slot from the first
            // page call on.
            velko::commands::register_update_slot(app);
            return velko::shell::app_setup(std::move(app), std::move(state));
        });

    auto app = std::move(builder).build(build_context(velko::context::EmbeddedAssetTable::builtin()));
    if (!app) velko::platform::fatal("error while running velko desktop shell: " + app.error());
    std::move(*app).run();
}
