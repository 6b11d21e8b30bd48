// The GTK 3 + WebKitGTK 4.1 backend. It translates between the core and the toolkit and decides
// nothing of its own; everything here runs on the main thread except GtkBackend::wake.
#include <glib/gstdio.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <thread>
#include <vector>

#include "compat.hpp"
#include "gref.hpp"
#include "velko/build_settings.hpp"
#include "velko/framework/app.hpp"
#include "velko/framework/backend.hpp"
#include "velko/framework/local_pages.hpp"
#include "velko/framework/navigation_rules.hpp"
#include "velko/platform/environment.hpp"
#include "velko/platform/private_dir.hpp"
#include "velko/platform/url.hpp"
#include "web_error_status.hpp"

namespace velko::framework::gtk {

namespace {

namespace fs = std::filesystem;

// The engine's reply object of one script message. It belongs to the main thread: one that is
// dropped elsewhere (only when the loop has gone, and the page with it) is left alone.
struct ReplyHolder {
    // The reply is reference-counted by its own ref and unref calls and is no GObject, so GRef
    // cannot hold it. on_script_message takes the reference that the destructor gives back.
    WebKitScriptMessageReply* reply;
    GRef<JSCContext> context;
    std::thread::id main_thread;
    ~ReplyHolder() {
        // On the main thread the reply is unreferenced here and the context's reference goes right
        // after, when the GRef member is destroyed. On another thread release() empties the GRef
        // first, so that its destructor does nothing.
        if (std::this_thread::get_id() == main_thread)
            webkit_script_message_reply_unref(reply);
        else
            (void)context.release(); // leaks a reference rather than touch the engine off its thread
    }
};

// A one-shot timer of the main loop, removed when started again, cancelled or dropped.
class Timer {
public:
    Timer() = default;
    // The main loop holds the address of the Timer while a source is pending, so a Timer must stay
    // where it is. Deleting the copy operations also rules out moves.
    Timer(const Timer&) = delete;
    Timer& operator=(const Timer&) = delete;
    ~Timer() { cancel(); }

    // Starting again replaces the pending run: the old source is removed and its function dropped,
    // so at most one is outstanding. The function runs from the main loop, never inside start,
    // even for a delay of 0.
    void start(std::chrono::milliseconds after, std::function<void()> fn) {
        cancel();
        m_fn = std::move(fn);
        // Clamped before the cast, because a negative count would wrap to a huge unsigned delay:
        // -5 ms becomes 0, not about 49 days.
        auto ms = static_cast<guint>(std::max<std::chrono::milliseconds::rep>(0, after.count()));
        m_id = g_timeout_add_full(
            G_PRIORITY_DEFAULT, ms,
            [](gpointer self_ptr) -> gboolean {
                auto* self = static_cast<Timer*>(self_ptr);
                // Cleared before the function runs, because returning G_SOURCE_REMOVE ends this
                // source. If the function calls start on the same timer, cancel finds no id and
                // the new id stays in place. A stale id would later be passed to g_source_remove
                // for a source that no longer exists.
                self->m_id = 0;
                // The function may drop the timer's owner, and so the timer.
                auto due = std::move(self->m_fn);
                due();
                return G_SOURCE_REMOVE;
            },
            this, nullptr);
    }
    void cancel() {
        if (m_id) g_source_remove(std::exchange(m_id, 0));
        // Drops what the function captured as well, so a cancelled timer keeps nothing alive.
        m_fn = nullptr;
    }

private:
    guint m_id = 0;
    std::function<void()> m_fn;
};

class GtkBackend;

class GtkBackendWindow final : public detail::BackendWindow {
public:
    GtkBackendWindow(GtkBackend& backend, const detail::WindowPlan& plan, detail::WindowHost& host);
    ~GtkBackendWindow() override;

    // BackendWindow
    void show() override { gtk_widget_show_all(window()); }
    void hide() override { gtk_widget_hide(window()); }
    // Two levels of focus: the web view becomes the focus widget within the window, then the
    // window itself is brought forward, so that typing goes to the page.
    void set_focus() override {
        gtk_widget_grab_focus(GTK_WIDGET(view()));
        gtk_window_present(gtk_window());
    }
    void present() override {
        // Shown first, because compat::present_time asks the X server through the window's
        // GdkWindow, which a window that has never been shown does not have yet.
        gtk_widget_show_all(window());
        gtk_window_present_with_time(gtk_window(), compat::present_time(window()));
    }
    void set_title(const std::string& title) override { gtk_window_set_title(gtk_window(), title.c_str()); }
    // GTK wants at least one pixel each way, so the sizes are rounded and then raised to 1: 640.5
    // becomes 641, and 0.3 rounds to 0 and becomes 1. The result is kept in m_requested_size for
    // center, until on_configure clears it.
    void set_size(LogicalSize inner) override {
        int w = std::max(1, static_cast<int>(std::lround(inner.width)));
        int h = std::max(1, static_cast<int>(std::lround(inner.height)));
        m_requested_size = {w, h};
        gtk_window_resize(gtk_window(), w, h);
    }
    void set_min_size(std::optional<LogicalSize> inner) override {
        m_min = inner;
        apply_geometry();
    }
    void center() override;
    // GTK emits "destroy" from within this call, so on_destroy and WindowHost::destroyed run
    // before close returns. The host may drop this object there, so nothing may touch members
    // after the call.
    void close() override { gtk_widget_destroy(window()); }
    void set_decorations(bool on) override { gtk_window_set_decorated(gtk_window(), on); }
    void maximize() override { gtk_window_maximize(gtk_window()); }
    void unmaximize() override { gtk_window_unmaximize(gtk_window()); }
    void set_fullscreen(bool on) override {
        if (on)
            gtk_window_fullscreen(gtk_window());
        else
            gtk_window_unfullscreen(gtk_window());
    }

