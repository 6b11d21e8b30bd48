// The application: built once from a Builder and an AppContext, then run on the main thread.
//
//   velko::framework::Builder builder;
//   builder.invoke_handler(dispatch_command).setup(app_setup);
//   auto app = std::move(builder).build(std::move(context));   // GTK backend (velko_framework)
//   if (!app) fatal("error while running ...: " + app.error());
//   std::move(*app).run();                                      // never returns
//
// Threads: build and run on the process's main thread, which then runs the event loop. The invoke
// handler and the set-up hook are called on the main thread.
#pragma once

#include <functional>
#include <memory>

#include "velko/framework/context.hpp"
#include "velko/framework/handles.hpp"
#include "velko/framework/invocation.hpp"
#include "velko/platform/result.hpp"

namespace velko::framework {

namespace detail {
class Backend;
}

// Called on the main thread for every call of an application command (a key that names no plugin)
// that passed the capability check. It answers the invocation, moves it into a task, or returns false
// without answering for a command it does not know (the framework then rejects it as not found).
using InvokeHandler = std::function<bool(Invocation)>;
// Called once on the main thread when the loop is ready, before any window exists. An error ends the
// process with "Failed to setup app: " and the error on standard error.
using SetupHook = std::move_only_function<Result<void>(AppHandle)>;

class App;

class Builder {
public:
    Builder& invoke_handler(InvokeHandler handler);
    Builder& setup(SetupHook hook);

    // The GTK backend (defined in velko_framework). Draws the per-run key of the command channel and
    // initialises the toolkit; fails when there is no display.
    Result<App> build(AppContext context) &&;

    // For other backends (headless.hpp).
    Result<App> build_with(std::unique_ptr<detail::Backend> backend, AppContext context) &&;

private:
    InvokeHandler m_handler;
    SetupHook m_setup;
};

class App {
public:
    App(App&&) noexcept;
    App& operator=(App&&) noexcept;
    ~App();

    AppHandle handle() const;

    // Runs the set-up hook and the event loop. The loop ends when the last window has closed or on
    // AppHandle::exit; then the process ends with the loop's exit code.
    [[noreturn]] void run() &&;
    // As run, but gives the exit code back and leaves the process alone (tests, benchmarks).
    int run_until_exit() &&;

private:
    friend class Builder;
    friend class HeadlessApp;
    explicit App(std::shared_ptr<detail::AppCore> core) : m_core(std::move(core)) {}
    std::shared_ptr<detail::AppCore> m_core;
};

} // namespace velko::framework
