// Installer hand-over: 64 MiB sent by the page in 1 MiB base64 chunks through the shell's real
// command channel, side by side with the floor of a bare WebKitGTK script-message handler that
// carries the same chunks into the same decode-and-append. Prints MiB/s of both and their ratio.
//
//   update_handover_bench <folder of page.html> [rounds]     (needs a display and the loopback build)
#include <webkit2/webkit2.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "velko/commands/dispatch.hpp"
#include "velko/commands/installer.hpp"
#include "velko/commands/update_slot.hpp"
#include "velko/framework/app.hpp"
#include "velko/framework/plugins.hpp"
#include "velko/platform/environment.hpp"
#include "velko/platform/url.hpp"
#include "velko/shell/start_url.hpp"
#include "webview_test.hpp"

namespace fw = velko::framework;
namespace commands = velko::commands;

namespace {

// Main thread only: the floor's own download, apart from the channel's.
commands::UpdateSlot floor_slot;
// Stays 1 until on_report has printed a complete result, so a run that ends early counts as
// failed.
int exit_code = 1;

// Replies with a number created in the context of the message being answered, then drops the local
// reference to it.
void reply_number(WebKitScriptMessageReply* reply, JSCValue* sent, double number) {
    JSCValue* answer = jsc_value_new_number(jsc_value_get_context(sent), number);
    webkit_script_message_reply_return_value(reply, answer);
    g_object_unref(answer);
}

// Opens the floor's download for the byte count the page sends. JavaScript numbers are doubles,
// which hold 64 MiB = 67,108,864 exactly. A failure rejects the page's promise with the error
// text; success replies 0.
gboolean on_floor_begin(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                        gpointer) {
    auto total = static_cast<std::uint64_t>(jsc_value_to_double(value));
    auto file =
        commands::begin_download(floor_slot, "handover-floor.deb", total, velko::platform::temp_dir());
    if (!file) {
        webkit_script_message_reply_return_error_message(reply, file.error().c_str());
        return TRUE;
    }
    reply_number(reply, value, 0);
    return TRUE;
}

// Hands one base64 chunk to receive_chunk and replies with the bytes received so far, so the
// page's promise settles only after the chunk has been processed.
gboolean on_floor_chunk(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                        gpointer) {
    g_autofree char* text = jsc_value_to_string(value);
    auto download = commands::receive_chunk(floor_slot, text ? text : "");
    if (!download) {
        webkit_script_message_reply_return_error_message(reply, download.error().c_str());
        // TRUE here too: the message has been answered, if only with an error.
        return TRUE;
    }
    reply_number(reply, value, static_cast<double>(download->received));
    return TRUE;
}

// Works on a copy, so the caller's values stay in round order. An even count gives the upper of
// the two middle values: index 2 for four values as for five. Needs at least one value.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Ends the run: prints the page's report, or the raw text when it is unusable, and asks the
// application to exit. The user data is the handle that main keeps in static storage.
void on_report(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer app_ptr) {
    auto* app = static_cast<fw::AppHandle*>(app_ptr);
    g_autofree char* text = jsc_value_to_string(webkit_javascript_result_get_js_value(result));
    // Parsing without exceptions turns malformed text into a discarded value, which the is_object
    // test below rejects.
    auto report = nlohmann::json::parse(text ? text : "null", nullptr, false);
    // The order matters: indexing by key is only valid on an object. A missing floor_ms becomes
    // null there, and null counts as empty.
    if (!report.is_object() || report.contains("error") || report["floor_ms"].empty()) {
        std::fprintf(stderr, "benchmark failed: %s\n", text ? text : "(nothing)");
    } else {
        auto floor_ms = report["floor_ms"].get<std::vector<double>>();
        auto channel_ms = report["channel_ms"].get<std::vector<double>>();
        std::printf("installer hand-over, 64 MiB in 1 MiB chunks (%d base64 characters each), %zu rounds\n",
                    report["chunk_chars"].get<int>(), floor_ms.size());
        // Pairs the two lists by index, so channel_ms needs an entry for every floor round.
        for (std::size_t i = 0; i < floor_ms.size(); ++i) {
            // 64 MiB over ms/1000 seconds is 64e3/ms. A floor of 800 ms gives 80 MiB/s, a channel
            // of 1000 ms gives 64 MiB/s, and the ratio of times is 1.250; above 1 the channel is
            // slower.
            std::printf("  round %zu: floor %7.1f MiB/s   channel %7.1f MiB/s   ratio %.3f\n", i + 1,
                        64e3 / floor_ms[i], 64e3 / channel_ms[i], channel_ms[i] / floor_ms[i]);
        }
        double floor_median = median(floor_ms), channel_median = median(channel_ms);
        std::printf(
            "median: floor %.1f MiB/s (%.0f ms), channel %.1f MiB/s (%.0f ms), channel/floor time %.3f "
            "(goal: at most 1.25)\n",
            64e3 / floor_median, floor_median, 64e3 / channel_median, channel_median,
            channel_median / floor_median);
        // Set before the exit call below, which passes it on.
        exit_code = 0;
    }
    (void)app->exit(exit_code);
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <folder of page.html> [rounds]\n", argv[0]);
        return 2;
    }
    // Kept as text, because it only travels to the page in the query string.
    std::string rounds = argc > 2 ? argv[2] : "5";
    auto panel = velko::platform::Url::parse(velko::shell::builtin_panel_url());
    auto server = velko::e2e::HttpsServer::start(argv[1]);
    if (!server) {
        std::fprintf(stderr, "%s\n", server.error().c_str());
        return 1;
    }
    // The own-page check wants the panel's host; its port is free.
    std::string page = "https://" + std::string(*panel->host()) + ":" + std::to_string(server->port) +
                       "/page.html?rounds=" + rounds;

