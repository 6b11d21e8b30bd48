// The seam between the core and a toolkit. A backend translates; it decides nothing: routing, the
// capability check, argument reading, events and the lifetime rules live in the core.
//
// Threads: everything here runs on the main thread, except Backend::wake.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "velko/framework/handles.hpp"
#include "velko/platform/result.hpp"

namespace velko::framework::detail {

// Takes the reply envelope of one page call. Called at most once, on the main thread.
using ReplySink = std::move_only_function<void(std::string envelope)>;

// The length from which the page script sends a string of the arguments beside the call's text:
// UTF-16 code units in the page, bytes in the headless backend.
inline constexpr std::size_t long_text_length = 64 * 1024;

// The engine's script message handler that the page script posts every call to; the script gets the
// name written in with the key.
inline constexpr char message_handler_name[] = "velko_ipc";

// One call as the framework's page script posts it. Its text is the envelope, a line break and the
// body. The envelope is a small JSON object: {"k": the per-run key, "d": the document's token, "u": its
// URL, "c": the command, and "raw": true for a raw body, "x": a mark when long texts come beside}. The
// body is the arguments as JSON text, or the raw bytes in base64. The long texts are the arguments'
// long strings, which the body holds as the strings "<mark>:<index>": sent apart, so that the page
// neither copies them into a larger string nor has JSON.stringify scan them. The page then posts an
// array of the call's text and the long texts; else the text alone. All may be the engine's own
// buffers: they are read before WindowHost::page_message returns.
struct PageMessage {
    std::string_view text;
    std::vector<std::string_view> long_texts;
};

// What a backend window reports to the core: facts, which the core decides on.
class WindowHost {
public:
    virtual ~WindowHost() = default;
    // A message posted by a page to the framework's message handler, with the way to answer it.
    virtual void page_message(PageMessage message, ReplySink sink) = 0;
    // Focus, a close request, the scale: the events that are passed on as they come.
    virtual void window_event(const WindowEvent& event) = 0;
    // The window manager has placed the window: its inner size and its position, which it reports
    // again and again unchanged.
    virtual void configured(LogicalSize size, std::pair<int, int> position) = 0;
    // A top-level navigation has started.
    virtual void navigation_started() = 0;
    // A new top-level document has been committed: the old document's listeners are gone.
    virtual void document_committed() = 0;
    // A top-level navigation has ended, however. True when the engine is to show its own error page.
    virtual bool navigation_finished(const NavigationCompleted& outcome) = 0;
    // The web process died without the backend asking it to.
    virtual void web_process_died() = 0;
    // A clear_all_browsing_data asked for earlier has finished, whatever its outcome.
    virtual void clearing_finished() = 0;
    // The window is gone; the backend window may not be used after this returns.
    virtual void destroyed() = 0;
};

class BackendWindow {
public:
    virtual ~BackendWindow() = default;

    virtual void show() = 0;
    virtual void hide() = 0;
    virtual void set_focus() = 0;
    virtual void present() = 0;
    virtual void set_title(const std::string& title) = 0;
    virtual void set_size(LogicalSize inner) = 0;
    virtual void set_min_size(std::optional<LogicalSize> inner) = 0;
    virtual void center() = 0;
    // Starts closing: the backend reports WindowHost::destroyed when the window is gone.
    virtual void close() = 0;
    virtual void set_decorations(bool on) = 0;
    virtual void maximize() = 0;
    virtual void unmaximize() = 0;
    virtual void set_fullscreen(bool on) = 0;

    virtual LogicalSize inner_size() = 0;
    virtual bool is_maximized() = 0;
    virtual bool is_fullscreen() = 0;
    virtual bool is_visible() = 0;
    virtual bool is_focused() = 0;
    virtual bool is_decorated() = 0;
    virtual std::string title() = 0;
    virtual double scale_factor() = 0;

    // The web view. The core holds a load back while clearing runs: the backend loads at once.
    virtual std::optional<std::string> url() = 0;
    virtual void navigate(const std::string& url) = 0;
    virtual void reload() = 0;
    // Asynchronous: the backend reports WindowHost::clearing_finished when it is done.
    virtual void clear_all_browsing_data() = 0;
    virtual void eval(const std::string& script) = 0;
    // An event for the page's listeners, whose payload they receive as `payload_text`; `script`
    // delivers it in the page (event_delivery_script).
    virtual void deliver_event(const Event& event, const std::string& payload_text,
                               const std::string& script) = 0;
    // The document `html` with the base about:blank (PlatformWebView::navigate_to_string).
    virtual void navigate_to_string(std::string_view html) = 0;
    // PlatformWebView::native.
    virtual void* native() = 0;
};

struct WindowPlan {
    const WindowSettings& settings;
    std::string start_url; // resolved
    // Every document-start script, in order: the framework's own, the global ones, the window's.
    std::vector<std::string> document_start_scripts;
    std::optional<Icon> icon;
    // The icon theme's name, used instead of `icon` when the theme has it: the application identifier
    // for a window without an icon of its own, so that it shows the icon that its desktop entry names.
    std::string icon_name;
};

class Backend {
public:
    virtual ~Backend() = default;

    // Once, at build: the function that runs posted work on the main thread.
    virtual void attach(std::function<void()> drain) = 0;
    // Thread-safe: asks the main thread to call the drain function soon.
    virtual void wake() = 0;
    // Main thread: runs the loop until quit.
    virtual void run() = 0;
    // Main thread: runs `task` on the main thread once `after` has passed, unless the loop has ended.
    virtual void run_later(std::chrono::milliseconds after, Task task) = 0;
    virtual void quit() = 0;
    virtual Result<std::unique_ptr<BackendWindow>> create_window(const WindowPlan& plan,
                                                                 WindowHost& host) = 0;
    // After the loop: the backend may release what it holds (windows are closed by then).
    virtual void shutdown() {}
    // The application's context, once, before any window: folders, the local scheme, TLS trust.
    virtual Result<void> prepare(const AppContext& context) = 0;
};

} // namespace velko::framework::detail