    LogicalSize inner_size() override {
        int w = 0, h = 0;
        gtk_window_get_size(gtk_window(), &w, &h);
        return {static_cast<double>(w), static_cast<double>(h)};
    }
    bool is_maximized() override { return gtk_window_is_maximized(gtk_window()); }
    // GTK 3 has no getter for this, so the answer is what on_window_state last recorded. Right
    // after set_fullscreen it is still the old state, until the window manager's event arrives.
    bool is_fullscreen() override { return m_fullscreen; }
    bool is_visible() override { return gtk_widget_get_visible(window()); }
    bool is_focused() override { return gtk_window_has_toplevel_focus(gtk_window()); }
    bool is_decorated() override { return gtk_window_get_decorated(gtk_window()); }
    std::string title() override {
        const char* t = gtk_window_get_title(gtk_window());
        return t ? t : "";
    }
    double scale_factor() override { return gtk_widget_get_scale_factor(window()); }

    std::optional<std::string> url() override {
        // The URI is null before content has begun loading.
        const char* uri = webkit_web_view_get_uri(view());
        if (!uri) return std::nullopt;
        return std::string(uri);
    }
    void navigate(const std::string& url) override { webkit_web_view_load_uri(view(), url.c_str()); }
    void reload() override { webkit_web_view_reload(view()); }
    void clear_all_browsing_data() override;
    void eval(const std::string& script) override { compat::evaluate_script(view(), script.c_str()); }
    // The script already carries the event and its payload, so running it in the page is the whole
    // delivery.
    void deliver_event(const Event&, const std::string&, const std::string& script) override { eval(script); }
    void navigate_to_string(std::string_view html) override {
        // WebKit takes a NUL-terminated string, which a string_view does not promise, hence the
        // copy.
        std::string copy(html);
        webkit_web_view_load_html(view(), copy.c_str(), "about:blank");
    }
    void* native() override { return view(); }

private:
    GtkWidget* window() const { return m_window.get(); }
    GtkWindow* gtk_window() const { return GTK_WINDOW(m_window.get()); }
    WebKitWebView* view() const { return m_view.get(); }
    void apply_geometry();

    // Signal handlers.
    static gboolean on_script_message(WebKitUserContentManager*, JSCValue* value,
                                      WebKitScriptMessageReply* reply, gpointer self);
    static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self);
    static gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error, gpointer self);
    static gboolean on_load_failed_tls(WebKitWebView*, gchar* uri, GTlsCertificate*,
                                       GTlsCertificateFlags errors, gpointer self);
    static void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason,
                                          gpointer self);
    static void on_view_close(WebKitWebView*, gpointer self);
    static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer self);
    static void on_destroy(GtkWidget*, gpointer self);
    static gboolean on_focus_in(GtkWidget*, GdkEventFocus*, gpointer self);
    static gboolean on_focus_out(GtkWidget*, GdkEventFocus*, gpointer self);
    static gboolean on_configure(GtkWidget*, GdkEventConfigure*, gpointer self);
    static gboolean on_window_state(GtkWidget*, GdkEventWindowState*, gpointer self);
    static void on_scale_factor(GObject*, GParamSpec*, gpointer self);

    // Both are plain references: the backend and the host have to outlive this window object.
    GtkBackend& m_backend;
    detail::WindowHost& m_host;
    // References of our own, so the objects remain valid after GTK has destroyed the window. The
    // destructor relies on that when it disconnects its handlers.
    GRef<GtkWidget> m_window;
    GRef<WebKitWebView> m_view;
    GRef<WebKitUserContentManager> m_content;
    bool m_destroyed = false;

    std::optional<LogicalSize> m_min;
    // Set in the constructor and not changed later, unlike m_min. It is kept because
    // apply_geometry has to send both limits together.
    std::optional<LogicalSize> m_max;
    std::optional<std::pair<int, int>> m_requested_size; // until the window manager confirms it
    bool m_fullscreen = false;

    // Set by on_load_failed and cleared when the next load starts. It keeps WEBKIT_LOAD_FINISHED,
    // which also follows a failed load, from reporting a second outcome.
    bool m_load_failed = false;
    // Carries the certificate status from on_load_failed_tls to the on_load_failed call that comes
    // after it.
    std::optional<int> m_tls_status;
    std::optional<WebErrorStatus> m_http_failure; // of the main resource's reply
    Timer m_response_timer;                       // from the start of a navigation to its reply
    bool m_timed_out = false;
    // Shared with callbacks that may run after this object is gone. The destructor sets it to
    // false; a callback holds its own copy of the pointer and reads the flag before it touches the
    // window.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

class GtkBackend final : public detail::Backend {
public:
    // Records the constructing thread as the main thread, which ReplyHolder later compares
    // against. The backend must therefore be constructed on the thread that runs the loop.
    GtkBackend() : m_main_thread(std::this_thread::get_id()) {}

