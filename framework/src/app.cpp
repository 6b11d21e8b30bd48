#include <cstdio>
#include <cstdlib>

#include "core.hpp"
#include "json_reader.hpp"
#include "velko/framework/capability.hpp"
#include "velko/platform/base64.hpp"
#include "velko/platform/fatal.hpp"
#include "velko/platform/url.hpp"

namespace velko::framework::detail {

// ---- LoopChannel ----

void LoopChannel::open(Backend* backend) {
    std::lock_guard lock(m_mutex);
    m_backend = backend;
    m_open = true;
}

bool LoopChannel::post(Task task) {
    bool wake = false;
    {
        std::lock_guard lock(m_mutex);
        if (!m_open) return false;
        m_queue.push_back(std::move(task));
        if (!m_wake_pending) {
            m_wake_pending = true;
            wake = true;
        }
    }
    // The backend outlives the channel's open time (the core owns both), so a wake that races with
    // close only pokes a loop that no longer listens.
    if (wake) m_backend->wake();
    return true;
}

void LoopChannel::drain() {
    std::deque<Task> batch;
    {
        std::lock_guard lock(m_mutex);
        batch.swap(m_queue);
        m_wake_pending = false;
    }
    // Added to, not set: a task that runs a loop of its own drains within this batch.
    m_batch_left += batch.size();
    for (Task& task : batch) {
        --m_batch_left;
        task();
        task = nullptr;
    }
}

void LoopChannel::close() {
    std::deque<Task> dropped;
    {
        std::lock_guard lock(m_mutex);
        m_open = false;
        dropped.swap(m_queue);
    }
    // Destroyed outside the lock: a dropped query tells its waiter the loop has gone, and a
    // destructor that posts again must not deadlock.
    dropped.clear();
}

bool LoopChannel::is_open() const {
    std::lock_guard lock(m_mutex);
    return m_open;
}

std::size_t LoopChannel::waiting() const {
    std::lock_guard lock(m_mutex);
    return m_queue.size() + m_batch_left;
}

// ---- AppCore ----

void require_thread(std::thread::id main, const char* what) {
    if (std::this_thread::get_id() != main)
        platform::fatal(std::string("framework: ") + what + " called off the main thread");
}

void AppCore::require_main_thread(const char* what) const { require_thread(main_thread, what); }

Result<void> AppCore::post(Task task) {
    if (!loop.post(std::move(task))) return fail(std::string(text::loop_gone));
    return {};
}

std::shared_ptr<WindowRecord> AppCore::find_record(std::string_view label) const {
    std::lock_guard lock(registry_mutex);
    for (const auto& record : windows)
        if (record->label == label) return record;
    return nullptr;
}

Result<Window> AppCore::build_window_now(WindowSettings settings) {
    require_main_thread("build_window");
    if (!loop.is_open()) return fail(std::string(text::loop_gone));
    if (settings.label.empty()) return fail("a window needs a label");
    if (find_record(settings.label)) return fail(text::label_in_use(settings.label));

    auto record = std::make_shared<WindowRecord>();
    record->id = next_id++;
    record->label = settings.label;
    record->core = weak_from_this();
    record->main_thread = main_thread;
    record->start_url = settings.page.resolved();

    WindowPlan plan{
        settings, record->start_url, {}, settings.icon ? settings.icon : context.default_window_icon, {}};
    if (!settings.icon) plan.icon_name = context.config.identifier;
    plan.document_start_scripts.push_back(own_script);
    for (std::string_view script : context.global_page_api_scripts)
        plan.document_start_scripts.emplace_back(script);
    for (const auto& script : settings.initialization_scripts)
        plan.document_start_scripts.push_back(script);

    auto created = backend->create_window(plan, *record);
    if (!created) return fail(created.error());
    record->backend = std::move(*created);
    {
        std::lock_guard lock(registry_mutex);
        windows.push_back(record);
        had_window = true;
    }
    return make_window(record);
}

namespace {

bool keys_equal(std::string_view a, std::string_view b) {
    // Constant time in the length of the key, so that a frame cannot learn it piece by piece.
    if (a.size() != b.size()) return false;
    unsigned char diff = 0;
    for (std::size_t i = 0; i < a.size(); ++i)
        diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

// Puts the long texts sent beside the arguments back in their places, the strings "<mark>:<index>".
// False when one names a text that did not come.
bool put_back_long_texts(nlohmann::json& value, std::string_view mark,
                         const std::vector<std::string_view>& texts) {
    if (value.is_structured()) {
        for (auto& item : value)
            if (!put_back_long_texts(item, mark, texts)) return false;
        return true;
    }
    if (!value.is_string()) return true;
    auto& text = value.get_ref<std::string&>();
    if (text.size() <= mark.size() + 1 || !text.starts_with(mark) || text[mark.size()] != ':') return true;
    std::size_t index = 0;
    for (std::size_t i = mark.size() + 1; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9' || index > texts.size()) return false;
        index = index * 10 + static_cast<std::size_t>(text[i] - '0');
    }
    if (index >= texts.size()) return false;
    text.assign(texts[index]);
    return true;
}

std::string string_field(const nlohmann::json& message, const char* name) {
    auto it = message.find(name);
    if (it == message.end() || !it->is_string()) return {};
    return it->get<std::string>();
}

} // namespace

void AppCore::handle_page_message(WindowRecord& record, PageMessage message, ReplySink sink) {
    auto line_break = message.text.find('\n');
    std::string_view envelope_text = message.text.substr(0, line_break);
    std::string_view body_text =
        line_break == std::string_view::npos ? std::string_view() : message.text.substr(line_break + 1);
    auto read = read_json(envelope_text);
    nlohmann::json envelope = read ? std::move(*read) : nlohmann::json();
    std::string command = envelope.is_object() ? string_field(envelope, "c") : std::string();
    auto refuse = [&](std::string text) {
        sink(reply_envelope(fail(std::move(text))));
        ++replies_sent;
    };
    // A message without the key did not come from the framework's script in a top-level document:
    // its origin cannot be known, so it can call nothing.
    if (!envelope.is_object() || !keys_equal(string_field(envelope, "k"), key))
        return refuse(acl_refusal_text(command));

    record.document_token = string_field(envelope, "d");
    std::string url_text = string_field(envelope, "u");
    CallerOrigin origin;
    if (auto url = platform::Url::parse(url_text)) {
        origin.local = url->scheme() == local_scheme && url->host() == local_host;
        if (!origin.local) origin.url.emplace(std::move(*url));
    }
    auto allowed = check_call(context.capabilities, CallSite{command, record.label, record.label, origin});
    if (!allowed) return refuse(allowed.error());

    // The body is read only now: a caller that may not call the command has it left unread.
    InvokeBody body;
    if (auto raw = envelope.find("raw"); raw != envelope.end() && *raw == true) {
        std::vector<std::uint8_t> bytes;
        if (!platform::decode_base64(body_text, platform::Base64Mode::strict, bytes))
            return refuse(text::invalid_args(command, "raw", "the raw body is not base64"));
        body.json = nullptr;
        body.raw = std::move(bytes);
    } else {
        auto args = read_json(body_text);
        if (!args) return refuse(text::invalid_args(command, "args", args.error().message));
        std::string mark = string_field(envelope, "x");
        if (!mark.empty() && !put_back_long_texts(*args, mark, message.long_texts))
            return refuse(text::invalid_args(command, "args", "a long text that did not come"));
        body.json = std::move(*args);
    }

    auto self = shared_from_this();
    auto record_ptr = find_record(record.label);
    if (!record_ptr) return refuse(std::string(text::window_closed));
    auto call =
        std::make_shared<CallState>(self, command, std::move(body), make_window(record_ptr), url_text);
    call->sink = std::move(sink);
    dispatch(std::move(call));
}

void AppCore::dispatch(std::shared_ptr<CallState> call) {
    bool handled = true;
    try {
        if (call->command.starts_with("plugin:"))
            dispatch_core_command(*this, make_invocation(call));
        else if (handler)
            handled = handler(make_invocation(call));
        else
            handled = false;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "[velko-framework] the handler of %s threw: %s\n", call->command.c_str(),
                     e.what());
    } catch (...) {
        std::fprintf(stderr, "[velko-framework] the handler of %s threw\n", call->command.c_str());
    }
    bool answered, alive;
    {
        std::lock_guard lock(call->mutex);
        call->in_dispatch = false;
        answered = call->answered;
        alive = call->owner_alive;
    }
    if (answered) return;
    if (!handled)
        call->answer(fail(text::command_not_found(call->command)));
    else if (!alive)
        call->answer(fail(text::command_dropped(call->command)));
}

void AppCore::deliver_event(const Event& event, const std::string& payload_text,
                            const std::string* only_label) {
    std::vector<NativeListener> natives;
    {
        std::lock_guard lock(listener_mutex);
        for (const auto& listener : native_listeners)
            if (listener.name == event.name) natives.push_back(listener);
    }
    for (auto& listener : natives)
        listener.fn(event);

    std::vector<std::shared_ptr<WindowRecord>> targets;
    {
        std::lock_guard lock(registry_mutex);
        targets = windows;
    }
    for (auto& record : targets) {
        if (only_label && record->label != *only_label) continue;
        auto found = record->page_listeners.find(event.name);
        if (found == record->page_listeners.end() || found->second.empty() || !record->backend) continue;
        record->backend->deliver_event(
            event, payload_text,
            event_delivery_script(record->document_token, event.name, found->second, payload_text));
    }
}

void AppCore::window_gone(WindowRecord& record) {
    record.open = false;
    bool last = false;
    std::shared_ptr<WindowRecord> keep;
    {
        std::lock_guard lock(registry_mutex);
        for (auto it = windows.begin(); it != windows.end(); ++it) {
            if (it->get() == &record) {
                keep = *it;
                windows.erase(it);
                break;
            }
        }
        last = had_window && windows.empty();
    }
    record.window_event(WindowEvent{WindowEvent::Kind::Destroyed, false, {}});
    record.forget_page_state();
    // The backend window reports this from inside its own destruction: free it later, not here.
    if (record.backend) {
        auto doomed = std::make_shared<std::unique_ptr<BackendWindow>>(std::move(record.backend));
        (void)post(Task([doomed] { doomed->reset(); }));
    }
    if (last) request_exit(0);
}

void AppCore::request_exit(int code) {
    exit_code = code;
    exit_requested = true;
    if (loop_running) backend->quit();
}

Result<int> AppCore::run_loop() {
    require_main_thread("run");
    loop.open(backend.get());
    if (setup) {
        auto hook = std::move(setup);
        setup = nullptr;
        auto outcome = hook(make_handle());
        if (!outcome) {
            finish_loop();
            return fail("Failed to setup app: " + outcome.error());
        }
    }
    if (!exit_requested) {
        loop_running = true;
        backend->run();
        loop_running = false;
    }
    finish_loop();
    return exit_code;
}

void AppCore::finish_loop() {
    loop.close();
    std::vector<std::shared_ptr<WindowRecord>> left;
    {
        std::lock_guard lock(registry_mutex);
        left.swap(windows);
    }
    for (auto& record : left) {
        record->open = false;
        record->forget_page_state();
        record->backend.reset();
    }
    backend->shutdown();
}

} // namespace velko::framework::detail

