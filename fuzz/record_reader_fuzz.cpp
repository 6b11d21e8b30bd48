// libFuzzer target for the shared record's reader: on any bytes it must agree with the reading rules
// as written out below, over nlohmann's document parser (whose parse callback sees a repeated key) and
// character rules of its own. A disagreement prints both answers and aborts.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "velko/signin/record.hpp"

namespace {

using json = nlohmann::json;

struct Fields {
    std::string user_id;
    std::string refresh_token;
    std::int64_t updated_at = 0;
    bool operator==(const Fields&) const = default;
};

bool only_bytes_of(std::string_view text, std::string_view extra) {
    for (char c : text) {
        bool alnum = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
        if (!alnum && extra.find(c) == std::string_view::npos) return false;
    }
    return true;
}

std::optional<std::int64_t> integer_of(const json& value, std::int64_t low, std::int64_t high) {
    if (value.is_number_unsigned()) {
        auto n = value.get<std::uint64_t>();
        if (n > static_cast<std::uint64_t>(high)) return std::nullopt;
        return static_cast<std::int64_t>(n);
    }
    if (value.is_number_integer()) {
        auto n = value.get<std::int64_t>();
        if (n < low || n > high) return std::nullopt;
        return n;
    }
    return std::nullopt;
}

std::optional<Fields> fields_of(const json* v, const json* user_id, const json* refresh_token,
                                const json* updated_at) {
    if (v == nullptr || user_id == nullptr || refresh_token == nullptr) return std::nullopt;
    if (integer_of(*v, 0, 255) != 1) return std::nullopt;
    if (!user_id->is_string() || !refresh_token->is_string()) return std::nullopt;
    Fields fields{user_id->get<std::string>(), refresh_token->get<std::string>(), 0};
    if (updated_at != nullptr) {
        auto time = integer_of(*updated_at, std::numeric_limits<std::int64_t>::min(),
                               std::numeric_limits<std::int64_t>::max());
        if (!time) return std::nullopt;
        fields.updated_at = *time;
    }
    if (fields.user_id.empty() || fields.user_id.size() > 64 || !only_bytes_of(fields.user_id, "_-"))
        return std::nullopt;
    if (fields.refresh_token.size() < 16 || fields.refresh_token.size() > 4096 ||
        !only_bytes_of(fields.refresh_token, "+-./=_~"))
        return std::nullopt;
    return fields;
}

// The reading rules.
std::optional<Fields> reference(std::string_view text) {
    // A NUL byte can stand nowhere in a JSON text (not even raw inside a string), and a byte-order
    // mark is not white space.
    if (text.find('\0') != std::string_view::npos || text.starts_with("\xEF\xBB\xBF")) return std::nullopt;
    std::multiset<std::string> top_keys;
    auto note_keys = [&](int depth, json::parse_event_t event, json& parsed) {
        if (event == json::parse_event_t::key && depth == 1) top_keys.insert(parsed.get<std::string>());
        return true;
    };
    json value = json::parse(text.begin(), text.end(), note_keys, false);
    if (value.is_discarded()) return std::nullopt;
    if (value.is_object()) {
        // Another key may come twice (the document keeps its last value; nobody reads it).
        for (const char* key : {"v", "user_id", "refresh_token", "updated_at"})
            if (top_keys.count(key) > 1) return std::nullopt;
        auto member = [&](const char* key) -> const json* {
            auto found = value.find(key);
            return found == value.end() ? nullptr : &*found;
        };
        return fields_of(member("v"), member("user_id"), member("refresh_token"), member("updated_at"));
    }
    if (value.is_array() && (value.size() == 3 || value.size() == 4))
        return fields_of(&value[0], &value[1], &value[2], value.size() == 4 ? &value[3] : nullptr);
    return std::nullopt;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    auto expected = reference(input);
    auto record = velko::signin::SharedRecord::parse(input);
    std::optional<Fields> got;
    if (record) got = Fields{record->user_id(), record->refresh_token(), record->updated_at()};
    if (got != expected) {
        std::fprintf(stderr, "reader: %s, reading rules: %s\n", got ? "a record" : "no record",
                     expected ? "a record" : "no record");
        std::abort();
    }
    return 0;
}