    void attach(std::function<void()> drain) override {
        m_drain = std::make_shared<std::function<void()>>(std::move(drain));
    }
    // Runs on any thread: it copies the shared pointer and queues a source, both of which are fine
    // off the main thread as long as attach came first and m_drain is not changed after it. Every
    // wake queues its own source, so several wakes before the loop turns call the drain function
    // several times.
    void wake() override {
        // Each idle source holds the drain function: it stays valid whatever happens to the backend.
        auto* data = new std::shared_ptr<std::function<void()>>(m_drain);
        // Queued at default priority rather than at idle priority, so that posted work does not
        // wait behind redrawing. The last argument deletes the heap copy when the source goes,
        // whether or not it has run.
        g_idle_add_full(
            G_PRIORITY_DEFAULT,
            [](gpointer d) -> gboolean {
                (**static_cast<std::shared_ptr<std::function<void()>>*>(d))();
                return G_SOURCE_REMOVE;
            },
            data, [](gpointer d) { delete static_cast<std::shared_ptr<std::function<void()>>*>(d); });
    }
    void run() override { gtk_main(); }
    // The source owns the heap copy of the task and deletes it when it is removed, after the run
    // or without one. No handle is kept, so a task cannot be taken back: it has to check for
    // itself that what it uses still exists.
    void run_later(std::chrono::milliseconds after, Task task) override {
        auto ms = static_cast<guint>(std::max<std::chrono::milliseconds::rep>(0, after.count()));
        g_timeout_add_full(
            G_PRIORITY_DEFAULT, ms,
            [](gpointer data) -> gboolean {
                (*static_cast<Task*>(data))();
                return G_SOURCE_REMOVE;
            },
            new Task(std::move(task)), [](gpointer data) { delete static_cast<Task*>(data); });
    }
    void quit() override { gtk_main_quit(); }
    Result<std::unique_ptr<detail::BackendWindow>> create_window(const detail::WindowPlan& plan,
                                                                 detail::WindowHost& host) override {
        // Building the window reports no failure, so the result is always a window. The
        // constructor reads the plan and keeps no reference to it, but it does keep the reference
        // to the host.
        return std::unique_ptr<detail::BackendWindow>(std::make_unique<GtkBackendWindow>(*this, plan, host));
    }
    Result<void> prepare(const AppContext& context) override;
    void shutdown() override {
        m_context.reset();
        m_data.reset();
    }

    WebKitWebContext* web_context() const { return m_context.get(); }
    WebKitWebsiteDataManager* data_manager() const { return m_data.get(); }
    std::thread::id main_thread() const { return m_main_thread; }

private:
    static void serve_local(WebKitURISchemeRequest* request, gpointer self);

    std::thread::id m_main_thread;
    std::shared_ptr<std::function<void()>> m_drain;
    GRef<WebKitWebsiteDataManager> m_data;
    GRef<WebKitWebContext> m_context;
    std::shared_ptr<const AssetTable> m_assets;
};

// The cookies and the local storage of the signed-in panel: this user's alone, as any browser
// profile. One of ours that lets others in is closed to them; a link or another user's is refused.
Result<void> private_data_dir(const fs::path& dir) {
    // Two steps: create_private_dir yields the folder or the reason why not, then make_private
    // works on the folder that was opened, which covers one that already existed with wider
    // permissions.
    auto opened = platform::create_private_dir(dir, 0700);
    if (!opened) {
        const auto& failure = opened.error();
        switch (failure.kind) {
        case platform::PrivateDirFailure::Kind::SymbolicLink:
            return fail("the folder " + dir.string() + " is a symbolic link");
        case platform::PrivateDirFailure::Kind::AnotherUsers:
            return fail("the folder " + dir.string() + " belongs to another user");
        case platform::PrivateDirFailure::Kind::NotCreated:
            return fail("cannot create the folder " + failure.path.string() + ": " + failure.reason);
        case platform::PrivateDirFailure::Kind::Failed:
            // Has no wording of its own and falls to the general message after the switch, which
            // gives the reason.
            break;
        }
        return fail("the folder " + dir.string() + ": " + failure.reason);
    }
    if (auto tightened = platform::make_private(opened->get()); !tightened)
        return fail("the folder " + dir.string() + ": " + tightened.error());
    return {};
}

