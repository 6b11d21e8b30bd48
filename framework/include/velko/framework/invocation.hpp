// One page call of a command, as the page command handler receives it.
//
// Threads: an Invocation is move-only and has one owner at a time; it may be moved into a task and
// answered from any thread. Every call is answered exactly once: the first reply counts and later ones
// are ignored; an Invocation destroyed unanswered rejects its call (text::command_dropped), and one
// the handler returned false for is rejected as unknown (text::command_not_found).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "velko/framework/handles.hpp"
#include "velko/framework/texts.hpp"
#include "velko/platform/result.hpp"

namespace velko::framework {

namespace detail {
struct CallState;
}

// A call's body: a JSON value (the arguments object, normally), or raw bytes.
struct InvokeBody {
    nlohmann::json json = nlohmann::json::object();
    std::optional<std::vector<std::uint8_t>> raw; // set for a raw body; `json` is then null
};

class Invocation {
public:
    Invocation(Invocation&&) noexcept;
    Invocation& operator=(Invocation&&) noexcept;
    Invocation(const Invocation&) = delete;
    Invocation& operator=(const Invocation&) = delete;
    ~Invocation();

    // The command key as the page sent it ("tts_speak", "plugin:app|name").
    const std::string& command() const;
    const InvokeBody& body() const;
    bool is_raw() const { return body().raw.has_value(); }
    // The arguments object; null for a raw body.
    const nlohmann::json& args() const { return body().json; }

    // The calling window and its web view (same label).
    const Window& window() const;
    WebView webview() const { return window().webview(); }
    const std::string& window_label() const { return window().label(); }
    const std::string& webview_label() const { return window().label(); }
    // The URL of the document that made the call, as the capability check judged it.
    const std::string& origin_url() const;

    AppHandle app() const;
    // A managed state, or the rejection text for an unmanaged type.
    template <class T> Result<std::shared_ptr<T>> state() const {
        auto value = app().template state<T>();
        if (!value) return fail("state not managed for the command `" + command() + "`");
        return value;
    }

    // Argument readers. Each looks the key up in the arguments object; on failure the error is the
    // framework's rejection text (text::invalid_args), ready to be the reply.
    // - missing key, null or not a string: rejected.
    Result<std::string> required_string(std::string_view key) const;
    // - the same, as a view of the text in the call's arguments, valid while this invocation lives:
    //   for a large text that is only read.
    Result<std::string_view> required_string_view(std::string_view key) const;
    // - missing key or null: none; not a string: rejected.
    Result<std::optional<std::string>> optional_string(std::string_view key) const;
    // - missing key or null: none; any JSON number, as a 32-bit float (beyond its range, the largest
    //   float of that sign); another type: rejected.
    Result<std::optional<float>> optional_f32(std::string_view key) const;
    // - missing key or null: none; any JSON number, as a 64-bit float; another type: rejected.
    Result<std::optional<double>> optional_f64(std::string_view key) const;
    // - missing key or null: none; a non-negative integer; a negative number, a fraction (12.5, and
    //   also 12.0 as the page wrote it) or another type: rejected.
    Result<std::optional<std::uint64_t>> optional_u64(std::string_view key) const;
    Result<std::optional<bool>> optional_bool(std::string_view key) const;
    // A raw body fails every reader, with its own reason.

    // Answers. The first one counts; each gives false when the call was already answered.
    bool resolve(nlohmann::json value);
    bool reject(std::string text);
    bool reply(Result<nlohmann::json> outcome);
    bool answered() const;

private:
    friend struct detail::AppCore;
    explicit Invocation(std::shared_ptr<detail::CallState> state);
    std::shared_ptr<detail::CallState> m_state;
};

} // namespace velko::framework
