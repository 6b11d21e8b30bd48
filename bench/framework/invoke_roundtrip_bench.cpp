// Invoke round trip, page → native → page: the framework's core.invoke against the floor, the bare
// WebKitGTK script message with reply of a window with no framework, measured in one run in
// alternating batches. Pages are cross-origin isolated (COOP/COEP), so that performance.now() is
// not clamped to a millisecond.
//
//   tests/support/xvfb-session -- build/ci/bench/framework/invoke_roundtrip_bench [calls per batch]
#include <webkit2/webkit2.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <thread>
#include <string>
#include <vector>

#include "webview_test.hpp"
#include "velko/framework/plugins.hpp"

namespace fw = velko::framework;
using namespace velko::e2e;

namespace {

constexpr int rounds = 6;
// Unmeasured calls at the start of each batch, not once per run: with 2000 calls per batch, a page
// makes 6 x 2300 = 13,800 calls and 12,000 of them are measured.
constexpr int warmup = 300;

// Builds the JavaScript both channels run, so they differ only in the call expression. That
// expression is pasted in as it stands and must yield something awaitable. Each call is awaited
// before the next starts, so one is in flight at a time and a sample is a full round trip. The
// total also covers the loop and the clock reads.
std::string loop_body(const std::string& call, int calls) {
    return "const call = () => " + call +
           ";\n"
           "for (let i = 0; i < " +
           std::to_string(warmup) +
           "; i++) await call();\n"
           "const samples = new Array(" +
           std::to_string(calls) +
           ");\n"
           "const start = performance.now();\n"
           "for (let i = 0; i < samples.length; i++) { const t = performance.now(); await call(); "
           "samples[i] = performance.now() - t; }\n"
           "return {samples, total: performance.now() - start, isolated: self.crossOriginIsolated};";
}

struct Batch {
    std::vector<double> samples_ms;
    double total_ms = 0;
};

// All batches of one channel, pooled. Percentiles come from the single samples, the rate from the
// batch totals.
struct Series {
    std::vector<double> samples_ms;
    double total_ms = 0;
    std::size_t calls = 0;
    void add(const Batch& b) {
        samples_ms.insert(samples_ms.end(), b.samples_ms.begin(), b.samples_ms.end());
        total_ms += b.total_ms;
        calls += b.samples_ms.size();
    }
    // Sorts in place, then takes the sample at the truncated rank without interpolation, and turns
    // milliseconds into microseconds. Needs p from 0 to 1 and at least one sample. With 12,000
    // samples, p = 0.99 gives 11,879.01 and so index 11,879.
    double percentile(double p) {
        std::sort(samples_ms.begin(), samples_ms.end());
        return samples_ms[static_cast<std::size_t>(p * static_cast<double>(samples_ms.size() - 1))] * 1000.0;
    }
    // 12,000 calls in 3,000 ms make 4,000 calls per second.
    double per_second() const { return static_cast<double>(calls) / (total_ms / 1000.0); }
};

// Turns the object returned by the loop_body script into a Batch. A failed run is printed under
// the channel's name and gives none, which ends the benchmark.
std::optional<Batch> to_batch(const velko::Result<nlohmann::json>& result, const char* what) {
    if (!result) {
        std::fprintf(stderr, "%s: %s\n", what, result.error().c_str());
        return std::nullopt;
    }
    // Shared by both channels, so the warning appears once per run however many batches lack
    // isolation.
    static bool warned = false;
    if (!(*result)["isolated"].get<bool>() && !warned) {
        warned = true;
        std::fprintf(stderr, "warning: the page is not cross-origin isolated; timings are clamped\n");
    }
    return Batch{(*result)["samples"].get<std::vector<double>>(), (*result)["total"].get<double>()};
}

// The floor: a bare window with one web view and a message handler that replies at once.
struct Floor {
    GtkWidget* window = nullptr;
    WebKitWebView* view = nullptr;
    // Written by the load-changed handler and read through run_on_main, so both happen on the main
    // thread and a plain bool is enough.
    bool loaded = false;
};

// Answers with a fixed string whatever was sent. The message is still converted to text, so the
// floor includes the cost of reading it out of JavaScript.
gboolean floor_reply(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer) {
    g_autofree char* text = jsc_value_to_string(value);
    // A JSCValue belongs to one context, so the answer is made in the context of the message it
    // replies to.
    JSCValue* answer = jsc_value_new_string(jsc_value_get_context(value), "{\"ok\":{\"i\":1}}");
    (void)text;
    webkit_script_message_reply_return_value(reply, answer);
    g_object_unref(answer);
    return TRUE;
}

// Blocks on sleeps and futures while the main loop must keep delivering replies, so it has to run
// off the main thread; whatever touches GTK or WebKit directly goes through run_on_main. Returns
// the process exit code.
int bench(int port, int calls) {
    std::string url = "https://localhost:" + std::to_string(port) + "/bench.html";

    // The framework's window.
    fw::WindowSettings settings;
    // Must equal the window label in the echo grant that main sets up.
    settings.label = "main";
    settings.inner_size = fw::LogicalSize{400, 300};
    settings.page = fw::WebViewUrl::external(velko::platform::Url::parse(url).value());
    auto window = open_window(settings);
    if (!window) {
        std::fprintf(stderr, "framework window: %s\n", window.error().c_str());
        return 1;
    }

    // The floor's window, on the main thread.
    Floor floor;
    bool made = run_on_main([&] {
        WebKitWebContext* context = webkit_web_context_new();
        g_autoptr(GError) error = nullptr;
        GTlsCertificate* cert = g_tls_certificate_new_from_file(VELKO_BENCH_LOOPBACK "/cert.pem", &error);
        if (cert) webkit_web_context_allow_tls_certificate_for_host(context, cert, "localhost");
        WebKitUserContentManager* content = webkit_user_content_manager_new();
        webkit_user_content_manager_register_script_message_handler_with_reply(content, "floor", nullptr);
        g_signal_connect(content, "script-message-with-reply-received::floor", G_CALLBACK(floor_reply),
                         nullptr);
        // Both properties can only be set at construction, so the context and the manager have to
        // be complete before the view is created.
        floor.view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                                  "user-content-manager", content, nullptr));
        floor.window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        gtk_window_set_default_size(GTK_WINDOW(floor.window), 400, 300);
        gtk_container_add(GTK_CONTAINER(floor.window), GTK_WIDGET(floor.view));
        // Connected before the load starts, so the finished event cannot be missed. The plus sign
        // turns the lambda into the plain function pointer that G_CALLBACK casts.
        g_signal_connect(floor.view, "load-changed",
                         G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent e, gpointer f) {
                             if (e == WEBKIT_LOAD_FINISHED) static_cast<Floor*>(f)->loaded = true;
                         }),
                         &floor);
        webkit_web_view_load_uri(floor.view, url.c_str());
        gtk_widget_show_all(floor.window);
        // The view holds its own references by now; these drop the ones taken at creation.
        g_object_unref(content);
        g_object_unref(context);
        if (cert) g_object_unref(cert);
    });
    if (!made) return 1;
    // Polls up to 200 times, 50 ms apart, so it waits about 10 seconds at most.
    for (int i = 0; i < 200; ++i) {
        bool loaded = false;
        run_on_main([&] { loaded = floor.loaded; });
        if (loaded) break;
        std::this_thread::sleep_for(50ms);
    }

    // Runs a script body in the floor's page and blocks until its promise settles, giving the
    // floor the same kind of result as run_js_and_wait gives the framework's window.
    auto floor_run = [&](const std::string& body) {
        struct Out {
            std::promise<velko::Result<nlohmann::json>> promise;
        };
        // Shared between this call and the completion callback, because after a timeout the
        // callback may still fire and must find a live promise.
        auto out = std::make_shared<Out>();
        auto future = out->promise.get_future();
        run_on_main([&, out] {
            // WebKit runs the body as an async function, which is what lets it use await and a
            // top-level return.
            webkit_web_view_call_async_javascript_function(
                floor.view, body.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
                [](GObject* source, GAsyncResult* res, gpointer data) {
                    // Takes over the heap-allocated shared_ptr passed as user data, so it is freed
                    // on the error return as well as on success.
                    std::unique_ptr<std::shared_ptr<Out>> holder(static_cast<std::shared_ptr<Out>*>(data));
                    g_autoptr(GError) error = nullptr;
                    JSCValue* v = webkit_web_view_call_async_javascript_function_finish(
                        WEBKIT_WEB_VIEW(source), res, &error);
                    if (!v) return (*holder)->promise.set_value(velko::fail(std::string(error->message)));
                    g_autofree char* json = jsc_value_to_json(v, 0);
                    g_object_unref(v);
                    (*holder)->promise.set_value(nlohmann::json::parse(json));
                },
                new std::shared_ptr<Out>(out));
        });
        if (future.wait_for(120s) != std::future_status::ready)
            return velko::Result<nlohmann::json>(velko::fail("timed out"));
        return future.get();
    };

    const std::string floor_body = loop_body(
        "window.webkit.messageHandlers.floor.postMessage('{\"c\":\"echo\",\"a\":{\"i\":1}}')", calls);
    const std::string framework_body =
        loop_body("window.__VELKO_NATIVE__.core.invoke('echo', {i: 1})", calls);
    Series floor_series, framework_series;
    // Alternating the channels spreads drift in machine load over both series instead of charging
    // it to one.
    for (int round = 0; round < rounds; ++round) {
        auto f = to_batch(floor_run(floor_body), "floor");
        auto w = to_batch(run_js_and_wait(*window, framework_body, 120s), "framework");
        if (!f || !w) return 1;
        floor_series.add(*f);
        framework_series.add(*w);
    }
    double floor_p50 = floor_series.percentile(0.50), floor_p99 = floor_series.percentile(0.99);
    double fw_p50 = framework_series.percentile(0.50), fw_p99 = framework_series.percentile(0.99);
    std::printf("invoke round trip, %d rounds of %d calls each, alternating\n", rounds, calls);
    std::printf("%-28s %10s %10s %12s\n", "", "p50 (us)", "p99 (us)", "calls/s");
    std::printf("%-28s %10.1f %10.1f %12.0f\n", "WebKitGTK reply (floor)", floor_p50, floor_p99,
                floor_series.per_second());
    std::printf("%-28s %10.1f %10.1f %12.0f\n", "framework core.invoke", fw_p50, fw_p99,
                framework_series.per_second());
    std::printf("p50 ratio: %.2f (goal: at most 1.50)\n", fw_p50 / floor_p50);

    // The load-changed handler holds the address of the local floor, so the window goes before
    // that variable does.
    run_on_main([&] { gtk_widget_destroy(floor.window); });
    close_window(*window);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    int calls = argc > 1 ? std::atoi(argv[1]) : 2000;
    // The final 0 keeps a value already set in the environment.
    setenv("VELKO_TEST_SUPPORT", VELKO_BENCH_SUPPORT, 0);
    setenv("VELKO_LOOPBACK_DIR", VELKO_BENCH_LOOPBACK, 0);
    // A page is cross-origin isolated only with both headers; to_batch warns when the page reports
    // that it is not.
    auto server = HttpsServer::start(VELKO_BENCH_PAGES, {"Cross-Origin-Opener-Policy: same-origin",
                                                         "Cross-Origin-Embedder-Policy: require-corp"});
    if (!server) {
        std::fprintf(stderr, "%s\n", server.error().c_str());
        return 1;
    }
    fw::AppContext ctx;
    ctx.config.identifier = "io.velko.framework-bench";
    ctx.package.name = "velko-bench";
    ctx.global_page_api_scripts = {fw::global_page_api_script()};
    // The page comes from an https origin, so the grant names that origin with the server's port,
    // and the label of the window bench opens.
    ctx.capabilities.allowed["echo"].push_back(
        fw::CommandGrant{fw::UrlPattern::compile("https://localhost:" + std::to_string(server->port)).value(),
                         {"main"},
                         {},
                         std::nullopt});
    fw::Builder builder;
    // Echoes the arguments, so {i: 1} comes back as the result; false leaves any other command
    // unhandled.
    builder.invoke_handler([](fw::Invocation inv) {
        if (inv.command() != "echo") return false;
        inv.resolve(inv.args());
        return true;
    });
    int port = server->port;
    // Port and call count are copied into the closure, while the server stays alive in this scope
    // until the application has finished.
    return run_in_app(std::move(builder), std::move(ctx), [port, calls] { return bench(port, calls); });
}
