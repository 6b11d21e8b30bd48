// The channel's JSON reader judged against nlohmann::json::parse, for one input: the unit test's
// table and the fuzz target share this oracle.
//
// The reader must give exactly what the library gives (the same types, the same numbers bit for bit,
// the same member values) or fail where it fails, but for its two documented differences: a lone
// surrogate escape reads as U+FFFD, so the library is asked about the text with each one written as
// "\ufffd"; and nesting beyond the limit is refused, which is right only when the value really nests
// that deep.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "json_reader.hpp"

namespace velko::framework::testing {

// Types and values the same, doubles bit for bit (so 0.0 and -0.0 differ), members in the same
// order; the library's own == calls 1, 1u and 1.0 equal.
inline bool identical(const nlohmann::json& a, const nlohmann::json& b) {
    using T = nlohmann::json::value_t;
    if (a.type() != b.type()) return false;
    switch (a.type()) {
    case T::null:
        return true;
    case T::boolean:
        return a.get<bool>() == b.get<bool>();
    case T::number_integer:
        return a.get<std::int64_t>() == b.get<std::int64_t>();
    case T::number_unsigned:
        return a.get<std::uint64_t>() == b.get<std::uint64_t>();
    case T::number_float: {
        double x = a.get<double>(), y = b.get<double>();
        return std::memcmp(&x, &y, sizeof x) == 0;
    }
    case T::string:
        return a.get_ref<const std::string&>() == b.get_ref<const std::string&>();
    case T::array: {
        if (a.size() != b.size()) return false;
        for (std::size_t i = 0; i < a.size(); ++i)
            if (!identical(a[i], b[i])) return false;
        return true;
    }
    case T::object: {
        if (a.size() != b.size()) return false;
        for (auto x = a.begin(), y = b.begin(); x != a.end(); ++x, ++y)
            if (x.key() != y.key() || !identical(x.value(), y.value())) return false;
        return true;
    }
    default:
        return false;
    }
}

// How deep arrays and objects nest in `value`; without recursion, for a value the library read from
// a text of any depth.
inline std::size_t nesting(const nlohmann::json& value) {
    std::size_t deepest = 0;
    std::vector<std::pair<const nlohmann::json*, std::size_t>> todo{{&value, 0}};
    while (!todo.empty()) {
        auto [item, depth] = todo.back();
        todo.pop_back();
        if (!item->is_structured()) continue;
        deepest = std::max(deepest, depth + 1);
        for (const auto& child : *item)
            todo.emplace_back(&child, depth + 1);
    }
    return deepest;
}

// `text` with every lone surrogate escape inside a string written as \ufffd. Strings are found by
// their quotes alone, which is exact for any text that is JSON but for its lone surrogates.
inline std::string with_lone_surrogates_replaced(std::string_view text) {
    auto unit_at = [&](std::size_t at) -> long {
        if (at + 6 > text.size() || text[at] != '\\' || text[at + 1] != 'u') return -1;
        long unit = 0;
        for (std::size_t i = at + 2; i < at + 6; ++i) {
            char c = text[i];
            int digit = c >= '0' && c <= '9'   ? c - '0'
                        : c >= 'a' && c <= 'f' ? c - 'a' + 10
                        : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                               : -1;
            if (digit < 0) return -1;
            unit = unit * 16 + digit;
        }
        return unit;
    };
    std::string out;
    bool in_string = false;
    for (std::size_t i = 0; i < text.size();) {
        char c = text[i];
        if (!in_string || (c != '\\' && c != '"')) {
            in_string = in_string || c == '"';
            out += c;
            ++i;
            continue;
        }
        if (c == '"') {
            in_string = false;
            out += c;
            ++i;
            continue;
        }
        long unit = unit_at(i);
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            long low = unit_at(i + 6);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                out.append(text.substr(i, 12));
                i += 12;
            } else {
                out += "\\ufffd";
                i += 6;
            }
        } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
            out += "\\ufffd";
            i += 6;
        } else {
            // Any other escape, whole or broken: its backslash and the character after it.
            out.append(text.substr(i, 2));
            i += 2;
        }
    }
    return out;
}

inline std::string show(const nlohmann::json& value) {
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// Empty when the reader and the library agree on `input`, else what differs.
inline std::string json_reader_disagreement(std::string_view input,
                                            std::size_t max_depth = detail::json_max_depth) {
    auto ours = detail::read_json(input, max_depth);
    if (!ours && ours.error().kind == detail::JsonReadError::Kind::TooDeep) {
        auto theirs = nlohmann::json::parse(input.begin(), input.end(), nullptr, false);
        if (!theirs.is_discarded() && nesting(theirs) <= max_depth)
            return "refused as too deep a value that nests " + std::to_string(nesting(theirs)) + " deep";
        return {};
    }
    std::string asked = with_lone_surrogates_replaced(input);
    auto theirs = nlohmann::json::parse(asked, nullptr, false);
    if (theirs.is_discarded() && ours) return "read what the library refuses: " + show(*ours);
    if (!theirs.is_discarded() && !ours)
        return "refused (" + ours.error().message + ") what the library reads: " + show(theirs);
    if (ours && !identical(*ours, theirs)) return "read " + show(*ours) + ", the library " + show(theirs);
    return {};
}

} // namespace velko::framework::testing
