// The headless backend: windows and web views as plain objects on the loop's thread.
#include "velko/framework/headless.hpp"

#include <condition_variable>
#include <cstdio>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

#include "core.hpp"
#include "velko/platform/base64.hpp"

namespace velko::framework {

using detail::AppCore;

namespace {

// %g drops trailing zeros, so 800 by 600 is recorded as "800x600" and a width of 800.5 as
// "800.5x600". Two such numbers fit the buffer with room to spare.
std::string format_size(LogicalSize size) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%gx%g", size.width, size.height);
    return buf;
}

class HeadlessBackend;

// As the page script does: long strings of the arguments go beside the call's text, each replaced
// by the string "<mark>:<index>", with a mark (drawn at the first) that the arguments cannot hold by
// chance.
void set_long_texts_aside(nlohmann::json& value, std::string& mark, std::vector<std::string>& texts) {
    // Walks arrays and objects depth first. In an object only the values are visited, so a long
    // key stays in place.
    if (value.is_structured()) {
        for (auto& item : value)
            set_long_texts_aside(item, mark, texts);
    } else if (value.is_string() && value.get_ref<const std::string&>().size() >= detail::long_text_length) {
        // The mark is shared by the whole walk and stays empty when no string reaches the limit;
        // call() uses the empty list of texts to leave the mark out of the envelope.
        if (mark.empty()) mark = detail::random_key();
        texts.push_back(std::move(value.get_ref<std::string&>()));
        // The index is the text's position in the list: the first long string becomes mark + ":0",
        // the second mark + ":1". The string was moved out one line earlier, so the value has to
        // be overwritten here.
        value = mark + ":" + std::to_string(texts.size() - 1);
    }
}

// A window whose effects are entries in m_state: commands are logged as text in the order they
// arrive, and the fields change at once. Navigation is the exception, as its outcome is applied by
// a task deferred to the backend. The simulate_ methods play the part of the user, the window
// manager or the engine and report to the host.
class HeadlessWindow final : public detail::BackendWindow {
public:
    HeadlessWindow(HeadlessBackend& backend, const detail::WindowPlan& plan, detail::WindowHost& host);

    // BackendWindow
    void show() override {
        op("show");
        m_state.visible = true;
    }
    void hide() override {
        op("hide");
        // Only visibility changes; a focused window that is hidden keeps its focused flag and the
        // host gets no focus event.
        m_state.visible = false;
    }
    void set_focus() override {
        op("set_focus");
        take_focus();
    }
    void present() override {
        op("present");
        m_state.visible = true;
        take_focus();
    }
    void set_title(const std::string& title) override {
        op("set_title " + title);
        m_state.title = title;
    }
    void set_size(LogicalSize inner) override {
        op("set_size " + format_size(inner));
        m_state.inner_size = inner;
        // Reports the new size with the last known position, as simulate_configure does, so the
        // host hears of a resize by command and by window manager in the same way.
        m_host.configured(inner, m_position);
    }
    void set_min_size(std::optional<LogicalSize> inner) override {
        op(inner ? "set_min_size " + format_size(*inner) : std::string("set_min_size none"));
        m_state.min_inner_size = inner;
    }
    void center() override { op("center"); }
    void close() override {
        op("close");
        m_host.destroyed();
    }
    void set_decorations(bool on) override {
        op(on ? "set_decorations on" : "set_decorations off");
        m_state.decorations = on;
    }
    void maximize() override {
        op("maximize");
        m_state.maximized = true;
    }
    void unmaximize() override {
        op("unmaximize");
        m_state.maximized = false;
    }
    void set_fullscreen(bool on) override {
        op(on ? "set_fullscreen on" : "set_fullscreen off");
        m_state.fullscreen = on;
    }
    LogicalSize inner_size() override { return m_state.inner_size; }
    bool is_maximized() override { return m_state.maximized; }
    bool is_fullscreen() override { return m_state.fullscreen; }
    bool is_visible() override { return m_state.visible; }
    bool is_focused() override { return m_state.focused; }
    bool is_decorated() override { return m_state.decorations; }
    std::string title() override { return m_state.title; }
    double scale_factor() override { return 1.0; }