    // mkdtemp overwrites the six X characters in place, so afterwards this string is the real
    // folder: TMPDIR points to it and the end of main removes it.
    std::string temp = (std::filesystem::temp_directory_path() / "velko-handover-XXXXXX").string();
    if (!::mkdtemp(temp.data())) return 1;
    ::setenv("TMPDIR", temp.c_str(), 1);

    fw::AppContext context;
    context.config.identifier = "io.velko.desktop.kestrel.bench";
    context.global_page_api_scripts.push_back(fw::global_page_api_script());
    // Scheme, host and port of the page, so the grants below cover this server and no other port.
    auto origin = fw::UrlPattern::compile(velko::platform::Url::parse(page)->origin());
    for (const char* command : {"velko_update_begin", "velko_update_chunk"}) {
        context.capabilities.allowed[command].push_back(fw::CommandGrant{*origin, {"main"}, {}, {}});
    }

    // Static, because on_report receives its address through the signal connection and the setup
    // lambda, whose own parameter is gone by then, has to fill it.
    static std::optional<fw::AppHandle> handle;
    fw::Builder builder;
    builder.invoke_handler(commands::dispatch_command)
        .setup([page](fw::AppHandle app) -> velko::Result<void> {
            handle = app;
            // The channel's own slot, separate from floor_slot so the two downloads do not mix,
            // and in place before a window exists whose page could call a command.
            app.manage(commands::UpdateSlot{});
            fw::WindowSettings settings;
            settings.label = "main";
            settings.page = fw::WebViewUrl::external(*velko::platform::Url::parse(page));
            settings.inner_size = fw::LogicalSize{640, 480};
            auto window = app.build_window(std::move(settings));
            if (!window) return velko::fail(window.error());
            // The page starts once loaded, and loading waits for the loop: the handlers are in place first.
            return window->webview().with_webview([](fw::PlatformWebView& view) {
                auto* content =
                    webkit_web_view_get_user_content_manager(static_cast<WebKitWebView*>(view.native()));
                // The part after the double colon must equal the name registered next. Connecting
                // first means no message can arrive without a handler.
                g_signal_connect(content, "script-message-with-reply-received::velko_floor_begin",
                                 G_CALLBACK(on_floor_begin), nullptr);
                webkit_user_content_manager_register_script_message_handler_with_reply(
                    content, "velko_floor_begin", nullptr);
                g_signal_connect(content, "script-message-with-reply-received::velko_floor",
                                 G_CALLBACK(on_floor_chunk), nullptr);
                webkit_user_content_manager_register_script_message_handler_with_reply(content, "velko_floor",
                                                                                       nullptr);
                // The report expects no reply, so it uses the plain signal, whose handler takes a
                // WebKitJavascriptResult instead of a JSCValue.
                g_signal_connect(content, "script-message-received::velko_bench_report",
                                 G_CALLBACK(on_report), &*handle);
                webkit_user_content_manager_register_script_message_handler(content, "velko_bench_report");
            });
        });
    auto app = std::move(builder).build(std::move(context));
    if (!app) {
        std::fprintf(stderr, "%s\n", app.error().c_str());
        return 1;
    }
    int code = std::move(*app).run_until_exit();
    std::filesystem::remove_all(temp);
    // A non-zero code from the loop wins; otherwise exit_code decides.
    return code == 0 ? exit_code : code;
}