// Must succeed before the first create_window, since each web view is built on m_context. The
// order inside matters too: the folders are made private before the engine is told to store
// anything in them, and cookies, scheme and certificates are set up before any page loads.
Result<void> GtkBackend::prepare(const AppContext& context) {
    // With an empty identifier the paths below would be the user's whole data and cache folders,
    // which would then be made private and filled with browsing data.
    if (context.config.identifier.empty()) return fail("the configuration has no identifier");
    // Shares ownership of the table, so it lives as long as serve_local may read it.
    m_assets = context.assets;

    // Browsing data and caches live in folders named by the identifier, persistent, and one store
    // serves every window: a sign-in survives a restart and reaches further windows.
    fs::path data = platform::xdg_data_home() / context.config.identifier;
    fs::path cache = platform::xdg_cache_home() / context.config.identifier;
    for (const auto& dir : {data, cache}) {
        if (auto made = private_data_dir(dir); !made) return fail(std::move(made.error()));
    }
    m_data = GRef<WebKitWebsiteDataManager>::adopt(webkit_website_data_manager_new(
        "base-data-directory", data.c_str(), "base-cache-directory", cache.c_str(), nullptr));
    m_context = GRef<WebKitWebContext>::adopt(webkit_web_context_new_with_website_data_manager(m_data.get()));
    // Cookies are kept in memory unless a file store is named.
    WebKitCookieManager* cookies = webkit_website_data_manager_get_cookie_manager(m_data.get());
    webkit_cookie_manager_set_persistent_storage(cookies, (data / "cookies.sqlite").c_str(),
                                                 WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);

    // The handler gets this backend as a plain pointer with no destroy function, so the backend
    // must stay alive as long as the context can serve a request.
    webkit_web_context_register_uri_scheme(m_context.get(), std::string(local_scheme).c_str(), serve_local,
                                           this, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(m_context.get());
    // Without this the engine would treat local content that an https page loads as mixed content.
    webkit_security_manager_register_uri_scheme_as_secure(security, std::string(local_scheme).c_str());

    // Test and demo builds trust their loopback certificate for the vendor hosts, and nothing else;
    // a release build has no certificate and trusts only the system's store.
    if constexpr (!build::test_tls_cert.empty()) {
        g_autoptr(GError) error = nullptr;
        GRef<GTlsCertificate> cert = GRef<GTlsCertificate>::adopt(
            g_tls_certificate_new_from_file(std::string(build::test_tls_cert).c_str(), &error));
        if (!cert) return fail(std::string("cannot read the test certificate: ") + error->message);
        std::vector<std::string> hosts;
        for (std::string origin :
             {std::string(build::vendor_origin), "https://" + std::string(build::second_vendor_host),
              "https://" + std::string(build::vendor_domain)}) {
            // The engine takes its exception per host name, so each origin is reduced to its host.
            // One that does not parse or has no host is left out without an error.
            if (auto url = platform::Url::parse(origin); url && url->host()) hosts.emplace_back(*url->host());
        }
        for (const auto& host : hosts)
            webkit_web_context_allow_tls_certificate_for_host(m_context.get(), cert.get(), host.c_str());
    }
    return {};
}

// Answers one request on the local scheme from the asset table. The context is shared, so requests
// of all windows arrive here, and the reply is complete when the function returns.
void GtkBackend::serve_local(WebKitURISchemeRequest* request, gpointer self_ptr) {
    auto* self = static_cast<GtkBackend*>(self_ptr);
    auto page = detail::local_response(self->m_assets.get(), webkit_uri_scheme_request_get_uri(request));
    // A missing entry ends the request with an error instead of a 404 reply. For a top-level page
    // that means on_load_failed, not the HTTP status check in on_load_changed.
    if (page.status != 200) {
        g_autoptr(GError) error = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
        webkit_uri_scheme_request_finish_error(request, error);
        return;
    }
    // The body moves to the heap so that the GBytes can point into it without a copy. The free
    // function deletes the string when the last user of the bytes lets go, which can be long after
    // this function has returned.
    auto* owned = new std::string(std::move(page.body));
    auto size = static_cast<gint64>(owned->size());
    GBytes* bytes = g_bytes_new_with_free_func(
        owned->data(), owned->size(), [](gpointer p) { delete static_cast<std::string*>(p); }, owned);
    GRef<GInputStream> stream = GRef<GInputStream>::adopt(g_memory_input_stream_new_from_bytes(bytes));
    // The stream holds its own reference, so ours can go at once; from here the stream keeps the
    // body alive.
    g_bytes_unref(bytes);
    GRef<WebKitURISchemeResponse> response =
        GRef<WebKitURISchemeResponse>::adopt(webkit_uri_scheme_response_new(stream.get(), size));
    webkit_uri_scheme_response_set_content_type(response.get(), page.mime.c_str());
    webkit_uri_scheme_response_set_status(response.get(), page.status, nullptr);
    webkit_uri_scheme_request_finish_with_response(request, response.get());
}

// Builds from the inside out: scripts and message handler, then the web view that uses them, then
// the window around it, and the first load at the end. The page script has to be in the content
// manager before the load, or the first document would start without it.
GtkBackendWindow::GtkBackendWindow(GtkBackend& backend, const detail::WindowPlan& plan,
                                   detail::WindowHost& host)
    : m_backend(backend), m_host(host) {
    const WindowSettings& s = plan.settings;

    m_content = GRef<WebKitUserContentManager>::adopt(webkit_user_content_manager_new());
    for (const auto& source : plan.document_start_scripts) {
        // Scripts go into the top frame alone, so a page in an iframe does not get the framework's
        // functions. They run in the order in which they are added, which is the plan's order.
        WebKitUserScript* script =
            webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                   WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
        webkit_user_content_manager_add_script(m_content.get(), script);
        // The manager took its own reference when the script was added.
        webkit_user_script_unref(script);
    }
    webkit_user_content_manager_register_script_message_handler_with_reply(
        m_content.get(), detail::message_handler_name, nullptr);
    const std::string received =
        std::string("script-message-with-reply-received::") + detail::message_handler_name;
    // The signal's detail after "::" is the handler's name, so this must be the name registered
    // above. No page exists yet, so no message can slip in between the two calls.
    g_signal_connect(m_content.get(), received.c_str(), G_CALLBACK(on_script_message), this);

    // The context and the content manager can be set only while the view is constructed, hence
    // g_object_new with properties. A new widget has a floating reference, so it is taken, not
    // adopted as the plain objects are.
    m_view = GRef<WebKitWebView>::take(
        WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", backend.web_context(),
                                     "user-content-manager", m_content.get(), nullptr)));
    if (platform::env_var("VELKO_FRAMEWORK_CONSOLE")) {
        WebKitSettings* settings = webkit_web_view_get_settings(m_view.get());
        webkit_settings_set_enable_write_console_messages_to_stdout(settings, TRUE);
    }
    g_signal_connect(m_view.get(), "load-changed", G_CALLBACK(on_load_changed), this);
    g_signal_connect(m_view.get(), "load-failed", G_CALLBACK(on_load_failed), this);
    g_signal_connect(m_view.get(), "load-failed-with-tls-errors", G_CALLBACK(on_load_failed_tls), this);
    g_signal_connect(m_view.get(), "web-process-terminated", G_CALLBACK(on_web_process_terminated), this);
    g_signal_connect(m_view.get(), "close", G_CALLBACK(on_view_close), this);

    m_window = GRef<GtkWidget>::take(gtk_window_new(GTK_WINDOW_TOPLEVEL));
    gtk_window_set_title(gtk_window(), s.title.c_str());
    LogicalSize size = s.inner_size.value_or(LogicalSize{800, 600});
    gtk_window_set_default_size(gtk_window(), std::max(1, static_cast<int>(std::lround(size.width))),
                                std::max(1, static_cast<int>(std::lround(size.height))));
    m_min = s.min_inner_size;
    m_max = s.max_inner_size;
    apply_geometry();
    gtk_window_set_resizable(gtk_window(), s.resizable);
    gtk_window_set_decorated(gtk_window(), s.decorations);
    // A given position wins over centring. Unlike the sizes, the coordinates are cut toward zero
    // and not rounded. On Wayland a client cannot place its own window, so the move has no effect
    // there.
    if (s.position)
        gtk_window_move(gtk_window(), static_cast<int>(s.position->first),
                        static_cast<int>(s.position->second));
    else if (s.centered)
        gtk_window_set_position(gtk_window(), GTK_WIN_POS_CENTER);
    if (s.maximized) gtk_window_maximize(gtk_window());
    if (s.fullscreen) gtk_window_fullscreen(gtk_window());
    // Has to be set before the window is shown, since it is read when the window is mapped.
    gtk_window_set_focus_on_map(gtk_window(), s.focused);
    // The theme's icon comes first, then the plan's pixels, else none is set. The pixels are used
    // only if there are at least four bytes for each: 32 by 32 needs 4096. A shorter table would
    // be read past its end. The product is computed in size_t from its first factor on, so large
    // dimensions do not overflow a narrower type.
    if (!plan.icon_name.empty() &&
        gtk_icon_theme_has_icon(gtk_icon_theme_get_default(), plan.icon_name.c_str())) {
        gtk_window_set_icon_name(gtk_window(), plan.icon_name.c_str());
    } else if (plan.icon && plan.icon->width > 0 &&
               plan.icon->rgba.size() >= std::size_t(plan.icon->width) * plan.icon->height * 4) {
        // The pixels are constant data of the program: no copy.
        GBytes* pixels = g_bytes_new_static(plan.icon->rgba.data(), plan.icon->rgba.size());
        // RGBA with 8 bits a channel and no padding between rows, so a row takes width * 4 bytes:
        // 128 for a width of 32.
        GRef<GdkPixbuf> pixbuf = GRef<GdkPixbuf>::adopt(gdk_pixbuf_new_from_bytes(
            pixels, GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(plan.icon->width),
            static_cast<int>(plan.icon->height), static_cast<int>(plan.icon->width * 4)));
        g_bytes_unref(pixels);
        gtk_window_set_icon(gtk_window(), pixbuf.get());
    }
    gtk_container_add(GTK_CONTAINER(window()), GTK_WIDGET(view()));

    g_signal_connect(window(), "delete-event", G_CALLBACK(on_delete), this);
    g_signal_connect(window(), "destroy", G_CALLBACK(on_destroy), this);
    g_signal_connect(window(), "focus-in-event", G_CALLBACK(on_focus_in), this);
    g_signal_connect(window(), "focus-out-event", G_CALLBACK(on_focus_out), this);
    g_signal_connect(window(), "configure-event", G_CALLBACK(on_configure), this);
    g_signal_connect(window(), "window-state-event", G_CALLBACK(on_window_state), this);
    g_signal_connect(window(), "notify::scale-factor", G_CALLBACK(on_scale_factor), this);

    // The handlers are connected by now, so the host hears of this first navigation from its
    // start. The host must be ready for calls from here on.
    webkit_web_view_load_uri(view(), plan.start_url.c_str());
    gtk_widget_show(GTK_WIDGET(view()));
    if (s.visible) gtk_widget_show_all(window());
}

