// The core of the framework: the application's state shared by every handle.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <typeindex>
#include <unordered_map>
#include <vector>

#include "velko/framework/app.hpp"
#include "velko/framework/backend.hpp"
#include "velko/framework/navigation_rules.hpp"
#include "velko/framework/texts.hpp"

namespace velko::framework::detail {

// Work posted to the main thread. Open while the loop runs; posting to a closed channel fails, and
// closing it drops (destroys, without running) what is still queued, so that nothing waits on it.
class LoopChannel {
public:
    void open(Backend* backend);
    bool post(Task task);
    // Main thread: runs what is queued now (work posted meanwhile waits for the next wake).
    void drain();
    void close();
    bool is_open() const;
    // Main thread: tasks posted and not started yet, those of the batch now running included.
    std::size_t waiting() const;

private:
    mutable std::mutex m_mutex;
    std::deque<Task> m_queue;
    std::size_t m_batch_left = 0; // main thread only
    bool m_open = false;
    bool m_wake_pending = false;
    Backend* m_backend = nullptr;
};

// Ends the process when the caller is not on `main`: `what` names the entry point.
void require_thread(std::thread::id main, const char* what);

struct WindowRecord;

// The web view as with_webview hands it out: the core keeps its settings and its handlers, the
// backend shows the pages.
class RecordWebView final : public PlatformWebView {
public:
    explicit RecordWebView(WindowRecord& record) : m_record(record) {}
    const std::string& label() const override;
    void set_builtin_error_page_enabled(bool enabled) override;
    void add_navigation_completed(NavigationCompletedHandler handler) override;
    Result<void> navigate_to_string(std::string_view html) override;
    void* native() override;

private:
    WindowRecord& m_record;
};

struct WindowRecord : WindowHost, std::enable_shared_from_this<WindowRecord> {
    std::uint64_t id = 0;
    std::string label;
    std::weak_ptr<AppCore> core;
    std::atomic<bool> open{true};
    std::thread::id main_thread;
    std::string start_url; // resolved

    // Main thread only.
    std::unique_ptr<BackendWindow> backend;
    std::vector<std::function<void(const WindowEvent&)>> listeners;
    std::string document_token; // of the document that called last
    // Event name → handler ids of the current document's listeners.
    std::map<std::string, std::vector<std::uint64_t>, std::less<>> page_listeners;
    RecordWebView webview{*this};
    bool builtin_error_page = true;
    std::vector<PlatformWebView::NavigationCompletedHandler> navigation_handlers;
    // While clearing runs a load waits, or it would load the page with the cookies that were meant
    // to be gone; the last one asked for wins.
    int clearing = 0;
    std::move_only_function<void(BackendWindow&)> load_after_clearing;
    CrashReloads crash_reloads;
    bool dead = false; // past the crash limit: the start address comes back at the focus or later
    std::uint64_t calm_generation = 0; // a later load of the start address runs only while unchanged
    // The window manager repeats its placements: only a change is an event.
    std::pair<int, int> last_size{0, 0};
    std::pair<int, int> last_position{0, 0};

    // Main thread: what the handles ask of the web view.
    void navigate(std::string url);
    void reload();
    void clear_all_browsing_data();

    void page_message(PageMessage message, ReplySink sink) override;
    void window_event(const WindowEvent& event) override;
    void configured(LogicalSize size, std::pair<int, int> position) override;
    void navigation_started() override;
    void document_committed() override;
    bool navigation_finished(const NavigationCompleted& outcome) override;
    void web_process_died() override;
    void clearing_finished() override;
    void destroyed() override;

    void require_main_thread(const char* what) const { require_thread(main_thread, what); }
    // Starts the load now, or once the clearing that runs is done.
    void load(std::move_only_function<void(BackendWindow&)> start);
    void tell_navigation_completed(const NavigationCompleted& outcome);
    void load_start_address_again();
    void forget_page_state();
};

// One page call from its arrival to its one reply.
struct CallState {
    std::shared_ptr<AppCore> core;
    std::string command;
    InvokeBody body;
    Window window;
    std::string origin_url;

    std::mutex mutex;
    bool answered = false;
    bool owner_alive = true; // an Invocation owns the call
    bool in_dispatch = true; // the handler has not returned yet
    ReplySink sink;          // main thread only

    CallState(std::shared_ptr<AppCore> c, std::string cmd, InvokeBody b, Window w, std::string origin)
        : core(std::move(c)), command(std::move(cmd)), body(std::move(b)), window(std::move(w)),
          origin_url(std::move(origin)) {}