    std::optional<std::string> url() override {
        // Empty until the first navigation has succeeded, because the URL is stored when a
        // navigation ends and not when it is asked for.
        if (m_state.url.empty()) return std::nullopt;
        return m_state.url;
    }
    void navigate(const std::string& url) override {
        op("navigate " + url);
        // The exchange spends a failure set by fail_next, so it hits one navigation: after one
        // fail_next, the first navigate fails and the second succeeds.
        begin_navigation(url, std::exchange(m_next_failure, std::nullopt));
    }
    void reload() override {
        op("reload");
        // Loads the last URL that was committed. A target whose navigation failed was never
        // stored, so it is not what gets reloaded.
        begin_navigation(m_state.url, std::exchange(m_next_failure, std::nullopt));
    }
    void clear_all_browsing_data() override {
        op("clear_all_browsing_data");
        // While clearing is held, requests are only counted; hold_clearing(false) reports them
        // later.
        if (m_hold_clearing)
            ++m_clearings_held;
        else
            m_host.clearing_finished();
    }
    void eval(const std::string& script) override { op("eval " + script); }
    void deliver_event(const Event& event, const std::string& payload_text, const std::string&) override {
        // The two lists grow together, so entry i of the texts belongs to event i.
        m_state.page_events.push_back(event);
        m_state.page_event_texts.push_back(payload_text);
    }
    void navigate_to_string(std::string_view html) override {
        op("navigate_to_string");
        m_state.shown_html = std::string(html);
        // The HTML is stored at once, while the URL turns to about:blank when the deferred
        // navigation ends. A failure set by fail_next is not spent here and waits for the next
        // navigate or reload.
        begin_navigation("about:blank", std::nullopt);
    }
    void* native() override { return nullptr; }

    // The simulated page and window manager.
    void page_call(detail::PageMessage message, detail::ReplySink sink) {
        m_host.page_message(message, std::move(sink));
    }
    void simulate_navigation(std::string url, std::optional<WebErrorStatus> failure) {
        begin_navigation(std::move(url), failure);
    }
    void fail_next(WebErrorStatus status) { m_next_failure = status; }
    void simulate_focus(bool focused) {
        // The state is set before the host is told, so a handler that asks is_focused() sees the
        // new value. The event goes out even when the flag did not change; take_focus is the path
        // that filters repeats.
        m_state.focused = focused;
        m_host.window_event(WindowEvent{WindowEvent::Kind::Focused, focused, m_state.inner_size});
    }
    void simulate_close() {
        // The request event comes first, while the window is still there, and the destruction
        // follows unconditionally.
        m_host.window_event(
            WindowEvent{WindowEvent::Kind::CloseRequested, m_state.focused, m_state.inner_size});
        m_host.destroyed();
    }
    void simulate_web_process_death() { m_host.web_process_died(); }
    void hold_clearing(bool held) {
        m_hold_clearing = held;
        // Releasing sends one clearing_finished per held request: three clears during the hold
        // give three reports. The flag is already down by then, so a clear requested from within a
        // report finishes at once.
        if (held) return;
        for (; m_clearings_held > 0; --m_clearings_held)
            m_host.clearing_finished();
    }
    void simulate_configure(LogicalSize size, std::pair<int, int> position) {
        m_state.inner_size = size;
        m_position = position;
        m_host.configured(size, position);
    }
    const std::string& document_token() const { return m_document; }
    const HeadlessApp::WindowState& state() const { return m_state; }

private:
    void op(std::string text) { m_state.operations.push_back(std::move(text)); }
    void take_focus() {
        // Commands that ask for focus report a Focused event only on a real change, so set_focus
        // on a focused window logs the operation and nothing more.
        if (!m_state.focused) simulate_focus(true);
    }
    // Navigations end later, on the loop, as a real engine's do: a handler added right after the
    // request still sees the outcome.
    void begin_navigation(std::string url, std::optional<WebErrorStatus> failure);
    // Runs as a deferred task on the loop. The host hears started, then committed if the load
    // succeeded, then finished. A failed load skips the middle step and leaves both the URL and
    // the document token of the previous page in place.
    void end_navigation(const std::string& url, std::optional<WebErrorStatus> failure) {
        m_host.navigation_started();
        NavigationCompleted done{!failure, failure ? static_cast<int>(*failure) : 0};
        if (!failure) {
            // URL and token are replaced before document_committed, so a host that looks at the
            // window from that call finds the new page.
            m_state.url = url;
            // Each committed document gets a fresh token, "doc-1", "doc-2" and so on, even when
            // the same URL is loaded again. Calls made through call() carry the token that is
            // current when they are sent.
            m_document = "doc-" + std::to_string(++m_documents);
            m_host.document_committed();
        }
        // The host's answer decides whether an error page is shown; here that is only logged as an
        // operation.
        if (m_host.navigation_finished(done)) op("error_page");
    }