// Works whether GTK has already destroyed the window or not. The flag goes first, so that
// callbacks still queued turn into no-ops. The response timer needs no step here: its own
// destructor cancels it.
GtkBackendWindow::~GtkBackendWindow() {
    *m_alive = false;
    // Disconnect handlers to avoid callbacks invoked during destruction.
    g_signal_handlers_disconnect_by_data(m_content.get(), this);
    g_signal_handlers_disconnect_by_data(m_view.get(), this);
    g_signal_handlers_disconnect_by_data(m_window.get(), this);
    webkit_user_content_manager_unregister_script_message_handler(m_content.get(),
                                                                  detail::message_handler_name);
    // The handlers are disconnected by now, so on_destroy does not run and the host gets no
    // destroyed() for a window that it drops itself.
    if (!m_destroyed) gtk_widget_destroy(window());
}

// Each call replaces the whole set of hints, so both limits are sent even when one has changed. A
// limit that is not set has no flag, and GTK ignores its zero fields; with neither set, the
// earlier limits are lifted.
void GtkBackendWindow::apply_geometry() {
    GdkGeometry geometry{};
    int hints = 0;
    if (m_min) {
        geometry.min_width = static_cast<int>(std::lround(m_min->width));
        geometry.min_height = static_cast<int>(std::lround(m_min->height));
        hints |= GDK_HINT_MIN_SIZE;
    }
    if (m_max) {
        geometry.max_width = static_cast<int>(std::lround(m_max->width));
        geometry.max_height = static_cast<int>(std::lround(m_max->height));
        hints |= GDK_HINT_MAX_SIZE;
    }
    gtk_window_set_geometry_hints(gtk_window(), nullptr, &geometry, static_cast<GdkWindowHints>(hints));
}

