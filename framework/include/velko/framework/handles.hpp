// Handles of the running application, its windows and their web views.
//
// Threads: every handle is a small copyable value usable from any thread. An operation from another
// thread is posted to the main loop and the call returns once it has been handed over; it fails only
// when the loop cannot take it (text::loop_gone). A query waits for the main thread's answer, at most
// query_timeout; on the main thread both run at once. Callbacks given to the framework (window
// events, native event listeners, with_webview) run on the main thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <typeindex>
#include <vector>

#include <nlohmann/json.hpp>

#include "velko/framework/context.hpp"
#include "velko/framework/runtime.hpp"
#include "velko/platform/result.hpp"
#include "velko/platform/url.hpp"

namespace velko::framework {

namespace detail {
struct AppCore;
struct WindowRecord;
} // namespace detail

// The bound of a query from another thread. The main thread may be busy for a while (a set-up hook
// or a synchronous command), so this is generous; it only keeps a caller from waiting forever.
inline constexpr std::chrono::milliseconds query_timeout{10'000};

// The scheme and host on which the application's own content (the asset table) is served:
// "velko-app://localhost/index.html". Pages from here are the "local" origin of the capability set.
inline constexpr std::string_view local_scheme = "velko-app";
inline constexpr std::string_view local_host = "localhost";

struct LogicalSize {
    double width = 0;
    double height = 0;
    bool operator==(const LogicalSize&) const = default;
};

// What a web view loads first: an outside address, or a page of the application's own content
// ("index.html", served from the asset table on the local scheme).
class WebViewUrl {
public:
    static WebViewUrl external(platform::Url url);
    static WebViewUrl app(std::string path);

    bool is_external() const { return m_external; }
    // The outside address, or the path of the own page as given.
    const std::string& text() const { return m_text; }
    // The address the web view is sent to: the outside URL, or local_scheme://local_host/<path>.
    std::string resolved() const;

private:
    WebViewUrl() = default;
    bool m_external = false;
    std::string m_text;
};

struct WindowSettings {
    std::string label;
    WebViewUrl page = WebViewUrl::app("index.html");
    std::string title;
    std::optional<LogicalSize> inner_size; // none: 800 × 600
    std::optional<LogicalSize> min_inner_size;
    std::optional<LogicalSize> max_inner_size;
    std::optional<std::pair<double, double>> position; // logical pixels; none: the window manager's choice
    bool centered = false;
    bool maximized = false;
    bool fullscreen = false;
    bool visible = true;
    bool focused = true;
    bool decorations = true;
    bool resizable = true;
    std::optional<Icon> icon; // none: the context's default window icon
    // Run at document start in the top-level document only, after the framework's own page scripts,
    // in this order.
    std::vector<std::string> initialization_scripts;
};

struct WindowEvent {
    enum class Kind {
        Focused, // `focused` says whether the window now has the focus
        Resized, // `size`: the new inner size
        Moved,
        CloseRequested, // the user asked to close it; the window then closes
        Destroyed,
        ScaleFactorChanged,
        ThemeChanged,
    };
    Kind kind;
    bool focused = false;
    LogicalSize size;
};

// An application event: to pages (through event.listen) and native listeners.
struct Event {
    std::string name;
    nlohmann::json payload;
};

// A JSON value as compact text with its members in the writer's order, for an event payload whose
// pages read the members in that order: the objects of nlohmann::json sort their keys.
class JsonText {
public:
    // Members in insertion order; text that is not UTF-8 becomes U+FFFD.
    static JsonText from(const nlohmann::ordered_json& value);
    // `text` when it is one JSON value, in the same compact form (members in their order; of
    // duplicate keys the last value wins, in the first one's place); else why it is not.
    static Result<JsonText> parse(std::string_view text);

    const std::string& text() const { return m_text; }

private:
    struct Compact {};
    JsonText(Compact, std::string text) : m_text(std::move(text)) {}
    std::string m_text;
};

// The web-error-status numbers of a failed navigation, as the shell's offline page reads them.
enum class WebErrorStatus : int {
    Unknown = 0,
    CertificateCommonNameIsIncorrect = 1,
    CertificateExpired = 2,
    ClientCertificateContainsErrors = 3,
    CertificateRevoked = 4,
    CertificateIsInvalid = 5,
    ServerUnreachable = 6,
    Timeout = 7,
    ErrorHttpInvalidServerResponse = 8,
    ConnectionAborted = 9,
    ConnectionReset = 10,
    Disconnected = 11,
    CannotConnect = 12,
    HostNameNotResolved = 13,
    OperationCanceled = 14,
    RedirectFailed = 15,
    UnexpectedError = 16,
    ValidAuthenticationCredentialsRequired = 17,
    ValidProxyAuthenticationRequired = 18,
};

struct NavigationCompleted {
    bool is_success = false;
    int web_error_status = 0; // a WebErrorStatus value; 0 on success
};

// The underlying web view, as with_webview hands it over. Main thread only: it must not be kept
// beyond the callback that received it (the callbacks it takes may be).
class PlatformWebView {
public:
    using NavigationCompletedHandler =
        std::function<void(PlatformWebView& sender, const NavigationCompleted&)>;

    virtual ~PlatformWebView() = default;
    virtual const std::string& label() const = 0;

    // On by default. Off: a failed navigation leaves the engine's own error page out, so that a
    // navigation-completed handler can show a page of its own. A web process that dies more often
    // than the framework reloads it is then a failed navigation too (WebErrorStatus::UnexpectedError);
    // with the engine's page on, the window loads its start address again once the reload limit
    // allows, or at once when it gains the focus.
    virtual void set_builtin_error_page_enabled(bool enabled) = 0;
    // Called after every top-level navigation ends, successful or not, for the life of the web view.
    // As in WebView2, a reply with an HTTP status of 400 or more is a failed navigation (401 and 407
    // with the statuses of their own, others Unknown), and so is one that has no reply within
    // 30 s (Timeout).
    virtual void add_navigation_completed(NavigationCompletedHandler handler) = 0;
    // Shows the document `html` (UTF-8) with the base about:blank: a document of no origin the
    // capability set can grant. It is a navigation of its own.
    virtual Result<void> navigate_to_string(std::string_view html) = 0;

    // The engine's object: WebKitWebView* in the GTK backend; null in the headless one.
    virtual void* native() = 0;
};

class AppHandle;
class WebView;

class Window {
public:
    const std::string& label() const;

    Result<void> show() const;
    Result<void> hide() const;
    // Asks for the keyboard focus (the window manager may refuse under focus-stealing prevention).
    Result<void> set_focus() const;
    // Raises and focuses the window with the current event time, which focus-stealing prevention
    // honours; the way to bring a window to the front.
    Result<void> present() const;
    Result<void> set_title(std::string title) const;
    Result<void> set_size(LogicalSize inner) const;
    Result<void> set_min_size(std::optional<LogicalSize> inner) const;
    Result<void> center() const;
    Result<void> close() const;
    Result<void> set_decorations(bool on) const;
    Result<void> maximize() const;
    Result<void> unmaximize() const;
    Result<void> set_fullscreen(bool on) const;

    // Queries.
    Result<LogicalSize> inner_size() const;
    Result<bool> is_maximized() const;
    Result<bool> is_fullscreen() const;
    Result<bool> is_visible() const;
    Result<bool> is_focused() const;
    Result<bool> is_decorated() const;
    Result<std::string> title() const;
    Result<double> scale_factor() const;

    // The listener runs on the main thread for every event of this window while it exists.
    Result<void> on_window_event(std::function<void(const WindowEvent&)> listener) const;

    WebView webview() const;
    AppHandle app() const;
    // False once the window has been closed.
    bool is_open() const;

    bool operator==(const Window& other) const { return m_record == other.m_record; }

private:
    friend struct detail::AppCore;
    friend class WebView;
    Window(std::shared_ptr<detail::AppCore> core, std::shared_ptr<detail::WindowRecord> record);
    std::shared_ptr<detail::AppCore> m_core;
    std::shared_ptr<detail::WindowRecord> m_record;
};

// The web view of a window; it has the window's label.
class WebView {
public:
    const std::string& label() const;
    Window window() const;

    // The URL of the document shown now. An error when nothing has loaded yet or the web view is gone.
    Result<std::string> url() const;
    Result<void> navigate(const platform::Url& url) const;
    Result<void> reload() const;
    // Clears every kind of browsing data, cookies included. The store is shared by every window of
    // the application, so this clears it for all of them.
    Result<void> clear_all_browsing_data() const;
    // Runs a script in the top-level document; the result is not waited for.
    Result<void> eval(std::string script) const;
    // Runs `fn` on the main thread with the underlying web view; fails when the request cannot be
    // handed over or the web view is gone by then (the latter only on the main thread itself).
    Result<void> with_webview(std::move_only_function<void(PlatformWebView&)> fn) const;

private:
    friend class Window;
    friend struct detail::AppCore;
    explicit WebView(Window window) : m_window(std::move(window)) {}
    Window m_window;
};

using ListenerId = std::uint64_t;

class AppHandle {
public:
    const AppContext& context() const;

    // The window with this label, if one is open. Safe from any thread without a round trip.
    std::optional<Window> get_window(std::string_view label) const;
    std::vector<Window> windows() const;
    // Builds a window and its web view on the main thread (waiting for it from another thread). Fails
    // when the label is in use (text::label_in_use) or the loop cannot take the request.
    Result<Window> build_window(WindowSettings settings) const;

    // Sends the event to every listener of the application: every page that listens for it and
    // every native listener. Delivery happens on the main thread.
    Result<void> emit(std::string_view name, nlohmann::json payload) const;
    // Sends the event only to the pages of the window with this label (and native listeners).
    Result<void> emit_to(std::string_view label, std::string_view name, nlohmann::json payload) const;
    // The same with a payload whose text the pages receive as it is; native listeners receive its
    // value (with the keys of its objects sorted).
    Result<void> emit(std::string_view name, JsonText payload) const;
    Result<void> emit_to(std::string_view label, std::string_view name, JsonText payload) const;
    ListenerId listen(std::string name, std::function<void(const Event&)> listener) const;
    void unlisten(ListenerId id) const;

    // Asks the event loop to end with this exit code; the process then ends with it. Fails when the
    // loop cannot take the request; the caller then ends the process itself if it must.
    Result<void> exit(int code) const;

    // Managed state, one value per type; the first registration wins (false when one was there).
    template <class T> bool manage(T value) const {
        return manage_erased(std::type_index(typeid(T)), std::make_shared<T>(std::move(value)));
    }
    // Null when no value of that type is managed.
    template <class T> std::shared_ptr<T> state() const {
        return std::static_pointer_cast<T>(state_erased(std::type_index(typeid(T))));
    }

    Runtime& runtime() const { return Runtime::shared(); }

    // True on the thread that runs the event loop.
    bool is_main_thread() const;

private:
    friend struct detail::AppCore;
    friend class Window;
    friend class App;
    friend class HeadlessApp;
    explicit AppHandle(std::shared_ptr<detail::AppCore> core) : m_core(std::move(core)) {}
    bool manage_erased(std::type_index type, std::shared_ptr<void> value) const;
    std::shared_ptr<void> state_erased(std::type_index type) const;
    std::shared_ptr<detail::AppCore> m_core;
};

} // namespace velko::framework
