// A headless application for the sign-in commands and the watcher: a main window on the panel page,
// a further window "velko-battle-1" on the same page, the five sign-in commands granted to the panel
// host and to another host in both, and a dispatcher that routes them as the shell's does.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <dirent.h>
#include <fstream>
#include <thread>

#include "eventually.hpp"
#include "velko/framework/headless.hpp"
#include "velko/framework/plugins.hpp"
#include "velko/platform/url.hpp"
#include "velko/signin_app/commands.hpp"

namespace signin_test {

namespace fw = velko::framework;

inline constexpr std::string_view panel_url = "https://panel.example/app/kestrel?standalone=1&sv=1.0.0.2";
inline constexpr std::string_view other_page = "https://other.example/page";

// The own-page rule as the shell states it, for the gate that the dispatcher gives the commands.
inline bool own_page(const fw::Window& window) {
    auto url = window.webview().url();
    // The label must match exactly, so a further window fails even on the panel page.
    if (!url || window.label() != "main") return false;
    auto page = velko::platform::Url::parse(*url);
    auto panel = velko::platform::Url::parse(panel_url);
    // The host is tested for presence before the comparison, since two missing hosts would compare
    // as equal. Port, path and query play no part: /app/other on the panel's host passes.
    return page && panel && page->scheme() == "https" && page->host() && page->host() == panel->host();
}

// Being a namespace-scope object, it can be used by the lambdas in dispatch without a capture.
// With a capture they would no longer convert to the plain function pointer that spawn takes.
inline const velko::signin_app::PanelPage page{own_page, panel_url};

// Returns true as soon as the call is handed to a task; the reply comes later from that task. An
// unknown name returns false with the call untouched.
inline bool dispatch(fw::Invocation call) {
    namespace app = velko::signin_app;
    const std::string name = call.command();
    auto spawn = [&call](void (*body)(fw::Invocation)) {
        // The invocation is moved into the task because the task outlives this function, and the
        // lambda is mutable so that it can move it on to the body.
        fw::Runtime::shared().spawn([call = std::move(call), body]() mutable { body(std::move(call)); });
    };
    if (name == "velko_signin_state")
        spawn([](fw::Invocation c) { app::signin_state(std::move(c), page); });
    else if (name == "velko_signin_mint")
        spawn([](fw::Invocation c) { app::signin_mint(std::move(c), page); });
    else if (name == "velko_signin_share")
        spawn([](fw::Invocation c) { app::signin_share(std::move(c), page); });
    else if (name == "velko_signin_forget")
        spawn(app::signin_forget);
    else if (name == "velko_signin_forget_here")
        spawn([](fw::Invocation c) { app::signin_forget_here(std::move(c), page); });
    else
        return false;
    return true;
}

inline fw::AppContext context() {
    fw::AppContext ctx;
    ctx.config.identifier = "io.velko.signin-test";
    ctx.package.name = "velko-signin-test";
    ctx.package.version = fw::SemVer::parse("1.0.0").value();
    ctx.global_page_api_scripts = {fw::global_page_api_script()};
    for (const char* key : {"velko_signin_state", "velko_signin_mint", "velko_signin_share",
                            "velko_signin_forget", "velko_signin_forget_here"}) {
        // The second host is granted the commands on purpose: a call from its page gets past the
        // grants and reaches the own-page gate, which is what the tests want to see refusing. The
        // label pattern covers "velko-battle-1".
        for (const char* origin : {"https://panel.example", "https://other.example"})
            ctx.capabilities.allowed[key].push_back(fw::CommandGrant{
                fw::UrlPattern::compile(origin).value(), {"main", "velko-battle-*"}, {}, std::nullopt});
    }
    return ctx;
}

inline fw::WindowSettings window_at(std::string label, std::string_view url) {
    fw::WindowSettings settings;
    settings.label = std::move(label);
    settings.page = fw::WebViewUrl::external(velko::platform::Url::parse(url).value());
    return settings;
}

// Whether a thread of this process carries the sign-out watcher's name.
inline bool watcher_thread_runs() {
    // Linux lists each thread of the process as a directory here, with the thread's name in its
    // comm file. The kernel cuts names to 15 characters; "signout-watch" has 13 and so compares
    // whole.
    DIR* tasks = ::opendir("/proc/self/task");
    bool found = false;
    // If the directory can't be opened, the loop doesn't run and the answer is false. A thread
    // that ends during the walk leaves an empty name, which matches nothing.
    while (dirent* entry = tasks ? ::readdir(tasks) : nullptr) {
        std::ifstream comm(std::string("/proc/self/task/") + entry->d_name + "/comm");
        std::string name;
        std::getline(comm, name);
        found = found || name == "signout-watch";
    }
    if (tasks) ::closedir(tasks);
    return found;
}

class HeadlessShell {
public:
    // `main_url` is the main window's first page.
    explicit HeadlessShell(std::string main_url = std::string(panel_url)) {
        fw::Builder builder;
        builder.invoke_handler(dispatch);
        // Builds "main" first, then "velko-battle-1". The first window that fails ends the set-up
        // with its error, which the constructor throws below.
        builder.setup([main_url](fw::AppHandle handle) -> velko::Result<void> {
            for (auto [label, url] : {std::pair<std::string, std::string>{"main", main_url},
                                      {"velko-battle-1", std::string(panel_url)}}) {
                auto built = handle.build_window(window_at(label, url));
                if (!built) return velko::fail(built.error());
            }
            return {};
        });
        auto started = fw::HeadlessApp::start(std::move(builder), context());
        // An exception, because GoogleTest's ASSERT macros return from the function and can't be
        // used in a constructor.
        if (!started) throw std::runtime_error(started.error());
        m_app = std::move(*started);
        // Both first pages must have arrived before a test goes on: own_page reads the window's
        // URL, and an empty one would make the gate refuse calls from the main window.
        for (const char* label : {"main", "velko-battle-1"})
            EXPECT_TRUE(eventually([&] { return !m_app->window_state(label)->url.empty(); }));
    }

    fw::HeadlessApp& app() { return *m_app; }
    // Dereferences the lookup without a check, so the label must be that of an open window.
    fw::Window window(std::string_view label) { return *m_app->handle().get_window(label); }
    // Gives a copy of the window's operations so far; a later one shows only in a new call.
    std::vector<std::string> operations(std::string_view label) {
        return m_app->window_state(label)->operations;
    }

    // The label names the calling window, and with it the page and label that the grants and the
    // gate judge. Arguments default to an empty object, not to null.
    velko::Result<nlohmann::json> call(std::string_view label, std::string command,
                                       nlohmann::json args = nlohmann::json::object()) {
        return m_app->call_from(label, std::move(command), std::move(args));
    }

private:
    std::unique_ptr<fw::HeadlessApp> m_app;
};

} // namespace signin_test