    HeadlessBackend& m_backend;
    detail::WindowHost& m_host;
    HeadlessApp::WindowState m_state;
    std::pair<int, int> m_position{0, 0};
    bool m_hold_clearing = false;
    int m_clearings_held = 0;
    std::optional<WebErrorStatus> m_next_failure;
    std::string m_document;
    std::uint64_t m_documents = 0;
    // Shared with the deferred navigation tasks, which can outlive the window. The destructor sets
    // it to false, and a task checks it before it touches the window.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);

public:
    ~HeadlessWindow() override { *m_alive = false; }
};

// Runs the loop on one thread. Other threads get its attention through wake(), which sets a flag
// under the mutex; the loop then calls the attached drain function and after it the deferred
// tasks. Timers are apart from this: they run inside advance_clock and never wake the loop.
class HeadlessBackend final : public detail::Backend {
public:
    void attach(std::function<void()> drain) override { m_drain = std::move(drain); }
    void wake() override {
        {
            std::lock_guard lock(m_mutex);
            // The flag remembers a wake that arrives while the loop is busy; a bare notify would
            // be lost when nobody is waiting.
            m_woken = true;
        }
        m_cv.notify_one();
    }
    void run() override {
        m_quit = false;
        while (!m_quit) {
            {
                std::unique_lock lock(m_mutex);
                // Deferred tasks count as a reason not to sleep, since defer() sets no flag and
                // sends no notification.
                m_cv.wait(lock, [&] { return m_woken || !m_deferred.empty(); });
                // Cleared before the drain, not after it: a wake that comes in during the drain
                // sets the flag again and causes another round.
                m_woken = false;
            }
            m_drain();
            // Deferred work is the backend's own and only ever queued on this thread.
            std::deque<Task> now;
            {
                std::lock_guard lock(m_mutex);
                // Takes the whole batch and releases the mutex before running it, because a task
                // may call defer(), which locks the same mutex. What a task defers waits for the
                // next round, after another drain.
                now.swap(m_deferred);
            }
            for (auto& task : now) {
                task();
                // Once quit is seen, the rest of the batch is destroyed without being run.
                if (m_quit) break;
            }
        }
    }
    void quit() override { m_quit = true; }
    // On the backend's own clock, which stands still until a test advances it.
    void run_later(std::chrono::milliseconds after, Task task) override {
        // A negative delay counts as zero. Even a zero delay does not run here; it waits for the
        // next advance_clock, or for the rest of the one in progress.
        m_timers.emplace(m_clock + std::max(after, std::chrono::milliseconds(0)), std::move(task));
    }
    void advance_clock(std::chrono::milliseconds by) {
        // The clock jumps to its end first, and then the due timers run in order of time. A timer
        // set by a callback counts from that end: with a timer at 30 ms that sets itself again for
        // 30 ms, advancing from 0 by 100 runs it once and puts the next at 130.
        m_clock += by;
        while (!m_timers.empty() && m_timers.begin()->first <= m_clock) {
            auto due = std::move(m_timers.begin()->second);
            // Removed before it is called, because the callback may add timers and so change which
            // entry comes first.
            m_timers.erase(m_timers.begin());
            due();
        }
    }
    Result<std::unique_ptr<detail::BackendWindow>> create_window(const detail::WindowPlan& plan,
                                                                 detail::WindowHost& host) override {
        return std::unique_ptr<detail::BackendWindow>(std::make_unique<HeadlessWindow>(*this, plan, host));
    }
    Result<void> prepare(const AppContext&) override { return {}; }

