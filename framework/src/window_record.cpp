// A window's rules between what its backend reports and what the handles ask: the backends report
// facts and carry out loads; which load, when, and who is told is decided here.
#include <cstdio>

#include "core.hpp"

namespace velko::framework::detail {

// ---- The web view as with_webview hands it out ----

const std::string& RecordWebView::label() const { return m_record.label; }

// The flag is read when a navigation fails or the web process dies, so a change counts from the
// next such report on.
void RecordWebView::set_builtin_error_page_enabled(bool enabled) {
    m_record.require_main_thread("PlatformWebView::set_builtin_error_page_enabled");
    m_record.builtin_error_page = enabled;
}

// Handlers outlive the page: a new document leaves them in place, and only forget_page_state drops
// them.
void RecordWebView::add_navigation_completed(NavigationCompletedHandler handler) {
    m_record.require_main_thread("PlatformWebView::add_navigation_completed");
    m_record.navigation_handlers.push_back(std::move(handler));
}

// Without a backend the caller gets an error, whereas navigate and reload then do nothing.
Result<void> RecordWebView::navigate_to_string(std::string_view html) {
    m_record.require_main_thread("PlatformWebView::navigate_to_string");
    if (!m_record.backend) return fail(std::string(text::webview_closed));
    m_record.backend->navigate_to_string(html);
    return {};
}

void* RecordWebView::native() {
    m_record.require_main_thread("PlatformWebView::native");
    // Null once the backend is gone, so callers have to check.
    return m_record.backend ? m_record.backend->native() : nullptr;
}

// ---- Loads ----

void WindowRecord::navigate(std::string url) {
    require_main_thread("navigate");
    load([url = std::move(url)](BackendWindow& w) { w.navigate(url); });
}

void WindowRecord::reload() {
    require_main_thread("reload");
    load([](BackendWindow& w) { w.reload(); });
}

// While browsing data is being cleared a load is held back, not started. There is one slot and the
// latest load wins: navigate(a), then navigate(b) during a clearing, loads only b.
void WindowRecord::load(std::move_only_function<void(BackendWindow&)> start) {
    if (!backend) return;
    if (clearing > 0) {
        load_after_clearing = std::move(start);
        return;
    }
    start(*backend);
}

void WindowRecord::clear_all_browsing_data() {
    require_main_thread("clear_all_browsing_data");
    if (!backend) return;
    // Counted before the backend starts: one that finishes at once reports back from inside.
    ++clearing;
    backend->clear_all_browsing_data();
}

void WindowRecord::clearing_finished() {
    require_main_thread("clearing_finished");
    // A report with no clearing under way leaves the count at zero.
    if (clearing > 0) --clearing;
    // Clearings may overlap: with two running, the first report brings the count to 1 and returns,
    // and the second starts the held load.
    if (clearing > 0 || !load_after_clearing || !backend) return;
    auto next = std::move(load_after_clearing);
    // A moved-from function is in an unspecified state, so the slot is emptied by hand. This
    // happens before the call, so a load held back during it is not wiped afterwards.
    load_after_clearing = nullptr;
    next(*backend);
}

// ---- What the backend reports ----

void WindowRecord::page_message(PageMessage message, ReplySink sink) {
    require_main_thread("page_message");
    if (auto c = core.lock()) c->handle_page_message(*this, message, std::move(sink));
}

void WindowRecord::window_event(const WindowEvent& event) {
    require_main_thread("window_event");
    // The focus brings back a window that web_process_died gave up on, without waiting for its
    // timer.
    if (event.kind == WindowEvent::Kind::Focused && event.focused && dead) load_start_address_again();
    // A listener may add listeners: call a copy.
    auto current = listeners;
    for (auto& listener : current)
        listener(event);
}

void WindowRecord::configured(LogicalSize size, std::pair<int, int> position) {
    require_main_thread("configured");
    // Sizes are compared in whole units, so going from 800.2 to 800.9 tells nobody; the event
    // still carries the exact size.
    std::pair<int, int> whole{static_cast<int>(size.width), static_cast<int>(size.height)};
    if (whole != last_size) {
        // Stored before the listeners run, so a configured call from inside one compares with the
        // new size.
        last_size = whole;
        window_event(WindowEvent{WindowEvent::Kind::Resized, false, size});
    }
    if (position != last_position) {
        last_position = position;
        window_event(WindowEvent{WindowEvent::Kind::Moved, false, size});
    }
}

void WindowRecord::navigation_started() {
    require_main_thread("navigation_started");
    // A window past the crash limit that is given a page meanwhile is alive again.
    dead = false;
    // Makes a pending timer from web_process_died stale, so it cannot replace the page now loading
    // with the start address.
    ++calm_generation;
}

// The page's listeners and token go at the commit rather than at the start, so a navigation that
// never commits leaves the current page's in place.
void WindowRecord::document_committed() {
    require_main_thread("document_committed");
    page_listeners.clear();
    document_token.clear();
}

// The result tells the backend whether to show the engine's own error page.
bool WindowRecord::navigation_finished(const NavigationCompleted& outcome) {
    require_main_thread("navigation_finished");
    // Decided before the handlers run: the engine's page is shown unless they were to show theirs.
    bool engine_page = !outcome.is_success && builtin_error_page;
    tell_navigation_completed(outcome);
    return engine_page;
}

void WindowRecord::tell_navigation_completed(const NavigationCompleted& outcome) {
    // Handlers see status 0 on success, whatever the backend reported.
    NavigationCompleted done{outcome.is_success, outcome.is_success ? 0 : outcome.web_error_status};
    // A handler may add handlers: call a copy.
    auto handlers = navigation_handlers;
    for (auto& handler : handlers)
        handler(webview, done);
}

void WindowRecord::web_process_died() {
    require_main_thread("web_process_died");
    if (!backend) return;
    const auto now = CrashReloads::Clock::now();
    const char* name = label.c_str();
    // The crash count decides the step; the error page setting tells it whether a failure would be
    // shown by the engine or by the handlers.
    switch (crash_reloads.died(now, builtin_error_page ? ErrorPage::BuiltIn : ErrorPage::Handlers)) {
    case AfterCrash::Reload:
        std::fprintf(stderr, "[velko-framework] the web process of window %s died; loading the page again\n",
                     name);
        backend->reload();
        break;
    case AfterCrash::ReportFailure:
        std::fprintf(stderr,
                     "[velko-framework] the web process of window %s died again; the navigation failed\n",
                     name);
        // No navigation ended here: the handlers are told of a failed one so that they can show
        // their own page.
        tell_navigation_completed(NavigationCompleted{false, static_cast<int>(crash_status)});
        break;
    case AfterCrash::LoadStartLater: {
        // Rounded up so that the timer does not fire before calm_at; the log rounds up again, so
        // 1500 ms reads as 2 s.
        auto wait = std::chrono::ceil<std::chrono::milliseconds>(crash_reloads.calm_at() - now);
        std::fprintf(stderr,
                     "[velko-framework] the web process of window %s died again; loading its start address "
                     "at the focus or in %lld s\n",
                     name, static_cast<long long>(std::chrono::ceil<std::chrono::seconds>(wait).count()));
        // Set before the core is looked up, so the focus can still revive the window when no timer
        // is started.
        dead = true;
        auto c = core.lock();
        if (!c) break;
        // The weak pointer keeps the timer from holding the window alive. The timer acts only if
        // its generation is still current: one started at 5 does nothing once a navigation has
        // made it 6.
        c->backend->run_later(wait, Task([weak = weak_from_this(), generation = ++calm_generation] {
                                  auto self = weak.lock();
                                  if (self && self->open && self->calm_generation == generation)
                                      self->load_start_address_again();
                              }));
        break;
    }
    }
}

void WindowRecord::load_start_address_again() {
    dead = false;
    // Focus and timer both lead here; raising the generation keeps the timer from loading a second
    // time after the focus did.
    ++calm_generation;
    navigate(start_url);
}

void WindowRecord::destroyed() {
    require_main_thread("destroyed");
    if (auto c = core.lock()) c->window_gone(*this);
}

void WindowRecord::forget_page_state() {
    // The handlers may hold the window: dropping them ends the cycle.
    listeners.clear();
    page_listeners.clear();
    navigation_handlers.clear();
    // A clearing that ends later then finds no load to start.
    load_after_clearing = nullptr;
}

} // namespace velko::framework::detail
