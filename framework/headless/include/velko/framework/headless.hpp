// A backend without a display, for tests: the same application, channel, capability check, events,
// state and runtime as the GTK backend, with windows and web views as plain objects whose operations
// are recorded and whose pages are simulated.
//
// Threads: the event loop runs on a thread of its own, which is the framework's main thread for this
// application. Every member here may be called from any other thread; each waits for the loop (at
// most query_timeout) and none may be called on the loop's thread itself.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "velko/framework/app.hpp"

namespace velko::framework {

class HeadlessApp {
public:
    // Builds the application, starts its loop and runs the set-up hook there, waiting for it. A set-up
    // error comes back as "Failed to setup app: <error>" instead of ending the process.
    static Result<std::unique_ptr<HeadlessApp>> start(Builder builder, AppContext context);
    // Ends the loop if it still runs and waits for its thread.
    ~HeadlessApp();

    AppHandle handle() const;

    struct PageCall {
        // The URL of the calling document; local_scheme://local_host/... is the application's own content.
        std::string origin;
        std::string window;
        std::string command;
        nlohmann::json args = nlohmann::json::object();
        // The arguments as the page's JSON.stringify wrote them, sent in place of `args`: for a text
        // that no JSON value here can hold, such as a lone surrogate escape.
        std::optional<std::string> args_text = std::nullopt;
        std::optional<std::vector<std::uint8_t>> raw; // a raw body instead of args
        // False: the message comes without the page API's per-run key, as from a frame that the page
        // API script was not injected into (a cross-origin iframe).
        bool with_key = true;
        // The raw body as the page's script wrote it, sent in place of `raw`: base64 text that no
        // page's btoa would write.
        std::optional<std::string> raw_text = std::nullopt;
    };
    // Sends the call through the channel as the page would and waits for its one reply: the resolved
    // value, or the rejection text as the error. The window must exist. A reply that can no longer be
    // carried to the page fails the call at once: text::window_closed when its window closed first,
    // text::loop_gone when the loop ended.
    Result<nlohmann::json> call(PageCall call);
    // The same call from the document that window `label` shows now.
    Result<nlohmann::json> call_from(std::string_view label, std::string command,
                                     nlohmann::json args = nlohmann::json::object());
    // The number of replies sent back to pages so far (every call is answered exactly once).
    std::uint64_t replies_sent() const;

    struct WindowState {
        std::string label;
        std::string title;
        std::string url; // of the document shown; empty before the first navigation
        LogicalSize inner_size;
        std::optional<LogicalSize> min_inner_size;
        std::optional<LogicalSize> max_inner_size;
        bool visible = false;
        bool focused = false;
        bool maximized = false;
        bool fullscreen = false;
        bool decorations = true;
        bool resizable = true;
        bool builtin_error_page = true;
        // Every script the web view runs at document start, in order: the framework's own, the global
        // page API scripts, the window's.
        std::vector<std::string> document_start_scripts;
        std::optional<std::string> shown_html; // the last navigate_to_string
        // Every operation in the order carried out: "show", "present", "set_size 640x480", "center",
        // "navigate https://...", "clear_all_browsing_data", "eval", ...
        std::vector<std::string> operations;
        // Events delivered to the page's listeners: name and payload.
        std::vector<Event> page_events;
        // Their payloads as the page's listeners receive them: compact JSON text.
        std::vector<std::string> page_event_texts;
    };
    // None when no open window has the label.
    std::optional<WindowState> window_state(std::string_view label) const;
    // Labels of the open windows, in creation order.
    std::vector<std::string> window_labels() const;

    // The page of window `label` goes to `url` (a link, a redirect, a user): a new document. With a
    // failure status the navigation fails instead, and the document stays.
    void simulate_navigation(std::string_view label, std::string url,
                             std::optional<WebErrorStatus> failure = std::nullopt);
    // The next navigation the application asks for in window `label` fails with this status.
    void fail_next_navigation(std::string_view label, WebErrorStatus status);
    // The window manager gives or takes the focus.
    void simulate_focus(std::string_view label, bool focused);
    // The user closes the window.
    void simulate_close(std::string_view label);
    // The window's web process dies, as when the engine's renderer crashes.
    void simulate_web_process_death(std::string_view label);
    // While held, the window's clearings of browsing data do not finish; letting go finishes those
    // begun meanwhile, as the engine's finish later. Not held, one finishes at once.
    void hold_clearing(std::string_view label, bool held);
    // The window manager places the window: its inner size and position.
    void simulate_configure(std::string_view label, LogicalSize size, std::pair<int, int> position);
    // The backend's clock, which stands still otherwise, moves on: the framework's timers that fall
    // due meanwhile run, in order.
    void advance_clock(std::chrono::milliseconds by);

    // Waits until the application has settled: no task posted to the loop is still to start, no
    // simulated navigation is still to end, and the shared runtime has no unfinished task or blocking
    // job. Then whatever the calls so far set going inside the application has been carried out and
    // its outcome can be looked at. Threads of their own (a child process, a watcher) are not seen
    // here. Once the loop has ended, only the runtime is waited for. When the application has not
    // settled within `bound`, it fails with what was still pending, so that a test stops with that
    // text instead of hanging.
    static constexpr std::chrono::milliseconds settle_bound{10'000};
    Result<void> settle(std::chrono::milliseconds bound = settle_bound);

    // The loop's exit code once it has ended; none while it still runs after `wait`.
    std::optional<int> wait_for_exit(std::chrono::milliseconds wait);

    HeadlessApp(const HeadlessApp&) = delete;
    HeadlessApp& operator=(const HeadlessApp&) = delete;

    struct Impl;

private:
    explicit HeadlessApp(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> m_impl;
};

} // namespace velko::framework
