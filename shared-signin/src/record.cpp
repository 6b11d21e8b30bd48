#include "velko/signin/record.hpp"

#include <array>
#include <limits>

#include <nlohmann/json.hpp>

namespace velko::signin {

namespace {

bool is_ascii_alnum(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

enum class Field { V, UserId, RefreshToken, UpdatedAt, Other };

// Reads the record straight from the parser's events, so that a repeated key is seen (a parsed JSON
// object would silently keep the last value) and the record is built without an intermediate tree.
class RecordReader {
public:
    using json = nlohmann::json;
    using number_integer_t = json::number_integer_t;
    using number_unsigned_t = json::number_unsigned_t;
    using number_float_t = json::number_float_t;
    using string_t = json::string_t;
    using binary_t = json::binary_t;

    struct Fields {
        std::uint64_t v = 0;
        std::string user_id;
        std::string refresh_token;
        std::int64_t updated_at = 0; // absent reads as 0
    };

    // The fields once the parser has accepted the whole text; nothing when a required one is missing.
    std::optional<Fields> take() {
        bool complete = m_form == Form::Object ? (m_seen[0] && m_seen[1] && m_seen[2]) : m_elements >= 3;
        if (!complete) return std::nullopt;
        return std::move(m_fields);
    }

    bool null() { return scalar(Kind::Other); }
    bool boolean(bool) { return scalar(Kind::Other); }
    bool number_integer(number_integer_t value) {
        m_integer = value;
        return scalar(Kind::Integer);
    }
    bool number_unsigned(number_unsigned_t value) {
        m_unsigned = value;
        return scalar(Kind::Unsigned);
    }
    bool number_float(number_float_t, const string_t&) { return scalar(Kind::Other); }
    bool string(string_t& value) {
        m_string = &value;
        return scalar(Kind::String);
    }
    bool binary(binary_t&) { return scalar(Kind::Other); }

    bool start_object(std::size_t) { return open(Form::Object); }
    bool start_array(std::size_t) { return open(Form::Array); }
    bool end_object() { return close(); }
    bool end_array() { return close(); }

    bool key(string_t& name) {
        if (m_depth != 1) return true;
        static constexpr std::array<std::pair<std::string_view, Field>, 4> k_keys{
            {{"v", Field::V},
             {"user_id", Field::UserId},
             {"refresh_token", Field::RefreshToken},
             {"updated_at", Field::UpdatedAt}}};
        m_field = Field::Other;
        for (const auto& [known, field] : k_keys) {
            if (name == known) m_field = field;
        }
        if (m_field == Field::Other) return true;
        auto& seen = m_seen[static_cast<std::size_t>(m_field)];
        if (seen) return false;
        seen = true;
        return true;
    }

    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

private:
    enum class Form { None, Object, Array };
    enum class Kind { Integer, Unsigned, String, Other };

    // Which field the value now arriving at the top level belongs to.
    Field current_field() {
        if (m_form == Form::Object) return m_field;
        if (m_elements >= 4) return Field::Other;
        return static_cast<Field>(m_elements);
    }

    bool open(Form form) {
        if (m_depth == 0) {
            m_form = form;
            m_depth = 1;
            return true;
        }
        // A nested value is only allowed as the value of a key the record does not know.
        if (m_depth == 1 && !(m_form == Form::Object && m_field == Field::Other)) return false;
        ++m_depth;
        return true;
    }

    bool close() {
        --m_depth;
        return true;
    }

    bool scalar(Kind kind) {
        if (m_depth == 0) return false; // a bare scalar is no record
        if (m_depth > 1) return true;   // inside a skipped value
        if (m_form == Form::Array && m_elements >= 4) return false;
        Field field = current_field();
        if (m_form == Form::Array) ++m_elements;
        switch (field) {
        case Field::V:
            if (kind == Kind::Unsigned && m_unsigned <= 255) return (m_fields.v = m_unsigned), true;
            if (kind == Kind::Integer && m_integer >= 0 && m_integer <= 255)
                return (m_fields.v = static_cast<std::uint64_t>(m_integer)), true;
            return false;
        case Field::UserId:
            if (kind != Kind::String) return false;
            m_fields.user_id = std::move(*m_string);
            return true;
        case Field::RefreshToken:
            if (kind != Kind::String) return false;
            m_fields.refresh_token = std::move(*m_string);
            return true;
        case Field::UpdatedAt:
            if (kind == Kind::Integer) return (m_fields.updated_at = m_integer), true;
            if (kind == Kind::Unsigned && m_unsigned <= std::numeric_limits<std::int64_t>::max())
                return (m_fields.updated_at = static_cast<std::int64_t>(m_unsigned)), true;
            return false;
        case Field::Other:
            return true;
        }
        return false;
    }

    Form m_form = Form::None;
    int m_depth = 0;
    Field m_field = Field::Other;
    std::array<bool, 4> m_seen{};
    std::size_t m_elements = 0;

    number_integer_t m_integer = 0;
    number_unsigned_t m_unsigned = 0;
    string_t* m_string = nullptr;

    Fields m_fields;
};

} // namespace

bool check_token_chars(std::string_view text) {
    for (unsigned char c : text) {
        bool allowed = is_ascii_alnum(c) || c == '+' || c == '-' || c == '.' || c == '/' || c == '=' ||
                       c == '_' || c == '~';
        if (!allowed) return true;
    }
    return false;
}

bool valid_user_id(std::string_view user_id) {
    if (user_id.empty() || user_id.size() > 64) return false;
    for (unsigned char c : user_id) {
        if (!is_ascii_alnum(c) && c != '_' && c != '-') return false;
    }
    return true;
}

bool valid_refresh_token(std::string_view refresh_token) {
    return refresh_token.size() >= 16 && refresh_token.size() <= 4096 && !check_token_chars(refresh_token);
}

std::int64_t millis_since_1970(std::chrono::system_clock::time_point at) {
    auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(at.time_since_epoch()).count();
    return millis < 0 ? 0 : millis;
}

std::int64_t now_millis() { return millis_since_1970(std::chrono::system_clock::now()); }

std::optional<SharedRecord> SharedRecord::create(std::string_view user_id, std::string_view refresh_token) {
    if (!valid_user_id(user_id) || !valid_refresh_token(refresh_token)) return std::nullopt;
    return SharedRecord(std::string(user_id), std::string(refresh_token), now_millis());
}

std::optional<SharedRecord> SharedRecord::parse(std::string_view text) {
    // The JSON reader would skip a byte-order mark; the other shells do not, so neither does this one.
    if (text.starts_with("\xEF\xBB\xBF")) return std::nullopt;
    // It would also stop at a NUL byte as at the end of its input, whatever follows. A NUL can stand
    // nowhere in a JSON text (not even inside a string), so one anywhere makes the text no record.
    if (text.find('\0') != std::string_view::npos) return std::nullopt;
    RecordReader reader;
    bool parsed = false;
    try {
        parsed = nlohmann::json::sax_parse(text, &reader, nlohmann::json::input_format_t::json, true);
    } catch (const nlohmann::json::exception&) {
        parsed = false;
    }
    if (!parsed) return std::nullopt;
    auto fields = reader.take();
    if (!fields || fields->v != 1 || !valid_user_id(fields->user_id) ||
        !valid_refresh_token(fields->refresh_token))
        return std::nullopt;
    return SharedRecord(std::move(fields->user_id), std::move(fields->refresh_token), fields->updated_at);
}

std::string SharedRecord::to_json() const {
    std::string text;
    text.reserve(53 + m_user_id.size() + m_refresh_token.size() + 20);
    text += R"({"v":)";
    text += std::to_string(m_v);
    text += R"(,"user_id":")";
    text += m_user_id;
    text += R"(","refresh_token":")";
    text += m_refresh_token;
    text += R"(","updated_at":)";
    text += std::to_string(m_updated_at);
    text += '}';
    return text;
}

} // namespace velko::signin