    void defer(Task task) {
        std::lock_guard lock(m_mutex);
        m_deferred.push_back(std::move(task));
    }
    // The length of the queue not yet taken by the loop; settle() reads it as the number of
    // navigations still to end.
    std::size_t deferred() {
        std::lock_guard lock(m_mutex);
        return m_deferred.size();
    }

private:
    std::function<void()> m_drain;
    std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_woken = false;
    std::deque<Task> m_deferred;
    bool m_quit = false;                                     // loop thread only
    std::chrono::milliseconds m_clock{0};                    // loop thread only
    std::multimap<std::chrono::milliseconds, Task> m_timers; // loop thread only
};

// Defined after the backend, whose complete type begin_navigation needs. The settings are copied
// straight into the state without being logged as operations, except for centering, which has no
// field of its own.
HeadlessWindow::HeadlessWindow(HeadlessBackend& backend, const detail::WindowPlan& plan,
                               detail::WindowHost& host)
    : m_backend(backend), m_host(host) {
    const WindowSettings& s = plan.settings;
    m_state.label = s.label;
    m_state.title = s.title;
    m_state.inner_size = s.inner_size.value_or(LogicalSize{800, 600});
    m_state.min_inner_size = s.min_inner_size;
    m_state.max_inner_size = s.max_inner_size;
    m_state.visible = s.visible;
    // A window that starts hidden is never focused, whatever its settings say. No Focused event is
    // sent for this first state.
    m_state.focused = s.visible && s.focused;
    m_state.maximized = s.maximized;
    m_state.fullscreen = s.fullscreen;
    m_state.decorations = s.decorations;
    m_state.resizable = s.resizable;
    m_state.document_start_scripts = plan.document_start_scripts;
    if (s.centered) op("center");
    // The start page loads through the deferred queue as well, so a new window has no URL and no
    // document token until the loop gets to it.
    begin_navigation(plan.start_url, std::nullopt);
}

void HeadlessWindow::begin_navigation(std::string url, std::optional<WebErrorStatus> failure) {
    // The task holds its own reference to the alive flag, which therefore remains readable after
    // the window is gone; `this` may be used only once the flag has been checked.
    m_backend.defer(Task([alive = m_alive, this, url = std::move(url), failure] {
        if (*alive) end_navigation(url, failure);
    }));
}

// The reply sink of a simulated page call: hands the reply to the caller who waits for it. A sink
// dropped unused, because the reply could no longer be carried to the page (its window closed, or the
// loop ended, first), tells the caller so at once, as the engine fails such a call, instead of
// leaving it to wait out its bound.
class ReplyToCaller {
public:
    // The core is held weakly, so a reply that is still owed does not keep the application alive.
    ReplyToCaller(std::shared_ptr<detail::Rendezvous<std::string>> meeting, std::weak_ptr<AppCore> core,
                  std::string label)
        : m_meeting(std::move(meeting)), m_core(std::move(core)), m_label(std::move(label)) {}
    // Moving empties the source's pointer, so of all the moved-from copies only the last holder
    // can report a dropped call.
    ReplyToCaller(ReplyToCaller&&) noexcept = default;
    ReplyToCaller& operator=(ReplyToCaller&&) = delete;
    ~ReplyToCaller() {
        // Null after a move or after the reply was handed over; in both cases there is nothing
        // left to report.
        if (!m_meeting) return;
        auto core = m_core.lock();
        // A window that is still registered means the loop ended first. Otherwise, also when the
        // core itself is gone, the caller is told that the window closed.
        bool window_open = core && core->find_record(m_label);
        m_meeting->set(fail(std::string(window_open ? text::loop_gone : text::window_closed)));
    }

    // May be called once. The pointer is cleared as the reply goes out, which keeps the destructor
    // from answering a second time.
    void operator()(std::string reply) { std::exchange(m_meeting, nullptr)->set(std::move(reply)); }

private:
    std::shared_ptr<detail::Rendezvous<std::string>> m_meeting;
    std::weak_ptr<AppCore> m_core;
    std::string m_label;
};

} // namespace

// Shared between the loop's thread and the callers. The mutex guards the handover of the core, the
// setup result and the exit code; the condition variable announces the last two.
struct HeadlessApp::Impl {
    std::thread thread;
    std::shared_ptr<AppCore> core;
    std::mutex mutex;
    std::condition_variable cv;
    bool setup_done = false;
    std::optional<std::string> setup_error;
    std::optional<int> exit_code;

    // Runs `fn` on the loop's thread with the headless window of `label` (null when there is none).
    template <class T>
    Result<T> with_window(std::string_view label, std::move_only_function<Result<T>(HeadlessWindow*)> fn) {
        return core->query<T>([core = core, label = std::string(label), fn = std::move(fn)]() mutable {
            auto record = core->find_record(label);
            // A record without a backend, or with one of another type, is passed on as null just
            // like an unknown label, so each callback has to check the pointer.
            auto* window =
                record && record->backend ? dynamic_cast<HeadlessWindow*>(record->backend.get()) : nullptr;
            return fn(window);
        });
    }
};

