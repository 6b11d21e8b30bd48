/*
 * Runs a test body on a second thread while the main thread runs the WebKitGTK event loop.
 * run_in_app stores the handle that app() returns, then starts the driver thread. Window helpers
 * called by the body post work to the main thread and block, with a time limit, until a callback
 * reports back. Callbacks for a window meet its waiters in a Tracker, found by the window's label.
 * Helpers that wait for the main thread must therefore not be called on it. The remaining
 * functions start an HTTPS server, kill web processes and measure the screen through outside
 * programs.
 */
#include "webview_test.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <signal.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <fstream>
#include <future>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>

#include "velko/platform/environment.hpp"
#include "velko/platform/process.hpp"

namespace velko::e2e {

using framework::AppHandle;
using framework::NavigationCompleted;
using framework::PlatformWebView;
using framework::Window;

namespace {

// What the fixture knows of one window: its loads and the messages its pages posted.
struct Tracker {
    // Guards the fields below. One condition variable announces both finished navigations and new
    // messages, so each waiter checks its own condition.
    std::mutex mutex;
    std::condition_variable cv;
    // The navigation waited for: done when a navigation to `expected_url` succeeds or any fails.
    std::string expected_url;
    // True also means that no load is awaited: completions are then ignored until load() clears
    // it.
    bool done = true;
    std::optional<NavigationCompleted> outcome;
    std::deque<nlohmann::json> messages;
};

// Guards the handle and the map, but not what is inside a tracker, which has its own mutex.
std::mutex g_mutex;
std::optional<AppHandle> g_app;
std::map<std::string, std::shared_ptr<Tracker>> g_trackers;

std::shared_ptr<Tracker> tracker_of(const Window& window) {
    std::lock_guard lock(g_mutex);
    // The first use of a label creates its tracker. A later window with the same label gets the
    // same one, which is why open_window clears it.
    auto& slot = g_trackers[window.label()];
    if (!slot) slot = std::make_shared<Tracker>();
    return slot;
}

// WebKitGTK 4.1 hands script messages over as WebKitJavascriptResult.
void on_test_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
    auto* tracker = static_cast<Tracker*>(data);
    JSCValue* value = webkit_javascript_result_get_js_value(result);
    g_autofree char* json = jsc_value_to_json(value, 0);
    // Parsing is told not to throw, since an exception must not pass through the C code that calls
    // this handler. Text that cannot be parsed is queued as JSON null, so each post still yields
    // one message.
    auto parsed = nlohmann::json::parse(json ? json : "null", nullptr, false);
    std::lock_guard lock(tracker->mutex);
    tracker->messages.push_back(parsed.is_discarded() ? nlohmann::json() : parsed);
    tracker->cv.notify_all();
}

// Runs fn on the main thread with the underlying web view and waits for it.
Result<void> on_main(const Window& window, std::function<void(WebKitWebView*)> fn) {
    // Shared with the callback, which may still run after this function has given up waiting. For
    // the same reason fn is copied, and it must not refer to locals of a caller that may have
    // returned.
    auto done = std::make_shared<std::promise<void>>();
    auto future = done->get_future();
    auto posted = window.webview().with_webview([fn, done](PlatformWebView& view) {
        fn(static_cast<WebKitWebView*>(view.native()));
        done->set_value();
    });
    if (!posted) return fail(posted.error());
    if (future.wait_for(default_wait) != std::future_status::ready)
        return fail("the main thread did not answer");
    return {};
}

} // namespace

// Callable only once run_in_app has stored the handle, which it does before the driver thread
// starts.
AppHandle app() {
    std::lock_guard lock(g_mutex);
    return *g_app;
}

