/*
 * Turns calls on the public handles into work on the main thread, where the backend windows live.
 * A window handle shares ownership of the core and of its record; an operation checks that the
 * record is open, then runs at once on the main thread or is posted to the loop and checked again
 * when it runs. Queries go the same way but wait a bounded time for their answer. Events and exit
 * requests are always posted, while event listeners and managed state sit behind their own mutexes
 * and do not need the loop.
 */
#include "core.hpp"
#include "json_reader.hpp"

namespace velko::framework {

using detail::AppCore;
using detail::BackendWindow;
using detail::WindowRecord;

namespace {

using WindowOp = std::move_only_function<void(BackendWindow&)>;

// AlwaysPosted queues the work even when the caller is already on the main thread, so it cannot
// run inside the callback that asked for it.
enum class Delivery { AtOnceOnMain, AlwaysPosted };

// Success means "done" only for a call that runs at once on the main thread. Elsewhere it means
// "queued": the operation's effect comes later, and nothing reports back if the window closes
// first.
Result<void> window_op(const std::shared_ptr<AppCore>& core, const std::shared_ptr<WindowRecord>& record,
                       std::string_view closed_text, WindowOp op,
                       Delivery delivery = Delivery::AtOnceOnMain) {
    if (!record->open) return fail(std::string(closed_text));
    // record->backend belongs to the main thread, so it is read only in this branch and inside the
    // posted task; other threads may look at the atomic open flag alone.
    if (delivery == Delivery::AtOnceOnMain && core->on_main_thread()) {
        if (!core->loop.is_open()) return fail(std::string(text::loop_gone));
        if (!record->backend) return fail(std::string(closed_text));
        op(*record->backend);
        return {};
    }
    return core->post(Task([record, op = std::move(op)]() mutable {
        // The window may have closed between posting and running. The task then does nothing,
        // though the caller was already told of success.
        if (record->open && record->backend) op(*record->backend);
    }));
}

// Gives the query's own answer: at once on the main thread, otherwise after waiting at most
// query_timeout. The task holds closed_text as a view and can still run after the waiter has given
// up, so the text must outlive the task and not just this call.
template <class T>
Result<T> window_query(const std::shared_ptr<AppCore>& core, const std::shared_ptr<WindowRecord>& record,
                       std::string_view closed_text,
                       std::move_only_function<Result<T>(BackendWindow&)> query) {
    if (!record->open) return fail(std::string(closed_text));
    return core->query<T>([record, closed_text, query = std::move(query)]() mutable -> Result<T> {
        if (!record->open || !record->backend) return fail(std::string(closed_text));
        return query(*record->backend);
    });
}

} // namespace

// ---- WebViewUrl ----

WebViewUrl WebViewUrl::external(platform::Url url) {
    WebViewUrl out;
    out.m_external = true;
    out.m_text = url.href();
    return out;
}

WebViewUrl WebViewUrl::app(std::string path) {
    WebViewUrl out;
    out.m_text = std::move(path);
    return out;
}

// An external address comes back as it was given. For an app path the leading slashes are dropped
// and one is put back, so "index.html", "/index.html" and "//index.html" give the same address,
// and an empty path gives the root.
std::string WebViewUrl::resolved() const {
    if (m_external) return m_text;
    std::string_view path = m_text;
    while (path.starts_with('/'))
        path.remove_prefix(1);
    return std::string(local_scheme) + "://" + std::string(local_host) + "/" + std::string(path);
}

// ---- Window ----

Window::Window(std::shared_ptr<AppCore> core, std::shared_ptr<WindowRecord> record)
    : m_core(std::move(core)), m_record(std::move(record)) {}

const std::string& Window::label() const { return m_record->label; }
bool Window::is_open() const { return m_record->open; }
WebView Window::webview() const { return WebView(*this); }
AppHandle Window::app() const { return m_core->make_handle(); }

// The [=] capture copies the arguments into the operation, which may run after the calling method
// has returned; capturing by reference would leave it with dangling parameters.
#define VELKO_WINDOW_OP(call)                                                                                \
    window_op(m_core, m_record, text::window_closed, [=](BackendWindow& w) { w.call; })

Result<void> Window::show() const { return VELKO_WINDOW_OP(show()); }
Result<void> Window::hide() const { return VELKO_WINDOW_OP(hide()); }
Result<void> Window::set_focus() const { return VELKO_WINDOW_OP(set_focus()); }
Result<void> Window::present() const { return VELKO_WINDOW_OP(present()); }
Result<void> Window::set_title(std::string title) const { return VELKO_WINDOW_OP(set_title(title)); }
Result<void> Window::set_size(LogicalSize inner) const { return VELKO_WINDOW_OP(set_size(inner)); }
Result<void> Window::set_min_size(std::optional<LogicalSize> inner) const {
    return VELKO_WINDOW_OP(set_min_size(inner));
}
Result<void> Window::center() const { return VELKO_WINDOW_OP(center()); }
Result<void> Window::set_decorations(bool on) const { return VELKO_WINDOW_OP(set_decorations(on)); }
Result<void> Window::maximize() const { return VELKO_WINDOW_OP(maximize()); }
Result<void> Window::unmaximize() const { return VELKO_WINDOW_OP(unmaximize()); }
Result<void> Window::set_fullscreen(bool on) const { return VELKO_WINDOW_OP(set_fullscreen(on)); }

#undef VELKO_WINDOW_OP

// On the main thread the window is therefore still there when this returns; success means that the
// close is queued.
Result<void> Window::close() const {
    // Always through the queue: closing from inside one of the window's own callbacks (a page call
    // of this window) would destroy the web view under its own signal.
    return window_op(
        m_core, m_record, text::window_closed, [](BackendWindow& w) { w.close(); }, Delivery::AlwaysPosted);
}

// The lambda captures nothing, so this form suits only queries without arguments that do not
// depend on the caller's variables.
#define VELKO_WINDOW_QUERY(T, call)                                                                          \
    window_query<T>(m_core, m_record, text::window_closed,                                                   \
                    [](BackendWindow& w) -> Result<T> { return w.call; })

Result<LogicalSize> Window::inner_size() const { return VELKO_WINDOW_QUERY(LogicalSize, inner_size()); }
Result<bool> Window::is_maximized() const { return VELKO_WINDOW_QUERY(bool, is_maximized()); }
Result<bool> Window::is_fullscreen() const { return VELKO_WINDOW_QUERY(bool, is_fullscreen()); }
Result<bool> Window::is_visible() const { return VELKO_WINDOW_QUERY(bool, is_visible()); }
Result<bool> Window::is_focused() const { return VELKO_WINDOW_QUERY(bool, is_focused()); }
Result<bool> Window::is_decorated() const { return VELKO_WINDOW_QUERY(bool, is_decorated()); }
Result<std::string> Window::title() const { return VELKO_WINDOW_QUERY(std::string, title()); }
Result<double> Window::scale_factor() const { return VELKO_WINDOW_QUERY(double, scale_factor()); }

#undef VELKO_WINDOW_QUERY

// The listener list is used on the main thread only and has no lock, hence the detour through the
// loop for other threads. From there, events that arrive before the task runs are not seen by the
// listener, and it is dropped if the window has closed by then.
Result<void> Window::on_window_event(std::function<void(const WindowEvent&)> listener) const {
    if (!m_record->open) return fail(std::string(text::window_closed));
    auto add = [record = m_record, listener = std::move(listener)]() mutable {
        if (record->open) record->listeners.push_back(std::move(listener));
    };
    if (m_core->on_main_thread()) {
        if (!m_core->loop.is_open()) return fail(std::string(text::loop_gone));
        add();
        return {};
    }
    return m_core->post(Task(std::move(add)));
}

// ---- WebView ----

const std::string& WebView::label() const { return m_window.label(); }
Window WebView::window() const { return m_window; }

// Two failures can be told apart here: the web view is closed, or it is open but has no address to
// give.
Result<std::string> WebView::url() const {
    return window_query<std::string>(m_window.m_core, m_window.m_record, text::webview_closed,
                                     [](BackendWindow& w) -> Result<std::string> {
                                         auto url = w.url();
                                         if (!url) return fail(std::string(text::no_url));
                                         return std::move(*url);
                                     });
}

// Goes through the record rather than the backend window, because the record holds the state that
// can make a load wait while browsing data is being cleared. The address is copied out first, as
// the reference may be gone when the task runs.
Result<void> WebView::navigate(const platform::Url& url) const {
    return window_op(
        m_window.m_core, m_window.m_record, text::webview_closed,
        [record = m_window.m_record, href = url.href()](BackendWindow&) { record->navigate(href); });
}

Result<void> WebView::reload() const {
    return window_op(m_window.m_core, m_window.m_record, text::webview_closed,
                     [record = m_window.m_record](BackendWindow&) { record->reload(); });
}

// Success does not say that the data is gone: the record learns of the end separately, through
// clearing_finished.
Result<void> WebView::clear_all_browsing_data() const {
    return window_op(m_window.m_core, m_window.m_record, text::webview_closed,
                     [record = m_window.m_record](BackendWindow&) { record->clear_all_browsing_data(); });
}

// The result covers handing over the script, not what the script does or returns in the page.
Result<void> WebView::eval(std::string script) const {
    return window_op(m_window.m_core, m_window.m_record, text::webview_closed,
                     [script = std::move(script)](BackendWindow& w) { w.eval(script); });
}

// Off the main thread fn runs later, so whatever it captures must live until then. The reference
// it receives is a member of the record, which the task keeps alive during the call; fn must not
// store it beyond that.
Result<void> WebView::with_webview(std::move_only_function<void(PlatformWebView&)> fn) const {
    return window_op(
        m_window.m_core, m_window.m_record, text::webview_closed,
        [record = m_window.m_record, fn = std::move(fn)](BackendWindow&) mutable { fn(record->webview); });
}

// ---- AppHandle ----

const AppContext& AppHandle::context() const { return m_core->context; }

// Nothing comes back for an unknown label. The handle shares ownership of the record, so it stays
// usable after the window closes, and its operations then fail with the closed text.
std::optional<Window> AppHandle::get_window(std::string_view label) const {
    auto record = m_core->find_record(label);
    if (!record) return std::nullopt;
    return m_core->make_window(std::move(record));
}

// The list is copied under the lock and the handles are made after it is released. The result is a
// snapshot: a window in it may close at any time afterwards.
std::vector<Window> AppHandle::windows() const {
    std::vector<std::shared_ptr<WindowRecord>> records;
    {
        std::lock_guard lock(m_core->registry_mutex);
        records = m_core->windows;
    }
    std::vector<Window> out;
    for (auto& record : records)
        out.push_back(m_core->make_window(record));
    return out;
}

// Off the main thread this waits like any other query. A timeout ends only the waiting: the task
// stays queued and may still create the window, which can then be looked up by its label.
Result<Window> AppHandle::build_window(WindowSettings settings) const {
    return m_core->query<Window>([core = m_core, settings = std::move(settings)]() mutable {
        return core->build_window_now(std::move(settings));
    });
}

// Indent -1 gives the compact form, and the replace handler turns invalid UTF-8 into U+FFFD where
// the default handler would throw.
JsonText JsonText::from(const nlohmann::ordered_json& value) {
    return JsonText(Compact{}, value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
}

// Bad input gives an error rather than an exception, since the parser is told not to throw. The
// ordered type keeps the keys as written, so {"b": 1, "a": 2} becomes {"b":1,"a":2}.
Result<JsonText> JsonText::parse(std::string_view text) {
    // Written again rather than kept: the text goes into a page's script, and only the compact form
    // is known to hold one value and nothing else.
    auto value = nlohmann::ordered_json::parse(text.begin(), text.end(), nullptr, false);
    if (value.is_discarded()) return fail("not a JSON text");
    return from(value);
}

// Posted even from the main thread, so no listener runs before this returns. The payload is turned
// into text once, inside the task, and the null label sets no limit to one window.
Result<void> AppHandle::emit(std::string_view name, nlohmann::json payload) const {
    return m_core->post(Task([core = m_core, event = Event{std::string(name), std::move(payload)}] {
        core->deliver_event(event, detail::json_text(event.payload), nullptr);
    }));
}

// The views are copied into strings because the task outlives them. The label pointer leads into
// the task itself and is good only during deliver_event.
Result<void> AppHandle::emit_to(std::string_view label, std::string_view name, nlohmann::json payload) const {
    return m_core->post(Task(
        [core = m_core, label = std::string(label), event = Event{std::string(name), std::move(payload)}] {
            core->deliver_event(event, detail::json_text(event.payload), &label);
        }));
}

namespace {

Event event_of(std::string_view name, const JsonText& payload) {
    // The text is compact JSON of our own making: it always reads.
    return Event{std::string(name), detail::read_json(payload.text()).value()};
}

} // namespace

// Pages receive the text as it stands, with its key order, while the event carries the parsed
// value for native code. Parsing happens here, on the calling thread, before anything is posted.
Result<void> AppHandle::emit(std::string_view name, JsonText payload) const {
    Event event = event_of(name, payload);
    return m_core->post(Task([core = m_core, event = std::move(event), payload = std::move(payload)] {
        core->deliver_event(event, payload.text(), nullptr);
    }));
}

Result<void> AppHandle::emit_to(std::string_view label, std::string_view name, JsonText payload) const {
    Event event = event_of(name, payload);
    return m_core->post(
        Task([core = m_core, label = std::string(label), event = std::move(event),
              payload = std::move(payload)] { core->deliver_event(event, payload.text(), &label); }));
}

// Ids come from an atomic counter, so two threads never share one. Registration touches only the
// locked list and works without a running loop.
ListenerId AppHandle::listen(std::string name, std::function<void(const Event&)> listener) const {
    ListenerId id = m_core->next_id++;
    std::lock_guard lock(m_core->listener_mutex);
    m_core->native_listeners.push_back({id, std::move(name), std::move(listener)});
    return id;
}

// An id that is unknown or already removed changes nothing. The listener is destroyed while the
// lock is held, so destructors of what it captured must not call listen or unlisten.
void AppHandle::unlisten(ListenerId id) const {
    std::lock_guard lock(m_core->listener_mutex);
    std::erase_if(m_core->native_listeners, [id](const auto& l) { return l.id == id; });
}

// Even on the main thread the request waits its turn in the queue, so the caller's own work
// finishes first. It fails when the loop's channel is closed.
Result<void> AppHandle::exit(int code) const {
    return m_core->post(Task([core = m_core, code] { core->request_exit(code); }));
}

// The first value of a type stays: a second one is dropped and false comes back. The map forgets
// the static type, so the index must name the type the pointer really holds.
bool AppHandle::manage_erased(std::type_index type, std::shared_ptr<void> value) const {
    std::lock_guard lock(m_core->state_mutex);
    return m_core->states.emplace(type, std::move(value)).second;
}

// Null when no value of the type was stored. The lock protects the map, not the value, so a value
// used from several threads needs its own locking.
std::shared_ptr<void> AppHandle::state_erased(std::type_index type) const {
    std::lock_guard lock(m_core->state_mutex);
    auto found = m_core->states.find(type);
    return found == m_core->states.end() ? nullptr : found->second;
}

bool AppHandle::is_main_thread() const { return m_core->on_main_thread(); }

} // namespace velko::framework
