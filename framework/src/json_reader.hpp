// The channel's JSON reader: the values nlohmann::json::parse gives, read in bulk.
//
// The library's own reader takes its input a character at a time through several layers, which
// dominates a page call that carries a megabyte of base64. This one finds the end of each run of
// plain string characters eight bytes at a time and copies the run at once.
//
// For every text it gives what nlohmann::json::parse(text, nullptr, false) gives, value for value and
// type for type: a non-negative integer is unsigned, a negative one signed, anything else (and an
// integer too large for its type) a double; a double too large for its type is an error; the last of
// duplicate keys wins; a UTF-8 byte order mark at the very start is skipped; a NUL byte where the
// next token would begin ends the text. It differs in two ways:
// - A lone surrogate escape ("\ud83d" without its low half after it, or a low half alone) reads as
//   U+FFFD, as the web platform's UTF-8 encoder writes it; the library refuses the whole text.
//   A page that cuts a string by UTF-16 code units can split an emoji, and its call must still go
//   through.
// - Arrays and objects nest at most `max_depth` deep, so that a hostile text cannot exhaust the
//   stack of the thread that reads it.
//
// Thread-safe: it holds no state between calls.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "velko/platform/result.hpp"

namespace velko::framework::detail {

// Deep enough for any value a page sends on purpose, shallow enough for a worker thread's stack.
inline constexpr std::size_t json_max_depth = 512;

struct JsonReadError {
    enum class Kind {
        Syntax,  // not a JSON text
        TooDeep, // nested deeper than allowed (the rest of the text was not read)
    };
    Kind kind = Kind::Syntax;
    std::size_t offset = 0; // of the byte where reading stopped
    std::string message;    // "JSON syntax error at byte 12: expected ':'"
};

Result<nlohmann::json, JsonReadError> read_json(std::string_view text,
                                                std::size_t max_depth = json_max_depth);

} // namespace velko::framework::detail