HeadlessApp::HeadlessApp(std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) {}

Result<std::unique_ptr<HeadlessApp>> HeadlessApp::start(Builder builder, AppContext context) {
    auto impl = std::make_unique<Impl>();
    // The thread keeps this raw pointer. It stays valid when the unique_ptr moves into the
    // HeadlessApp, as the Impl itself does not move, and the destructor joins the thread before
    // the Impl is freed.
    Impl* state = impl.get();
    impl->thread = std::thread([state, builder = std::move(builder), context = std::move(context)]() mutable {
        auto app = std::move(builder).build_with(std::make_unique<HeadlessBackend>(), std::move(context));
        if (!app) {
            std::lock_guard lock(state->mutex);
            // A failed build never reaches the setup hook, so setup_done is set here too;
            // otherwise start() would wait forever.
            state->setup_error = app.error();
            state->setup_done = true;
            state->exit_code = -1;
            state->cv.notify_all();
            return;
        }
        auto core = app->m_core;
        // The core was built on this new thread, which is also the one that runs the loop, so it
        // is recorded as the main thread before the loop starts.
        core->main_thread = std::this_thread::get_id();
        auto hook = std::move(core->setup);
        // Wraps the builder's own hook so that start() returns only after setup has run. The
        // outcome is passed on unchanged, so the core still sees a setup failure.
        core->setup = [state, hook = std::move(hook)](AppHandle handle) mutable -> Result<void> {
            Result<void> outcome;
            // Runs without the lock held, so a slow hook does not block others on the mutex.
            if (hook) outcome = hook(handle);
            {
                std::lock_guard lock(state->mutex);
                state->setup_done = true;
                if (!outcome) state->setup_error = outcome.error();
            }
            state->cv.notify_all();
            return outcome;
        };
        {
            std::lock_guard lock(state->mutex);
            // Published before the loop runs and therefore before setup_done can be set by the
            // hook, so start() never returns an app without a core.
            state->core = core;
        }
        auto code = core->run_loop();
        std::lock_guard lock(state->mutex);
        // An error from the loop is reported as exit code -1, the same value as for a failed
        // build.
        state->exit_code = code ? *code : -1;
        state->cv.notify_all();
    });
    {
        std::unique_lock lock(impl->mutex);
        impl->cv.wait(lock, [&] { return impl->setup_done; });
    }
    if (impl->setup_error) {
        std::string error = *impl->setup_error;
        // The thread still uses the Impl after it has announced the error, so it must finish
        // before the Impl goes out of scope.
        impl->thread.join();
        // Keeps the prefix from appearing twice: "Failed to setup app: x" is returned as it is,
        // and plain "x" becomes the same text.
        if (error.starts_with("Failed to setup app: ")) return fail(error);
        return fail("Failed to setup app: " + error);
    }
    return std::unique_ptr<HeadlessApp>(new HeadlessApp(std::move(impl)));
}

HeadlessApp::~HeadlessApp() {
    if (!m_impl) return;
    (void)AppHandle(m_impl->core).exit(0);
    // A std::thread destroyed while joinable ends the process, and the loop's thread uses the Impl
    // up to its last line, so the join has to come before the members are freed.
    if (m_impl->thread.joinable()) m_impl->thread.join();
}

AppHandle HeadlessApp::handle() const { return AppHandle(m_impl->core); }