// Centres on the work area, which leaves out panels, of the monitor the window is on. With a work
// area of 1920 by 1040 at (0, 40) and a window of 800 by 600, x is 0 + 1120 / 2 = 560 and y is 40
// + 440 / 2 = 260.
void GtkBackendWindow::center() {
    GdkDisplay* display = gtk_widget_get_display(window());
    GdkWindow* gdk_window = gtk_widget_get_window(window());
    GdkMonitor* monitor = gdk_window ? gdk_display_get_monitor_at_window(display, gdk_window)
                                     : gdk_display_get_primary_monitor(display);
    // There may be no primary monitor, on Wayland for one, so the first one stands in.
    if (!monitor) monitor = gdk_display_get_monitor(display, 0);
    // A window that is not realised yet has no place to move from; GTK is asked to centre it
    // instead.
    if (!monitor || !gdk_window) {
        gtk_window_set_position(gtk_window(), GTK_WIN_POS_CENTER);
        return;
    }
    GdkRectangle area;
    gdk_monitor_get_workarea(monitor, &area);
    // A size just asked for is not yet what GTK reports: the window manager has not answered.
    int w = 0, h = 0;
    gtk_window_get_size(gtk_window(), &w, &h);
    if (m_requested_size) std::tie(w, h) = *m_requested_size;
    // A window larger than the work area goes to the area's top left corner, not to a negative
    // offset that would put its title bar out of reach.
    gtk_window_move(gtk_window(), area.x + std::max(0, (area.width - w) / 2),
                    area.y + std::max(0, (area.height - h) / 2));
}

// The data manager is shared, so this clears the data of all windows, from any time (the 0). It
// returns at once, and the window may be gone when the callback comes: Pending therefore carries
// the alive flag beside the pointer, and a failure is printed but still counts as finished.
void GtkBackendWindow::clear_all_browsing_data() {
    struct Pending {
        std::shared_ptr<bool> alive;
        GtkBackendWindow* self;
    };
    webkit_website_data_manager_clear(
        m_backend.data_manager(), WEBKIT_WEBSITE_DATA_ALL, 0, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
            g_autoptr(GError) error = nullptr;
            if (!webkit_website_data_manager_clear_finish(WEBKIT_WEBSITE_DATA_MANAGER(source), result,
                                                          &error))
                std::fprintf(stderr, "[velko-framework] clearing browsing data failed: %s\n", error->message);
            if (*pending->alive) pending->self->m_host.clearing_finished();
        },
        new Pending{m_alive, this});
}

