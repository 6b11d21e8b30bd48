// A browser fixture for end-to-end tests with the real GTK backend, in the manner of WebKit's
// WebViewTest: every GoogleTest test runs on a thread of its own while the main thread runs the
// application's event loop, and the helpers below drive real web views through the framework's
// thread-safe handles. Each helper is bounded: it gives an error instead of waiting forever.
//
//   int main(int argc, char** argv) {
//       ::testing::InitGoogleTest(&argc, argv);
//       return velko::e2e::run_all_tests_in_app(std::move(builder), std::move(context));
//   }
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>

#include <nlohmann/json.hpp>

#include "velko/framework/app.hpp"
#include "velko/platform/result.hpp"

namespace velko::e2e {

using namespace std::chrono_literals;

inline constexpr std::chrono::milliseconds default_wait = 15s;

// Builds the application with the GTK backend and runs it; a hidden window keeps the loop alive
// between tests. Gives RUN_ALL_TESTS' result. The builder's set-up hook, if any, runs first.
int run_all_tests_in_app(framework::Builder builder, framework::AppContext context);

// The same for any body: runs `body` on a thread of its own while the main thread runs the
// application; gives the body's result as the exit code.
int run_in_app(framework::Builder builder, framework::AppContext context, std::function<int()> body);

// Runs `fn` on the main thread and waits for it (bounded by default_wait; false when it timed out).
bool run_on_main(std::function<void()> fn);

// The running application (valid inside tests).
framework::AppHandle app();

// Opens a window with these settings and waits until its first page has loaded. Pages of the window
// can post JSON values to the fixture with window.webkit.messageHandlers.velko_test.postMessage(v),
// from any frame.
Result<framework::Window> open_window(framework::WindowSettings settings,
                                      std::chrono::milliseconds wait = default_wait);
// Closes the window and waits until it is gone.
void close_window(const framework::Window& window, std::chrono::milliseconds wait = default_wait);

// Closes the window when the test leaves its scope, also on a failed assertion.
struct ClosesAtEnd {
    framework::Window window;
    ~ClosesAtEnd() { close_window(window); }
};

// A TCP port on 127.0.0.1 that nothing listens on (bound and released at once).
int closed_port();

// Navigates and waits until the navigation has completed; the error names a failed one.
Result<void> load(const framework::Window& window, const std::string& url,
                  std::chrono::milliseconds wait = default_wait);
// Waits until a navigation that began after the last load()/open_window() has completed.
Result<void> wait_until_loaded(const framework::Window& window,
                               std::chrono::milliseconds wait = default_wait);
// Runs `body` as the body of an async function in the top-level document and gives its result as
// JSON (a thrown error or rejected promise gives its message as the error).
Result<nlohmann::json> run_js_and_wait(const framework::Window& window, const std::string& body,
                                       std::chrono::milliseconds wait = default_wait);
// The next value a page of the window posted to velko_test.
Result<nlohmann::json> wait_for_message(const framework::Window& window,
                                        std::chrono::milliseconds wait = default_wait);

// A loopback HTTPS server (tests/support/https-server) serving `root` with the build's loopback
// certificate, on `port` (0: a free one); it ends with the test process.
struct HttpsServer {
    int port = 0;
    static Result<HttpsServer> start(const std::filesystem::path& root, std::vector<std::string> headers = {},
                                     const std::string& bind = "127.0.0.1", int port = 0);
};

// Kills every web process of this application (a crash, as far as the web views can tell); gives how
// many there were. It first waits until each is at least `older_than` old: WebKit ends the whole
// application when a web process dies before it has told the application its process id.
int kill_web_processes(std::chrono::milliseconds older_than = 200ms);

// A screenshot of the whole display (ImageMagick `import`): the share of its pixels that have this
// colour ("#2f8f5b"), 0 to 1.
Result<double> screen_share_of_colour(const std::string& colour);

} // namespace velko::e2e
