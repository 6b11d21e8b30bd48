// The core plugins: application information, events, paths, and window and web-view queries.
// Each command answers its invocation on the main thread.
#include <array>
#include <filesystem>

#include "core.hpp"
#include "velko/build_settings.hpp"
#include "velko/framework/plugins.hpp"
#include "velko/platform/environment.hpp"

namespace velko::framework {

namespace {

// dispatch_core_command accepts only names in these tables. Each plugin's function tests for all
// but one of its commands and treats what is left as the last one, so a name added here also needs
// a branch there: without it a new app command would answer with the framework version.
constexpr std::array<std::string_view, 4> app_commands = {"name", "version", "identifier",
                                                          "framework_version"};
constexpr std::array<std::string_view, 4> event_commands = {"listen", "unlisten", "emit", "emit_to"};
constexpr std::array<std::string_view, 7> path_commands = {
    "resolve_directory", "join", "normalize", "dirname", "basename", "extname", "is_absolute"};
constexpr std::array<std::string_view, 2> webview_commands = {"get_all_webviews", "url"};
constexpr std::array<std::string_view, 11> window_commands = {
    "get_all_windows", "title",      "inner_size",   "scale_factor", "is_maximized", "is_fullscreen",
    "is_visible",      "is_focused", "is_decorated", "theme",        "current_label"};

const std::array<CorePlugin, 5> plugins = {{
    {"app", app_commands, app_commands},
    {"event", event_commands, event_commands},
    {"path", path_commands, path_commands},
    {"webview", webview_commands, webview_commands},
    {"window", window_commands, window_commands},
}};

std::string hyphenated(std::string_view command) {
    std::string out(command);
    for (char& c : out)
        if (c == '_') c = '-';
    return out;
}

} // namespace

std::span<const CorePlugin> core_plugins() { return plugins; }

// Builds the form that dispatch_core_command takes apart, such as "plugin:window|title".
std::string core_command_key(std::string_view plugin, std::string_view command) {
    return "plugin:" + std::string(plugin) + "|" + std::string(command);
}

// Permission names use hyphens where commands use underscores: "inner_size" gives
// "allow-inner-size".
std::string allow_permission_name(std::string_view command) { return "allow-" + hyphenated(command); }
std::string deny_permission_name(std::string_view command) { return "deny-" + hyphenated(command); }

} // namespace velko::framework