// Reads the texts, passes views of them to the host and hands over a sink for the answer. The host
// may answer during the call or later, even after this window has gone, because the sink holds the
// reply and the script context itself and not the window.
gboolean GtkBackendWindow::on_script_message(WebKitUserContentManager*, JSCValue* value,
                                             WebKitScriptMessageReply* reply, gpointer self_ptr) {
    auto* self = static_cast<GtkBackendWindow*>(self_ptr);
    // The page script posts its call's text, or an array of it and the long texts that come beside
    // it. Anything else (a frame's own message) is left empty, and the core refuses it. The texts are
    // read in place, one can be a megabyte or more, and with their length, which keeps a NUL.
    using Bytes = std::unique_ptr<GBytes, decltype(&g_bytes_unref)>;
    std::vector<Bytes> texts;
    if (jsc_value_is_string(value)) {
        texts.emplace_back(jsc_value_to_string_as_bytes(value), &g_bytes_unref);
    } else if (jsc_value_is_array(value)) {
        auto length = GRef<JSCValue>::adopt(jsc_value_object_get_property(value, "length"));
        // A missing or negative length counts as 0, which leaves the message empty.
        auto count = static_cast<unsigned>(std::max(0, length ? jsc_value_to_int32(length.get()) : 0));
        for (unsigned index = 0; index < count; ++index) {
            auto item = GRef<JSCValue>::adopt(jsc_value_object_get_property_at_index(value, index));
            // Reading stops at the first item that is no string, and what came before it is kept:
            // ["a", "b", 7, "c"] gives the text "a" and one long text, "b". If the first item is
            // no string, the message stays empty.
            if (!item || !jsc_value_is_string(item.get())) break;
            texts.emplace_back(jsc_value_to_string_as_bytes(item.get()), &g_bytes_unref);
        }
    }
    // The views point into the GBytes held by `texts`, which must stay alive and unchanged until
    // page_message returns.
    auto view = [](const Bytes& bytes) {
        gsize size = 0;
        const void* data = bytes ? g_bytes_get_data(bytes.get(), &size) : nullptr;
        return data ? std::string_view(static_cast<const char*>(data), size) : std::string_view();
    };
    detail::PageMessage message;
    if (!texts.empty()) message.text = view(texts.front());
    for (std::size_t i = 1; i < texts.size(); ++i)
        message.long_texts.push_back(view(texts[i]));
    // The engine drops its own reference after this handler, but the answer may come later.
    // ReplyHolder gives this one back.
    webkit_script_message_reply_ref(reply);
    std::shared_ptr<ReplyHolder> holder(new ReplyHolder{
        reply, GRef<JSCContext>::take(jsc_value_get_context(value)), self->m_backend.main_thread()});
    self->m_host.page_message(message, [holder](std::string envelope) {
        GRef<JSCValue> answer =
            GRef<JSCValue>::adopt(jsc_value_new_string(holder->context.get(), envelope.c_str()));
        webkit_script_message_reply_return_value(holder->reply, answer.get());
    });
    // Tells the engine that the message is handled and that the answer comes through the reply
    // object, now or later.
    return TRUE;
}

// Follows one navigation: started, perhaps redirected, committed, finished. The reply's status is
// known at the commit but reported at the end, so an error page with a 404 is first announced as a
// new document and then as a failed navigation.
void GtkBackendWindow::on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self_ptr) {
    auto* self = static_cast<GtkBackendWindow*>(self_ptr);
    // The engine waits for a reply as long as the connection stays open; a server that never
    // answers would leave the window blank for good.
    auto wait_for_reply = [self] {
        // The plain pointer is enough: the timer is a member of the window, so it is cancelled
        // before the window's memory goes.
        self->m_response_timer.start(detail::response_timeout(), [self] {
            self->m_timed_out = true;
            // load-failed follows, and reports the failure with the time-out status.
            webkit_web_view_stop_loading(self->view());
        });
    };
    switch (event) {
    case WEBKIT_LOAD_STARTED:
        // What the previous navigation left behind is cleared before the host is told, so that an
        // old failure is not reported for the new load.
        self->m_load_failed = false;
        self->m_tls_status.reset();
        self->m_http_failure.reset();
        self->m_timed_out = false;
        self->m_host.navigation_started();
        wait_for_reply();
        break;
    case WEBKIT_LOAD_REDIRECTED:
        // A redirect is a reply: the next server has the whole time again.
        wait_for_reply();
        break;
    case WEBKIT_LOAD_COMMITTED: {
        // The reply has begun, so the wait is over. A body that takes long to arrive is not cut
        // off.
        self->m_response_timer.cancel();
        WebKitWebResource* resource = webkit_web_view_get_main_resource(view);
        WebKitURIResponse* response = resource ? webkit_web_resource_get_response(resource) : nullptr;
        self->m_http_failure =
            detail::web_error_status_for_http(response ? webkit_uri_response_get_status_code(response) : 0);
        self->m_host.document_committed();
        break;
    }
    case WEBKIT_LOAD_FINISHED:
        self->m_response_timer.cancel();
        // on_load_failed has already reported this navigation.
        if (self->m_load_failed) break;
        if (self->m_http_failure)
            (void)self->m_host.navigation_finished({false, static_cast<int>(*self->m_http_failure)});
        else
            (void)self->m_host.navigation_finished({true, 0});
        break;
    }
}

gboolean GtkBackendWindow::on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar*, GError* error,
                                          gpointer self_ptr) {
    auto* self = static_cast<GtkBackendWindow*>(self_ptr);
    self->m_load_failed = true;
    self->m_response_timer.cancel();
    // The most specific cause wins. Stopping the load on a time-out makes the engine report a
    // cancellation, and a certificate error arrives as a general failure, so both are looked up
    // before the engine's error is translated.
    int status = self->m_timed_out    ? static_cast<int>(WebErrorStatus::Timeout)
                 : self->m_tls_status ? *self->m_tls_status
                                      : web_error_status_for(error);
    // Cleared before the host is called, since the host may start another navigation or drop this
    // window from inside navigation_finished.
    self->m_tls_status.reset();
    self->m_timed_out = false;
    // Returning true keeps the engine's error page out.
    auto alive = self->m_alive;
    bool engine_page = self->m_host.navigation_finished({false, status});
    // The local copy of the pointer outlives the window. If the host dropped the window, there is
    // no view left to show an error page in.
    if (!*alive) return TRUE;
    return engine_page ? FALSE : TRUE;
}

gboolean GtkBackendWindow::on_load_failed_tls(WebKitWebView*, gchar*, GTlsCertificate*,
                                              GTlsCertificateFlags errors, gpointer self_ptr) {
    // load-failed follows, and reports the failure with this status.
    static_cast<GtkBackendWindow*>(self_ptr)->m_tls_status = web_error_status_for_tls(errors);
    // Returning TRUE would mark the failure as handled, and load-failed would not follow.
    return FALSE;
}