namespace velko::framework {

using detail::AppCore;

Builder& Builder::invoke_handler(InvokeHandler handler) {
    m_handler = std::move(handler);
    return *this;
}

Builder& Builder::setup(SetupHook hook) {
    m_setup = std::move(hook);
    return *this;
}

Result<App> Builder::build_with(std::unique_ptr<detail::Backend> backend, AppContext context) && {
    auto core = std::make_shared<AppCore>();
    core->context = std::move(context);
    core->handler = std::move(m_handler);
    core->setup = std::move(m_setup);
    core->key = detail::random_key();
    core->own_script = detail::framework_document_script(core->key);
    core->main_thread = std::this_thread::get_id();
    backend->attach([weak = std::weak_ptr<AppCore>(core)] {
        if (auto c = weak.lock()) c->loop.drain();
    });
    if (auto prepared = backend->prepare(core->context); !prepared) return fail(prepared.error());
    core->backend = std::move(backend);
    return App(std::move(core));
}

App::App(App&&) noexcept = default;
App& App::operator=(App&&) noexcept = default;
App::~App() = default;

AppHandle App::handle() const { return m_core->make_handle(); }

void App::run() && {
    auto code = m_core->run_loop();
    if (!code) platform::fatal(code.error());
    // Worker and blocking threads may still run: end the process without running static
    // destructors under them.
    std::fflush(nullptr);
    std::_Exit(*code);
}

int App::run_until_exit() && {
    auto code = m_core->run_loop();
    if (!code) platform::fatal(code.error());
    return *code;
}

} // namespace velko::framework
