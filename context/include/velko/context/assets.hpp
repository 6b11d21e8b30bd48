// The embedded front end: the files of the placeholder folder, Brotli-compressed when the program
// was built, and the default window icon.
//
// Thread-safe: constant data and pure functions.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace velko::context {

struct EmbeddedFile {
    std::string_view key;        // the path inside the front-end folder: "/" and forward slashes
    std::string_view compressed; // the file's bytes as a Brotli stream
};

// Every embedded file, in key order.
std::span<const EmbeddedFile> embedded_files();

// The whole decoded content of a Brotli stream, or none when the stream is broken or truncated.
std::optional<std::string> brotli_decompress(std::string_view compressed);

// The 16 x 16 default window icon: straight RGBA, rows from the top, 1,024 bytes.
inline constexpr int default_icon_size = 16;
std::span<const std::uint8_t, 1024> default_icon_rgba();

} // namespace velko::context