int run_in_app(framework::Builder builder, framework::AppContext context, std::function<int()> body) {
    // A failed build ends here with 1 and the body does not run.
    auto built = std::move(builder).build(std::move(context));
    if (!built) {
        std::fprintf(stderr, "cannot build the application: %s\n", built.error().c_str());
        return 1;
    }
    AppHandle handle = built->handle();
    {
        std::lock_guard lock(g_mutex);
        g_app = handle;
    }
    std::thread driver([handle, body = std::move(body)] {
        // A hidden window holds the loop open while the body opens and closes its own.
        framework::WindowSettings anchor;
        anchor.label = "e2e-anchor";
        anchor.visible = false;
        anchor.page = framework::WebViewUrl::external(platform::Url::parse("about:blank").value());
        // The driver can start before the loop runs, and a window asked for then is refused as
        // "not running"; ask again for a while.
        auto built_anchor = handle.build_window(anchor);
        // At most 100 more tries, 100 ms apart, so about ten seconds.
        for (int i = 0; !built_anchor && i < 100; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            built_anchor = handle.build_window(anchor);
        }
        if (!built_anchor)
            std::fprintf(stderr, "cannot open the anchor window: %s\n", built_anchor.error().c_str());
        // Without the anchor window the body is skipped and the run counts as failed. The body's
        // result otherwise becomes the exit code.
        int code = built_anchor ? body() : 1;
        // If the application refuses to exit, the process is ended directly, as the main thread
        // could otherwise stay in its loop.
        if (!handle.exit(code)) std::_Exit(code);
    });
    // Not joined, because this thread has to go on and run the loop that the driver depends on.
    driver.detach();
    return std::move(*built).run_until_exit();
}

int run_all_tests_in_app(framework::Builder builder, framework::AppContext context) {
    // The tests run on the driver thread. testing::InitGoogleTest has to be called before this, as
    // for a plain RUN_ALL_TESTS.
    return run_in_app(std::move(builder), std::move(context), [] { return RUN_ALL_TESTS(); });
}

bool run_on_main(std::function<void()> fn) {
    auto done = std::make_shared<std::promise<void>>();
    auto future = done->get_future();
    // Lives on the heap because the main loop may get to it after this function has timed out; the
    // destroy callback at the end of the call below frees it.
    auto* job = new std::function<void()>([fn = std::move(fn), done] {
        fn();
        done->set_value();
    });
    // A null context means the default one. If the calling thread already owns that context, GLib
    // runs the job at once, so this helper works on the main thread too.
    g_main_context_invoke_full(
        nullptr, G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
            (*static_cast<std::function<void()>*>(data))();
            // Runs the job once. A second run would set the promise again, which throws.
            return G_SOURCE_REMOVE;
        },
        job, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
    // False means that fn was not finished in time, not that it was cancelled: it may still run
    // later, so what it captures has to stay valid.
    return future.wait_for(default_wait) == std::future_status::ready;
}

Result<Window> open_window(framework::WindowSettings settings, std::chrono::milliseconds wait) {
    // The window starts on an empty document; the page is loaded once the fixture's hooks are in,
    // so that no early event of the page is missed.
    std::string page = settings.page.resolved();
    // The address of the real page was read out just above, because this line overwrites it.
    settings.page = framework::WebViewUrl::external(platform::Url::parse("about:blank").value());
    auto window = app().build_window(std::move(settings));
    if (!window) return fail(window.error());
    auto tracker = tracker_of(*window);
    {
        std::lock_guard lock(tracker->mutex);
        // With done set, the completion of about:blank is not taken for the page that load() asks
        // for later.
        tracker->done = true;
        tracker->outcome.reset();
        tracker->messages.clear();
    }
    // Trackers live as long as the process (g_trackers), so the handlers may hold plain pointers.
    auto hooked = on_main(*window, [tracker](WebKitWebView* view) {
        WebKitUserContentManager* content = webkit_web_view_get_user_content_manager(view);
        // The name registered here must match the detail of the signal below. A page posts through
        // window.webkit.messageHandlers.velko_test.
        webkit_user_content_manager_register_script_message_handler(content, "velko_test");
        g_signal_connect(content, "script-message-received::velko_test", G_CALLBACK(on_test_message),
                         tracker.get());
    });
    if (!hooked) return fail(hooked.error());
    auto added = window->webview().with_webview([tracker](PlatformWebView& view) {
        view.add_navigation_completed(
            [tracker](PlatformWebView& sender, const NavigationCompleted& completed) {
                const char* uri = webkit_web_view_get_uri(static_cast<WebKitWebView*>(sender.native()));
                std::lock_guard lock(tracker->mutex);
                if (tracker->done) return;
                // A failure ends the wait whatever its address, while a success counts only for
                // the expected one, so a late about:blank is passed over. The comparison is exact:
                // a page that redirects elsewhere ends in a timeout.
                if (!completed.is_success || (uri && tracker->expected_url == uri)) {
                    tracker->done = true;
                    tracker->outcome = completed;
                    tracker->cv.notify_all();
                }
            });
    });
    if (!added) return fail(added.error());
    if (auto loaded = load(*window, page, wait); !loaded) return fail(loaded.error());
    return *window;
}

