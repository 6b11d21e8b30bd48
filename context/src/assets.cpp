/*
 * Holds the embedded front end and the icon as static data, so the spans handed out stay valid for
 * the whole run. Decompression streams through a small stack buffer into a growing string and
 * accepts only input that is exactly one complete Brotli stream.
 */
#include "velko/context/assets.hpp"

#include <array>
#include <brotli/decode.h>
#include <memory>

#include "velko/context/embedded_index_html.hpp"

namespace velko::context {

namespace {

constexpr std::array<EmbeddedFile, 1> k_files{{
    {"/index.html", index_html_br},
}};

// 16 x 16 pixels of 4 bytes each make the 1024.
constexpr std::uint8_t k_default_icon[1024] = {
#include "default_icon_rgba.inc"
};

// Lets unique_ptr free the decoder on every return path.
struct DecoderDeleter {
    void operator()(BrotliDecoderState* state) const { BrotliDecoderDestroyInstance(state); }
};

} // namespace

std::span<const EmbeddedFile> embedded_files() { return k_files; }

std::optional<std::string> brotli_decompress(std::string_view compressed) {
    std::unique_ptr<BrotliDecoderState, DecoderDeleter> decoder(
        BrotliDecoderCreateInstance(nullptr, nullptr, nullptr));
    if (!decoder) return std::nullopt;
    std::string out;
    // The decoder advances this pointer and lowers available_in itself, so each pass resumes where
    // the last one stopped.
    auto next_in = reinterpret_cast<const std::uint8_t*>(compressed.data());
    std::size_t available_in = compressed.size();
    std::array<std::uint8_t, 4096> chunk;
    while (true) {
        std::uint8_t* next_out = chunk.data();
        std::size_t available_out = chunk.size();
        BrotliDecoderResult result = BrotliDecoderDecompressStream(decoder.get(), &available_in, &next_in,
                                                                   &available_out, &next_out, nullptr);
        // Appended before the result is examined, because the final pass can deliver bytes too:
        // with 96 of 4096 left free, 4000 are kept.
        out.append(reinterpret_cast<const char*>(chunk.data()), chunk.size() - available_out);
        if (result == BROTLI_DECODER_RESULT_SUCCESS) {
            // Bytes after the end of the stream mean the entry is not what the build wrote.
            if (available_in != 0) return std::nullopt;
            return out;
        }
        if (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) continue;
        // An error, or input that ends before the stream does.
        return std::nullopt;
    }
}

std::span<const std::uint8_t, 1024> default_icon_rgba() {
    return std::span<const std::uint8_t, 1024>(k_default_icon);
}

} // namespace velko::context