    // Sends the reply unless one was sent; false when one was. Any thread.
    bool answer(Result<nlohmann::json> outcome);
};

struct AppCore : std::enable_shared_from_this<AppCore> {
    AppContext context;
    InvokeHandler handler;
    SetupHook setup;
    std::unique_ptr<Backend> backend; // main thread only, after build
    std::string key;                  // the channel's per-run key
    std::string own_script;           // the framework's own document-start script
    std::thread::id main_thread;
    LoopChannel loop;

    mutable std::mutex registry_mutex;
    std::vector<std::shared_ptr<WindowRecord>> windows; // open ones, in creation order
    bool had_window = false;

    std::mutex state_mutex;
    std::unordered_map<std::type_index, std::shared_ptr<void>> states;

    struct NativeListener {
        ListenerId id;
        std::string name;
        std::function<void(const Event&)> fn;
    };
    std::mutex listener_mutex;
    std::vector<NativeListener> native_listeners;

    std::atomic<std::uint64_t> next_id{1};
    std::atomic<std::uint64_t> replies_sent{0};
    // Main thread.
    int exit_code = 0;
    bool exit_requested = false;
    bool loop_running = false;

    bool on_main_thread() const { return std::this_thread::get_id() == main_thread; }
    void require_main_thread(const char* what) const;

    Result<void> post(Task task);
    // Runs `fn` on the main thread and gives its answer: at once on the main thread, else waiting
    // at most query_timeout.
    template <class T> Result<T> query(std::move_only_function<Result<T>()> fn);

    // Main thread.
    Result<Window> build_window_now(WindowSettings settings);
    void handle_page_message(WindowRecord& record, PageMessage message, ReplySink sink);
    void dispatch(std::shared_ptr<CallState> call);
    // `payload_text`: the payload as the pages receive it.
    void deliver_event(const Event& event, const std::string& payload_text, const std::string* only_label);
    void window_gone(WindowRecord& record);
    void request_exit(int code);
    // Runs the set-up hook, then the loop; gives the exit code (or the set-up error).
    Result<int> run_loop();
    void finish_loop();

    std::shared_ptr<WindowRecord> find_record(std::string_view label) const;
    Window make_window(std::shared_ptr<WindowRecord> record) {
        return Window(shared_from_this(), std::move(record));
    }
    AppHandle make_handle() { return AppHandle(shared_from_this()); }
    Invocation make_invocation(std::shared_ptr<CallState> call) { return Invocation(std::move(call)); }
};

// A one-shot answer between threads. The answer is taken by the first `set`; when the setter side is
// destroyed unset, the waiter is told the loop has gone.
template <class T> struct Rendezvous {
    std::mutex mutex;
    std::condition_variable cv;
    std::optional<Result<T>> value;

    void set(Result<T> v) {
        {
            std::lock_guard lock(mutex);
            if (value) return;
            value.emplace(std::move(v));
        }
        cv.notify_all();
    }
    Result<T> wait(std::chrono::milliseconds bound) {
        std::unique_lock lock(mutex);
        if (!cv.wait_for(lock, bound, [&] { return value.has_value(); }))
            return fail(std::string(text::loop_timeout));
        return std::move(*value);
    }
};

template <class T> struct RendezvousSetter {
    std::shared_ptr<Rendezvous<T>> target;
    explicit RendezvousSetter(std::shared_ptr<Rendezvous<T>> t) : target(std::move(t)) {}
    RendezvousSetter(RendezvousSetter&& other) noexcept : target(std::move(other.target)) {}
    RendezvousSetter& operator=(RendezvousSetter&&) = delete;
    ~RendezvousSetter() {
        if (target) target->set(fail(std::string(text::loop_gone)));
    }
};

template <class T> Result<T> AppCore::query(std::move_only_function<Result<T>()> fn) {
    if (on_main_thread()) return fn();
    auto meeting = std::make_shared<Rendezvous<T>>();
    auto posted = post(Task(
        [setter = RendezvousSetter<T>(meeting), fn = std::move(fn)]() mutable { setter.target->set(fn()); }));
    if (!posted) return fail(posted.error());
    return meeting->wait(query_timeout);
}

// Page scripts (page_scripts.cpp).
std::string framework_document_script(std::string_view key);
std::string event_delivery_script(std::string_view document_token, std::string_view name,
                                  const std::vector<std::uint64_t>& handler_ids,
                                  std::string_view payload_text);
// Compact JSON text; text that is not UTF-8 becomes U+FFFD.
std::string json_text(const nlohmann::json& value);
std::string reply_envelope(const Result<nlohmann::json>& outcome);
// A fresh random key: 32 lower-case hex digits from the kernel's random source.
std::string random_key();

// Core plugins (plugins.cpp): handles a "plugin:..." call; answers it whatever happens.
void dispatch_core_command(AppCore& core, Invocation invocation);

} // namespace velko::framework::detail