void close_window(const Window& window, std::chrono::milliseconds wait) {
    (void)window.close();
    // Closing takes effect later, so the window is polled every 10 ms. When the time is up the
    // function returns without an error, even if the window is still open.
    auto until = std::chrono::steady_clock::now() + wait;
    while (window.is_open() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(10ms);
}

Result<void> load(const Window& window, const std::string& url, std::chrono::milliseconds wait) {
    auto parsed = platform::Url::parse(url);
    if (!parsed) return fail("bad URL " + url);
    auto tracker = tracker_of(window);
    {
        std::lock_guard lock(tracker->mutex);
        // The text of the parsed URL is kept, not the caller's spelling, since it is compared with
        // the address the web view reports.
        tracker->expected_url = parsed->href();
        // Cleared before navigate(), otherwise a quick completion would be ignored and the wait
        // below would return at once.
        tracker->done = false;
        tracker->outcome.reset();
    }
    if (auto sent = window.webview().navigate(*parsed); !sent) return fail(sent.error());
    return wait_until_loaded(window, wait);
}

// Returns the last result straight away when no load is pending, and success when there has been
// none. After a load that timed out, a further call goes on waiting for the same address.
Result<void> wait_until_loaded(const Window& window, std::chrono::milliseconds wait) {
    auto tracker = tracker_of(window);
    std::unique_lock lock(tracker->mutex);
    if (!tracker->cv.wait_for(lock, wait, [&] { return tracker->done; }))
        return fail("the page did not load in time");
    if (tracker->outcome && !tracker->outcome->is_success)
        return fail("the navigation failed with status " +
                    std::to_string(tracker->outcome->web_error_status));
    return {};
}

// The text is the body of an async function: it hands a value back with "return" and may use
// "await".
Result<nlohmann::json> run_js_and_wait(const Window& window, const std::string& body,
                                       std::chrono::milliseconds wait) {
    struct Outcome {
        std::mutex mutex;
        std::condition_variable cv;
        std::optional<Result<nlohmann::json>> value;
    };
    // Shared with the callback, which can arrive after this function has timed out and still needs
    // somewhere to write.
    auto outcome = std::make_shared<Outcome>();
    auto sent = window.webview().with_webview([body, outcome](PlatformWebView& view) {
        webkit_web_view_call_async_javascript_function(
            static_cast<WebKitWebView*>(view.native()), body.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
            [](GObject* source, GAsyncResult* res, gpointer data) {
                // Takes over the pointer allocated for the call, so it is freed on the error path
                // as well.
                std::unique_ptr<std::shared_ptr<Outcome>> holder(
                    static_cast<std::shared_ptr<Outcome>*>(data));
                auto& out = **holder;
                g_autoptr(GError) error = nullptr;
                JSCValue* value = webkit_web_view_call_async_javascript_function_finish(
                    WEBKIT_WEB_VIEW(source), res, &error);
                Result<nlohmann::json> result = nullptr;
                if (!value) {
                    result = fail(std::string(error ? error->message : "script failed"));
                } else {
                    g_autofree char* json =
                        jsc_value_is_undefined(value) ? nullptr : jsc_value_to_json(value, 0);
                    // A script without a result, or with one that has no JSON form, gives JSON
                    // null and not an error.
                    result = json ? nlohmann::json::parse(json, nullptr, false) : nlohmann::json();
                    g_object_unref(value);
                }
                // Declared after holder, so the mutex is released before holder can drop the last
                // reference to it.
                std::lock_guard lock(out.mutex);
                out.value.emplace(std::move(result));
                out.cv.notify_all();
            },
            new std::shared_ptr<Outcome>(outcome));
    });
    if (!sent) return fail(sent.error());
    std::unique_lock lock(outcome->mutex);
    if (!outcome->cv.wait_for(lock, wait, [&] { return outcome->value.has_value(); }))
        return fail("the script did not finish in time");
    return std::move(*outcome->value);
}

Result<nlohmann::json> wait_for_message(const Window& window, std::chrono::milliseconds wait) {
    auto tracker = tracker_of(window);
    std::unique_lock lock(tracker->mutex);
    if (!tracker->cv.wait_for(lock, wait, [&] { return !tracker->messages.empty(); }))
        return fail("no message from the page in time");
    // Messages come out in the order they were posted, one per call. One posted before this call
    // is still in the queue, so the caller need not be waiting when the page posts.
    auto message = std::move(tracker->messages.front());
    tracker->messages.pop_front();
    return message;
}

// Binding to port 0 lets the kernel pick a free port. The socket does not listen and is closed
// again, so a connection to that port is refused as long as no other process takes it. Gives 0 if
// no port could be had.
int closed_port() {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    int port = 0;
    if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    if (fd >= 0) ::close(fd);
    return port;
}

Result<HttpsServer> HttpsServer::start(const std::filesystem::path& root, std::vector<std::string> headers,
                                       const std::string& bind, int port) {
    auto support = platform::env_var("VELKO_TEST_SUPPORT");
    auto loopback = platform::env_var("VELKO_LOOPBACK_DIR");
    if (!support || !loopback) return fail("VELKO_TEST_SUPPORT and VELKO_LOOPBACK_DIR must be set");
    // Process id and clock value keep servers started side by side, or one after another, from
    // reading each other's port file.
    auto port_file =
        platform::temp_dir() / ("velko-https-" + std::to_string(platform::process_id()) + "-" +
                                std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
    platform::ProcessSpec server;
    server.argv = {*support + "/https-server",
                   "--root",
                   root.string(),
                   "--cert",
                   *loopback + "/cert.pem",
                   "--key",
                   *loopback + "/key.pem",
                   "--port-file",
                   port_file.string(),
                   "--bind",
                   bind,
                   "--port",
                   std::to_string(port)};
    for (auto& header : headers) {
        server.argv.push_back("--header");
        server.argv.push_back(std::move(header));
    }
    // The output is thrown away; the port comes back through the file.
    server.stdout_mode = platform::Stdio::Discard;
    server.stderr_mode = platform::Stdio::Discard;
    // A port asked for by number may still be held by the server of a run that has just ended (it
    // leaves within half a second of its parent): try again for a while.
    const int attempts = port == 0 ? 1 : 20;
    for (int attempt = 0; attempt < attempts; ++attempt) {
        if (auto started = platform::spawn_detached(server); !started)
            return fail("cannot start the server: " + started.error());
        // For port 0 the server is started once and given 200 × 25 ms, or 5 seconds. For a fixed
        // port each of the 20 starts gets 20 × 25 ms, or half a second, about 10 seconds together.
        for (int i = 0; i < (port == 0 ? 200 : 20); ++i) {
            std::ifstream in(port_file);
            int listening = 0;
            // The file may be missing or still empty, in which case the read fails and the next
            // round tries again.
            if (in >> listening && listening > 0) {
                std::error_code ignored;
                std::filesystem::remove(port_file, ignored);
                return HttpsServer{listening};
            }
            std::this_thread::sleep_for(25ms);
        }
    }
    return fail("the server did not start");
}

namespace {

struct WebProcess {
    int pid;
    double age_seconds;
};

// The live web processes of this application (a killed one stays a zombie until it is reaped).
std::vector<WebProcess> live_web_processes() {
    std::vector<WebProcess> found;
    // Direct children of this process are looked for, so web processes of other applications are
    // left alone.
    const std::string parent = std::to_string(platform::process_id());
    double uptime = 0;
    std::ifstream("/proc/uptime") >> uptime;
    const double ticks = static_cast<double>(::sysconf(_SC_CLK_TCK));
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        // Skips entries without a readable stat file, among them processes that ended since the
        // directory was listed.
        if (!std::getline(stat, line)) continue;
        // pid (comm) state ppid ...: comm may hold blanks, so read after the last ")".
        auto close = line.rfind(')');
        auto open = line.find('(');
        if (close == std::string::npos || open == std::string::npos) continue;
        std::string comm = line.substr(open + 1, close - open - 1);
        std::istringstream rest(line.substr(close + 2));
        // Fields 3 to 22 of proc(5): state, ppid, ..., starttime in clock ticks after boot.
        std::vector<std::string> fields(20);
        // The list starts at field 3, so the state is at index 0, the parent (field 4) at 1 and
        // the start time (field 22) at 19.
        for (auto& field : fields)
            rest >> field;
        // The kernel cuts process names to 15 characters, hence the missing end of
        // "WebKitWebProces".
        if (fields[1] != parent || !comm.starts_with("WebKitWebProces") || fields[0] == "Z" ||
            fields[0] == "X")
            continue;
        // With 100 ticks per second, a start time of 12000 is 120 s after boot; at an uptime of
        // 125.5 s the process is 5.5 s old.
        found.push_back(
            {std::stoi(entry.path().filename().string()), uptime - std::stod(fields[19]) / ticks});
    }
    return found;
}

} // namespace

int kill_web_processes(std::chrono::milliseconds older_than) {
    // Every one of them, so that each window sees its crash: a young one is waited for, not skipped.
    const double at_least = static_cast<double>(older_than.count()) / 1000;
    auto processes = live_web_processes();
    for (int round = 0; round < 50; ++round) {
        // Starting from the threshold makes an empty list end the loop at once. With a threshold
        // of 2 s and a process 1.2 s old, the thread sleeps 0.81 s and lists again, since
        // processes may have come or gone meanwhile. Those still too young after 50 rounds are not
        // killed.
        double youngest = at_least;
        for (const auto& process : processes)
            youngest = std::min(youngest, process.age_seconds);
        if (youngest >= at_least) break;
        std::this_thread::sleep_for(std::chrono::duration<double>(at_least - youngest + 0.01));
        processes = live_web_processes();
    }
    int killed = 0;
    for (const auto& process : processes)
        if (process.age_seconds >= at_least && ::kill(process.pid, SIGKILL) == 0) ++killed;
    // Counts the processes that could be signalled; one that had already gone is left out.
    return killed;
}

Result<double> screen_share_of_colour(const std::string& colour) {
    // The name depends on the process id alone, so two threads of one process must not take shots
    // at the same time.
    auto shot = platform::temp_dir() / ("velko-shot-" + std::to_string(platform::process_id()) + ".png");
    platform::ProcessSpec grab;
    // ImageMagick's import reads the root window, so an X display is needed and whatever covers a
    // window counts as well.
    grab.argv = {"import", "-window", "root", shot.string()};
    auto grabbed = platform::run_and_wait(grab);
    if (!grabbed || grabbed->exit_code != 0) return fail("import failed");
    platform::ProcessSpec measure;
    // Pixels of the colour become white, every other pixel black; the mean is the share.
    measure.argv = {"convert",     shot.string(), "-fill",   "black",      "+opaque",
                    colour,        "-fill",       "white",   "-opaque",    colour,
                    "-colorspace", "gray",        "-format", "%[fx:mean]", "info:"};
    // The "info:" output of convert is the mean as text, such as 0.25 when a quarter of the pixels
    // have the colour.
    measure.stdout_mode = platform::Stdio::Capture;
    auto measured = platform::run_and_wait(measure);
    std::error_code ignored;
    // Removed before the result is checked, so a failed measurement leaves no picture behind.
    std::filesystem::remove(shot, ignored);
    if (!measured || measured->exit_code != 0) return fail("convert failed");
    try {
        // Throws when the text does not begin with a number; the handler turns that into an error
        // showing what was printed.
        return std::stod(measured->stdout_text);
    } catch (...) {
        return fail("convert printed " + measured->stdout_text);
    }
}

} // namespace velko::e2e