void GtkBackendWindow::on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason,
                                                 gpointer self_ptr) {
    auto* self = static_cast<GtkBackendWindow*>(self_ptr);
    // An end that was asked for through the API is no crash and must not count toward the limit on
    // reloads.
    if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
    // No reply can come from the dead process, so the pending time-out must not act on whatever is
    // loaded next.
    self->m_response_timer.cancel();
    self->m_host.web_process_died();
}

void GtkBackendWindow::on_view_close(WebKitWebView*, gpointer self_ptr) {
    // window.close() from the page: the window goes, later, not inside the engine's own signal.
    auto* self = static_cast<GtkBackendWindow*>(self_ptr);
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
            auto* pending = static_cast<std::pair<std::shared_ptr<bool>, GtkBackendWindow*>*>(data);
            // The window may have closed in some other way before the idle source ran.
            if (*pending->first) pending->second->close();
            return G_SOURCE_REMOVE;
        },
        new std::pair<std::shared_ptr<bool>, GtkBackendWindow*>(self->m_alive, self),
        [](gpointer data) {
            delete static_cast<std::pair<std::shared_ptr<bool>, GtkBackendWindow*>*>(data);
        });
}

// The host is informed but has no veto here: on_destroy follows once the default handler has run.
gboolean GtkBackendWindow::on_delete(GtkWidget*, GdkEvent*, gpointer self_ptr) {
    auto* self = static_cast<GtkBackendWindow*>(self_ptr);
    self->m_host.window_event(WindowEvent{WindowEvent::Kind::CloseRequested, false, self->inner_size()});
    return FALSE; // the default handler destroys the window
}

void GtkBackendWindow::on_destroy(GtkWidget*, gpointer self_ptr) {
    auto* self = static_cast<GtkBackendWindow*>(self_ptr);
    // GTK may emit "destroy" more than once for a widget, but the host must hear of it once.
    if (self->m_destroyed) return;
    // Set before the host is called, because the host may delete this object in destroyed(). The
    // destructor then sees the flag and does not destroy the window a second time.
    self->m_destroyed = true;
    self->m_host.destroyed();
}

gboolean GtkBackendWindow::on_focus_in(GtkWidget*, GdkEventFocus*, gpointer self_ptr) {
    auto* self = static_cast<GtkBackendWindow*>(self_ptr);
    self->m_host.window_event(WindowEvent{WindowEvent::Kind::Focused, true, self->inner_size()});
    // FALSE lets GTK's own handler run, which keeps track of the focus that is_focused reports.
    return FALSE;
}

gboolean GtkBackendWindow::on_focus_out(GtkWidget*, GdkEventFocus*, gpointer self_ptr) {
    auto* self = static_cast<GtkBackendWindow*>(self_ptr);
    self->m_host.window_event(WindowEvent{WindowEvent::Kind::Focused, false, self->inner_size()});
    return FALSE;
}

gboolean GtkBackendWindow::on_configure(GtkWidget*, GdkEventConfigure* event, gpointer self_ptr) {
    auto* self = static_cast<GtkBackendWindow*>(self_ptr);
    // The window manager has answered, so GTK's own size counts again and center no longer needs
    // the requested one.
    self->m_requested_size.reset();
    self->m_host.configured(self->inner_size(), {event->x, event->y});
    return FALSE;
}

gboolean GtkBackendWindow::on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer self_ptr) {
    static_cast<GtkBackendWindow*>(self_ptr)->m_fullscreen =
        (event->new_window_state & GDK_WINDOW_STATE_FULLSCREEN) != 0;
    return FALSE;
}

void GtkBackendWindow::on_scale_factor(GObject*, GParamSpec*, gpointer self_ptr) {
    auto* self = static_cast<GtkBackendWindow*>(self_ptr);
    self->m_host.window_event(WindowEvent{WindowEvent::Kind::ScaleFactorChanged, false, self->inner_size()});
}

} // namespace

} // namespace velko::framework::gtk

namespace velko::framework {

// Call it on the thread that will run the loop: GTK is initialised here and the backend takes this
// thread as its main one. The steps keep their order: program name, GTK, window class, backend.
// The context is moved last, as its identifier is read before.
Result<App> Builder::build(AppContext context) && {
    // The program is known to the desktop by the application's identifier, the name of its desktop
    // entry: it becomes the window class (X11) and the app id (Wayland), with which docks match the
    // windows to the entry. GDK reads the name when it initialises and would capitalise the class.
    if (!context.config.identifier.empty()) g_set_prgname(context.config.identifier.c_str());
    // The checking form returns false without a display, where gtk_init would end the program, so
    // the caller gets an error to show.
    if (!gtk_init_check(nullptr, nullptr))
        return fail("failed to initialise GTK: no display could be opened");
    // Comes after the initialisation, which sets the class from the program name with a capital:
    // "org.example.app" would be "Org.example.app" and no longer match the desktop entry.
    if (!context.config.identifier.empty()) gdk_set_program_class(context.config.identifier.c_str());
    return std::move(*this).build_with(std::make_unique<gtk::GtkBackend>(), std::move(context));
}

} // namespace velko::framework