// Works in two steps: the message is built and handed to the window on the loop's thread, then
// this thread blocks until the reply sink fills the meeting or query_timeout passes. The meeting
// is shared, so a reply that comes too late still has a valid place to go.
Result<nlohmann::json> HeadlessApp::call(PageCall call) {
    auto meeting = std::make_shared<detail::Rendezvous<std::string>>();
    std::string label = call.window;
    std::string key = call.with_key ? m_impl->core->key : std::string("0000");
    // The call is carried by value: a query that times out must leave nothing behind that dangles.
    std::weak_ptr<AppCore> core = m_impl->core;
    auto sent = m_impl->with_window<bool>(
        label, [call = std::move(call), key, meeting, core](HeadlessWindow* window) -> Result<bool> {
            if (!window) return fail("no open window `" + call.window + "`");
            nlohmann::json envelope = nlohmann::json::object();
            envelope["k"] = key;
            // Read on the loop's thread at the moment of sending, so the token fits the document
            // the window shows then.
            envelope["d"] = window->document_token();
            envelope["u"] = call.origin;
            envelope["c"] = call.command;
            std::string body;
            std::vector<std::string> long_texts;
            // The first body that is set wins: raw_text as given, raw bytes as base64, args_text
            // as given, and last the JSON arguments. Only the last form has its long strings set
            // aside.
            if (call.raw_text) {
                envelope["raw"] = true;
                body = *call.raw_text;
            } else if (call.raw) {
                envelope["raw"] = true;
                body = platform::encode_base64(*call.raw);
            } else if (call.args_text) {
                body = *call.args_text;
            } else {
                nlohmann::json args = call.args;
                std::string mark;
                set_long_texts_aside(args, mark, long_texts);
                if (!long_texts.empty()) envelope["x"] = mark;
                body = args.dump();
            }
            // dump() without indentation escapes line breaks inside strings, so the first line
            // break ends the envelope and everything after it is the body.
            std::string text = envelope.dump() + "\n" + body;
            detail::PageMessage message{text, {}};
            for (const auto& long_text : long_texts)
                message.long_texts.emplace_back(long_text);
            // The sink is a temporary that is moved along. If it is dropped without being called,
            // its destructor still answers the meeting, so the wait below ends early.
            window->page_call(message, ReplyToCaller(meeting, core, call.window));
            return true;
        });
    if (!sent) return fail(sent.error());
    auto envelope = meeting->wait(query_timeout);
    if (!envelope) return fail(envelope.error());
    auto reply = nlohmann::json::parse(*envelope);
    if (reply.contains("err")) return fail(reply["err"].get<std::string>());
    return reply["ok"];
}

Result<nlohmann::json> HeadlessApp::call_from(std::string_view label, std::string command,
                                              nlohmann::json args) {
    // The window's current URL becomes the origin of the call, and is an empty string while no
    // page has committed. This is a separate trip to the loop, so the window may navigate or close
    // before the call itself is sent.
    auto url = m_impl->with_window<std::string>(label, [](HeadlessWindow* window) -> Result<std::string> {
        if (!window) return fail(std::string("no open window"));
        return window->url().value_or("");
    });
    if (!url) return fail(url.error());
    return call(PageCall{.origin = *url,
                         .window = std::string(label),
                         .command = std::move(command),
                         .args = std::move(args),
                         .raw = std::nullopt,
                         .with_key = true});
}

std::uint64_t HeadlessApp::replies_sent() const { return m_impl->core->replies_sent.load(); }

std::optional<HeadlessApp::WindowState> HeadlessApp::window_state(std::string_view label) const {
    auto state = m_impl->with_window<std::optional<WindowState>>(
        label,
        [core = m_impl->core,
         label = std::string(label)](HeadlessWindow* window) -> Result<std::optional<WindowState>> {
            if (!window) return std::optional<WindowState>();
            // Copied on the loop's thread, so the caller gets a consistent snapshot that later
            // changes do not touch.
            WindowState shown = window->state();
            // The core keeps the web view's settings.
            if (auto record = core->find_record(label)) shown.builtin_error_page = record->builtin_error_page;
            return std::optional<WindowState>(std::move(shown));
        });
    // A missing window and a query that failed both come back as nullopt.
    if (!state) return std::nullopt;
    return *state;
}

std::vector<std::string> HeadlessApp::window_labels() const {
    std::vector<std::string> out;
    // Reads the registry directly under its mutex instead of asking the loop.
    std::lock_guard lock(m_impl->core->registry_mutex);
    for (const auto& record : m_impl->core->windows)
        out.push_back(record->label);
    return out;
}

void HeadlessApp::simulate_navigation(std::string_view label, std::string url,
                                      std::optional<WebErrorStatus> failure) {
    (void)m_impl->with_window<bool>(
        label, [url = std::move(url), failure](HeadlessWindow* window) mutable -> Result<bool> {
            // Only queues the navigation. The outcome is applied later on the loop, so a test that
            // wants to see it has to wait, for instance with settle().
            if (window) window->simulate_navigation(std::move(url), failure);
            return true;
        });
}

void HeadlessApp::fail_next_navigation(std::string_view label, WebErrorStatus status) {
    (void)m_impl->with_window<bool>(label, [status](HeadlessWindow* window) -> Result<bool> {
        // Holds one failure at a time: a second call before the next navigation replaces the
        // first.
        if (window) window->fail_next(status);
        return true;
    });
}