namespace velko::framework::detail {

namespace {

namespace fs = std::filesystem;

// Works byte by byte with explicit ASCII ranges, so the locale has no influence and any non-ASCII
// character is refused.
bool valid_event_name(std::string_view name) {
    if (name.empty()) return false;
    for (char c : name) {
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                  c == '/' || c == ':' || c == '_' || c == '.';
        if (!ok) return false;
    }
    return true;
}

Result<nlohmann::json> app_command(AppCore& core, std::string_view command) {
    const auto& ctx = core.context;
    if (command == "name") return ctx.config.product_name.value_or(ctx.package.name);
    if (command == "version") return ctx.package.version.to_string();
    if (command == "identifier") return ctx.config.identifier;
    return std::string(velko::build::version);
}

Result<nlohmann::json> event_command(AppCore& core, Invocation& inv, std::string_view command) {
    // Read first for every event command. It also refuses raw bodies and arguments that are not an
    // object, which the payload lookup further down relies on.
    auto name = inv.required_string("event");
    if (!name) return fail(name.error());
    if (!valid_event_name(*name))
        return fail(text::invalid_args(inv.command(), "event",
                                       "an event name holds only letters, digits and - / : _ ."));
    if (command == "listen" || command == "unlisten") {
        auto handler = inv.optional_u64("handler");
        if (!handler) return fail(handler.error());
        // A missing handler and a null one end up here alike.
        if (!*handler)
            return fail(text::invalid_args(inv.command(), "handler", "missing required key `handler`"));
        auto record = core.find_record(inv.window().label());
        if (!record) return fail(std::string(text::window_closed));
        // Indexing creates an empty list the first time an event name is seen.
        auto& ids = record->page_listeners[*name];
        // Removing the id before adding it keeps it from being listed twice: with ids 1, 2,
        // listening again with 1 gives 2, 1. Unlistening an id that is not there succeeds and
        // changes nothing.
        std::erase(ids, **handler);
        if (command == "listen") ids.push_back(**handler);
        return nlohmann::json(**handler);
    }
    // A missing payload is sent as JSON null, the same as an explicit null.
    nlohmann::json payload = inv.args().contains("payload") ? inv.args()["payload"] : nlohmann::json();
    if (command == "emit") {
        auto sent = inv.app().emit(*name, std::move(payload));
        if (!sent) return fail(sent.error());
        return nullptr;
    }
    auto target = inv.required_string("target");
    if (!target) return fail(target.error());
    auto sent = inv.app().emit_to(*target, *name, std::move(payload));
    if (!sent) return fail(sent.error());
    return nullptr;
}

// Maps a page's name for a folder to its path, without creating anything here. The app_ names add
// the application's identifier to the base folder, and the data and local_data names share one
// folder.
Result<fs::path> directory(AppCore& core, std::string_view name) {
    const auto& id = core.context.config.identifier;
    auto home = platform::env_var("HOME");
    if (name == "home") {
        if (!home || home->empty()) return fail("unknown home folder");
        return fs::path(*home);
    }
    if (name == "data" || name == "local_data") return platform::xdg_data_home();
    if (name == "cache") return platform::xdg_cache_home();
    if (name == "temp") return platform::temp_dir();
    if (name == "config" || name == "app_config") {
        fs::path base;
        // A relative or empty XDG_CONFIG_HOME is ignored, as the XDG rules ask, and .config under
        // the home folder is used. With neither usable the command fails rather than returning a
        // relative path.
        if (auto xdg = platform::env_var("XDG_CONFIG_HOME"); xdg && fs::path(*xdg).is_absolute())
            base = *xdg;
        else if (home && !home->empty())
            base = fs::path(*home) / ".config";
        else
            return fail("unknown configuration folder");
        return name == "config" ? base : base / id;
    }
    if (name == "app_data" || name == "app_local_data") return platform::xdg_data_home() / id;
    if (name == "app_cache") return platform::xdg_cache_home() / id;
    return fail("unknown directory `" + std::string(name) + "`");
}

// Apart from resolve_directory, these commands work on the text of the path alone, so the path
// need not exist and symbolic links are not followed.
Result<nlohmann::json> path_command(AppCore& core, Invocation& inv, std::string_view command) {
    if (command == "resolve_directory") {
        auto name = inv.required_string("directory");
        if (!name) return fail(name.error());
        auto dir = directory(core, *name);
        if (!dir) return fail(dir.error());
        return dir->string();
    }
    if (command == "join") {
        if (inv.is_raw() || !inv.args().is_object() || !inv.args().contains("paths") ||
            !inv.args()["paths"].is_array())
            return fail(text::invalid_args(inv.command(), "paths", "expected an array of strings"));
        fs::path out;
        for (const auto& part : inv.args()["paths"]) {
            if (!part.is_string())
                return fail(text::invalid_args(inv.command(), "paths", "expected an array of strings"));
            // An absolute part replaces everything before it: "/a", "b", "/c" joins to "/c". The
            // result is normalised at the end, so "a", "..", "b" gives "b", and an empty array
            // gives an empty string.
            out /= part.get<std::string>();
        }
        return out.lexically_normal().string();
    }
    auto path = inv.required_string("path");
    if (!path) return fail(path.error());
    fs::path p(*path);
    if (command == "normalize") return p.lexically_normal().string();
    // A trailing slash counts as an empty last name, so the parent of "/a/b/" is "/a/b" and its
    // basename is empty.
    if (command == "dirname") return p.parent_path().string();
    if (command == "basename") {
        std::string base = p.filename().string();
        auto ext = inv.optional_string("ext");
        if (!ext) return fail(ext.error());
        // The extension is matched as a plain suffix, dot included only if the caller gave it:
        // "report.txt" with ".txt" gives "report", with "txt" it gives "report.".
        if (*ext && base.ends_with(**ext)) base.resize(base.size() - (*ext)->size());
        return base;
    }
    if (command == "extname") {
        std::string ext = p.extension().string();
        // The library's extension starts with its dot, which is cut off: "a.tar.gz" gives "gz". A
        // name such as ".profile" has no extension and gives an empty string.
        return ext.empty() ? ext : ext.substr(1);
    }
    return p.is_absolute();
}

// The window a query is about: `label` when given, else the calling window.
Result<std::shared_ptr<WindowRecord>> target_window(AppCore& core, Invocation& inv) {
    auto label = inv.optional_string("label");
    if (!label) return fail(label.error());
    auto record = core.find_record(label->value_or(inv.window().label()));
    // A record can be found while its backend is already gone. Both are checked here, so callers
    // may dereference the backend without a test of their own.
    if (!record || !record->backend) return fail(std::string(text::window_closed));
    return record;
}

Result<nlohmann::json> window_command(AppCore& core, Invocation& inv, std::string_view command) {
    if (command == "get_all_windows") {
        nlohmann::json out = nlohmann::json::array();
        // Held while the window list is walked, so that it cannot change under the loop for others
        // who take this mutex.
        std::lock_guard lock(core.registry_mutex);
        for (const auto& record : core.windows)
            out.push_back(record->label);
        return out;
    }
    // Answered before the lookup, so it needs no backend and ignores a `label` argument.
    if (command == "current_label") return inv.window().label();
    auto record = target_window(core, inv);
    if (!record) return fail(record.error());
    // The reference is used only while `record` is in scope, which keeps the window's record
    // alive.
    BackendWindow& w = *(*record)->backend;
    if (command == "title") return w.title();
    if (command == "inner_size") {
        auto size = w.inner_size();
        return nlohmann::json{{"width", size.width}, {"height", size.height}};
    }
    if (command == "scale_factor") return w.scale_factor();
    if (command == "is_maximized") return w.is_maximized();
    if (command == "is_fullscreen") return w.is_fullscreen();
    if (command == "is_visible") return w.is_visible();
    if (command == "is_focused") return w.is_focused();
    if (command == "is_decorated") return w.is_decorated();
    return std::string("light"); // theme: the backends do not follow a dark preference
}

Result<nlohmann::json> webview_command(AppCore& core, Invocation& inv, std::string_view command) {
    if (command == "get_all_webviews") {
        nlohmann::json out = nlohmann::json::array();
        // Each window is listed as one web view that carries the window's own label, hence the
        // same text in both fields.
        std::lock_guard lock(core.registry_mutex);
        for (const auto& record : core.windows)
            out.push_back(nlohmann::json{{"label", record->label}, {"windowLabel", record->label}});
        return out;
    }
    auto record = target_window(core, inv);
    if (!record) return fail(record.error());
    auto url = (*record)->backend->url();
    if (!url) return fail(std::string(text::no_url));
    return *url;
}

} // namespace

// Takes the call over by value and answers it on every path before returning. The command must
// start with "plugin:", since that many characters are removed without a test. The views below
// point into the call's own command text, so `inv` is passed to the helpers by reference and stays
// here until the reply.
void dispatch_core_command(AppCore& core, Invocation inv) {
    std::string_view key = inv.command();
    key.remove_prefix(std::string_view("plugin:").size());
    // "plugin:path|join" has become "path|join", and the bar at 4 splits it into "path" and
    // "join". Without a bar the whole rest is taken as the plugin and the command is refused
    // below.
    auto bar = key.find('|');
    std::string_view plugin = key.substr(0, bar);
    std::string_view command = bar == std::string_view::npos ? std::string_view() : key.substr(bar + 1);
    const CorePlugin* found = nullptr;
    for (const auto& candidate : core_plugins())
        if (candidate.name == plugin) found = &candidate;
    bool known = found && bar != std::string_view::npos &&
                 std::find(found->commands.begin(), found->commands.end(), command) != found->commands.end();
    if (!known) {
        inv.reject(text::command_not_found(inv.command()));
        return;
    }
    Result<nlohmann::json> outcome = nullptr;
    // The name is known to be in the table by now, so the last branch can only mean webview. A
    // plugin added to the table needs its own branch here, or its commands would go to
    // webview_command.
    if (plugin == "app")
        outcome = app_command(core, command);
    else if (plugin == "event")
        outcome = event_command(core, inv, command);
    else if (plugin == "path")
        outcome = path_command(core, inv, command);
    else if (plugin == "window")
        outcome = window_command(core, inv, command);
    else
        outcome = webview_command(core, inv, command);
    inv.reply(std::move(outcome));
}

} // namespace velko::framework::detail
