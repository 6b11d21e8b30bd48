/*
 * Carries one page call from arrival to its single reply, and reads typed arguments out of its
 * JSON body. The answering methods and the destructor all go through CallState::answer, which lets
 * the first outcome through and hands it to the sink on the main thread. The argument readers
 * share one lookup, which separates a wrong body, a missing key and a JSON null, and they return
 * failures as text that names the command and the key.
 */
#include <algorithm>
#include <cmath>
#include <limits>

#include "core.hpp"

namespace velko::framework {

namespace detail {

// The flag is set and the sink taken under one lock, so of two threads answering at once exactly
// one gets true. The lock is released before the sink runs, so code called from the sink can take
// the mutex again.
bool CallState::answer(Result<nlohmann::json> outcome) {
    ReplySink deliver;
    {
        std::lock_guard lock(mutex);
        if (answered) return false;
        answered = true;
        deliver = std::move(sink);
        sink = nullptr;
    }
    // A call without a sink still counts as answered, though nothing is sent.
    if (!deliver) return true;
    std::string envelope = reply_envelope(outcome);
    if (core->on_main_thread()) {
        deliver(std::move(envelope));
        ++core->replies_sent;
        return true;
    }
    // The engine's reply object belongs to the main thread. When the loop has gone, so has the page.
    (void)core->post(
        Task([core = core, deliver = std::move(deliver), envelope = std::move(envelope)]() mutable {
            deliver(std::move(envelope));
            ++core->replies_sent;
        }));
    // True means this outcome was the one accepted, not that it was delivered: the result of the
    // post is ignored.
    return true;
}

} // namespace detail

namespace {

// The library's type_name says "number" for all three numeric kinds, so they are told apart here.
// Unsigned is tested before integer because is_number_integer is also true for unsigned values. A
// parsed 5 where text was wanted gives "invalid type: unsigned integer, expected a string".
std::string type_reason(const nlohmann::json& value, std::string_view expected) {
    std::string found = value.is_number_float()      ? "floating point number"
                        : value.is_number_unsigned() ? "unsigned integer"
                        : value.is_number_integer()  ? "integer"
                                                     : std::string(value.type_name());
    return "invalid type: " + found + ", expected " + std::string(expected);
}

} // namespace

Invocation::Invocation(std::shared_ptr<detail::CallState> state) : m_state(std::move(state)) {}
Invocation::Invocation(Invocation&& other) noexcept = default;

Invocation& Invocation::operator=(Invocation&& other) noexcept {
    if (this != &other) {
        // The old call moves into a local that is destroyed after m_state holds the new one, so an
        // unanswered old call is rejected by the usual destructor. Without the self-check,
        // assigning an object to itself would reject its own call and leave it empty.
        Invocation dropped(std::move(*this));
        m_state = std::move(other.m_state);
    }
    return *this;
}

Invocation::~Invocation() {
    if (!m_state) return;
    bool reject_now;
    {
        std::lock_guard lock(m_state->mutex);
        m_state->owner_alive = false;
        // Inside the handler the framework decides after it returns (not found, or dropped).
        reject_now = !m_state->answered && !m_state->in_dispatch;
    }
    // This runs after the lock above is released, since answer takes the same mutex. A moved-from
    // object has no state and returned earlier.
    if (reject_now) m_state->answer(fail(text::command_dropped(m_state->command)));
}

// These accessors and the answering methods below use m_state unchecked, so they need an
// Invocation that has not been moved from.
const std::string& Invocation::command() const { return m_state->command; }
const InvokeBody& Invocation::body() const { return m_state->body; }
const Window& Invocation::window() const { return m_state->window; }
const std::string& Invocation::origin_url() const { return m_state->origin_url; }
AppHandle Invocation::app() const { return m_state->core->make_handle(); }

bool Invocation::resolve(nlohmann::json value) { return m_state->answer(std::move(value)); }
bool Invocation::reject(std::string text) { return m_state->answer(fail(std::move(text))); }
bool Invocation::reply(Result<nlohmann::json> outcome) { return m_state->answer(std::move(outcome)); }

bool Invocation::answered() const {
    std::lock_guard lock(m_state->mutex);
    return m_state->answered;
}

namespace {

// The value under `key`: null when missing or null (with `missing` telling which), or the error text.
struct Lookup {
    const nlohmann::json* value = nullptr; // null: missing or JSON null
    bool missing = false;
};

// A raw body or arguments that are not an object are errors here; a missing key is not, so each
// reader decides what absence means. The pointer in the result refers into the invocation's own
// arguments.
Result<Lookup> look_up(const Invocation& inv, std::string_view key) {
    if (inv.is_raw())
        return fail(text::invalid_args(inv.command(), key, "a raw body where JSON arguments were expected"));
    const auto& args = inv.args();
    if (!args.is_object())
        return fail(text::invalid_args(inv.command(), key, type_reason(args, "an object of arguments")));
    auto it = args.find(key);
    if (it == args.end()) return Lookup{nullptr, true};
    if (it->is_null()) return Lookup{nullptr, false};
    return Lookup{&*it, false};
}

} // namespace

// The view borrows the argument's text and copies nothing; required_string makes the owning copy.
Result<std::string_view> Invocation::required_string_view(std::string_view key) const {
    auto found = look_up(*this, key);
    if (!found) return fail(found.error());
    if (found->missing)
        return fail(text::invalid_args(command(), key, "missing required key `" + std::string(key) + "`"));
    if (!found->value) return fail(text::invalid_args(command(), key, type_reason(nullptr, "a string")));
    if (!found->value->is_string())
        return fail(text::invalid_args(command(), key, type_reason(*found->value, "a string")));
    return std::string_view(found->value->get_ref<const std::string&>());
}

Result<std::string> Invocation::required_string(std::string_view key) const {
    auto text = required_string_view(key);
    if (!text) return fail(std::move(text.error()));
    return std::string(*text);
}

// A missing key and a JSON null both give an empty optional; a value of another type is an error.
Result<std::optional<std::string>> Invocation::optional_string(std::string_view key) const {
    auto found = look_up(*this, key);
    if (!found) return fail(found.error());
    if (!found->value) return std::optional<std::string>();
    if (!found->value->is_string())
        return fail(text::invalid_args(command(), key, type_reason(*found->value, "a string")));
    return std::optional<std::string>(found->value->get<std::string>());
}

Result<std::optional<double>> Invocation::optional_f64(std::string_view key) const {
    auto found = look_up(*this, key);
    if (!found) return fail(found.error());
    if (!found->value) return std::optional<double>();
    if (!found->value->is_number())
        return fail(text::invalid_args(command(), key, type_reason(*found->value, "a number")));
    return std::optional<double>(found->value->get<double>());
}

Result<std::optional<float>> Invocation::optional_f32(std::string_view key) const {
    auto value = optional_f64(key);
    if (!value) return fail(value.error());
    if (!*value) return std::optional<float>();
    // A double beyond a float's range has no float to convert to (undefined behaviour); it is
    // taken as the largest float of its sign. A NaN converts as it is.
    constexpr double largest = std::numeric_limits<float>::max();
    return std::optional<float>(
        static_cast<float>(std::isnan(**value) ? **value : std::clamp(**value, -largest, largest)));
}

Result<std::optional<std::uint64_t>> Invocation::optional_u64(std::string_view key) const {
    auto found = look_up(*this, key);
    if (!found) return fail(found.error());
    if (!found->value) return std::optional<std::uint64_t>();
    // Parsed JSON keeps 5 as unsigned, -1 as signed and 5.0 as floating point, so only the first
    // passes.
    if (!found->value->is_number_unsigned()) {
        return fail(text::invalid_args(command(), key, type_reason(*found->value, "a non-negative integer")));
    }
    return std::optional<std::uint64_t>(found->value->get<std::uint64_t>());
}

Result<std::optional<bool>> Invocation::optional_bool(std::string_view key) const {
    auto found = look_up(*this, key);
    if (!found) return fail(found.error());
    if (!found->value) return std::optional<bool>();
    if (!found->value->is_boolean())
        return fail(text::invalid_args(command(), key, type_reason(*found->value, "a boolean")));
    return std::optional<bool>(found->value->get<bool>());
}

} // namespace velko::framework