void HeadlessApp::simulate_focus(std::string_view label, bool focused) {
    (void)m_impl->with_window<bool>(label, [focused](HeadlessWindow* window) -> Result<bool> {
        if (window) window->simulate_focus(focused);
        return true;
    });
}

void HeadlessApp::simulate_close(std::string_view label) {
    (void)m_impl->with_window<bool>(label, [](HeadlessWindow* window) -> Result<bool> {
        if (window) window->simulate_close();
        return true;
    });
}

namespace {

// One look at the work still open, kept as separate counts so that a timeout can say what was
// left.
struct Pending {
    std::size_t posted = 0;
    std::size_t navigations = 0;
    std::size_t runtime = 0;

    bool none() const { return posted == 0 && navigations == 0 && runtime == 0; }
    std::string describe() const {
        return std::to_string(posted) + " posted to the loop, " + std::to_string(navigations) +
               " navigations, " + std::to_string(runtime) + " runtime tasks";
    }
};

} // namespace

// Looks again and again until all counts are zero in the same look. The deadline is tested after a
// look, so a bound of zero still succeeds when nothing is pending. Timers waiting on the backend's
// clock are not counted.
Result<void> HeadlessApp::settle(std::chrono::milliseconds bound) {
    auto until = std::chrono::steady_clock::now() + bound;
    while (true) {
        // Looked at on the loop's thread, so that no main-thread work runs meanwhile; the runtime
        // first: once it has nothing unfinished, all that its tasks posted is in the loop's queue.
        auto pending = m_impl->core->query<Pending>([core = m_impl->core]() -> Result<Pending> {
            Pending now;
            now.runtime = Runtime::shared().unfinished();
            now.posted = core->loop.waiting();
            // The cast relies on start(), which builds the core with a HeadlessBackend.
            now.navigations = static_cast<HeadlessBackend&>(*core->backend).deferred();
            return now;
        });
        // A loop that has ended will not run its queues any more, so only the runtime's tasks are
        // still waited for.
        if (!pending && pending.error() == text::loop_gone) {
            pending = Pending{.runtime = Runtime::shared().unfinished()};
        }
        if (!pending) return fail("the application did not settle: " + pending.error());
        if (pending->none()) return {};
        if (std::chrono::steady_clock::now() >= until) {
            return fail("the application did not settle within " + std::to_string(bound.count()) +
                        " ms: still " + pending->describe());
        }
        // Work on the loop is ahead of the next look by itself; the runtime's is not.
        if (pending->posted == 0 && pending->navigations == 0) {
            // Without the pause this thread would spin while runtime tasks finish; 1 ms keeps the
            // looks frequent.
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
}

void HeadlessApp::simulate_web_process_death(std::string_view label) {
    (void)m_impl->with_window<bool>(label, [](HeadlessWindow* window) -> Result<bool> {
        if (window) window->simulate_web_process_death();
        return true;
    });
}

void HeadlessApp::hold_clearing(std::string_view label, bool held) {
    (void)m_impl->with_window<bool>(label, [held](HeadlessWindow* window) -> Result<bool> {
        if (window) window->hold_clearing(held);
        return true;
    });
}

void HeadlessApp::simulate_configure(std::string_view label, LogicalSize size, std::pair<int, int> position) {
    (void)m_impl->with_window<bool>(label, [size, position](HeadlessWindow* window) -> Result<bool> {
        if (window) window->simulate_configure(size, position);
        return true;
    });
}

void HeadlessApp::advance_clock(std::chrono::milliseconds by) {
    (void)m_impl->core->query<bool>([core = m_impl->core, by]() -> Result<bool> {
        // The due callbacks run on the loop's thread, inside this query.
        static_cast<HeadlessBackend&>(*core->backend).advance_clock(by);
        return true;
    });
}

std::optional<int> HeadlessApp::wait_for_exit(std::chrono::milliseconds wait) {
    std::unique_lock lock(m_impl->mutex);
    // The predicate is tested before waiting, so an exit that has already happened returns at
    // once. If the time runs out first, the result is nullopt.
    m_impl->cv.wait_for(lock, wait, [&] { return m_impl->exit_code.has_value(); });
    return m_impl->exit_code;
}

} // namespace velko::framework
