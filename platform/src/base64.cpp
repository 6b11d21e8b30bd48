#include "velko/platform/base64.hpp"

#include <array>

namespace velko::platform {

namespace {

constexpr std::int8_t skip = -1;
constexpr std::int8_t bad = -2;

using SymbolTable = std::array<std::int8_t, 256>;

constexpr SymbolTable symbol_table(Base64Mode mode) {
    SymbolTable table{};
    for (auto& entry : table)
        entry = bad;
    for (int i = 0; i < 26; ++i) {
        table['A' + i] = static_cast<std::int8_t>(i);
        table['a' + i] = static_cast<std::int8_t>(26 + i);
    }
    for (int i = 0; i < 10; ++i)
        table['0' + i] = static_cast<std::int8_t>(52 + i);
    table['+'] = 62;
    table['/'] = 63;
    if (mode == Base64Mode::lenient) {
        for (unsigned char c : {' ', '\t', '\n', '\r'})
            table[c] = skip;
    }
    return table;
}

constexpr SymbolTable strict_symbols = symbol_table(Base64Mode::strict);
constexpr SymbolTable lenient_symbols = symbol_table(Base64Mode::lenient);

constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Writes the bytes from `write` on, which has room for text.size() / 4 * 3 + 3 of them; the end of
// what was written, or null for a refused byte.
unsigned char* decode_into(std::string_view text, const SymbolTable& values, unsigned char* write) {
    const auto* read = reinterpret_cast<const unsigned char*>(text.data());
    const auto* end = read + text.size();
    std::uint32_t bits = 0;
    int held = 0;
    while (read < end) {
        // Whole groups of four symbols, the bulk of any long text, three bytes at a time. Any group
        // with a blank, a "=" or a bad byte in it falls through to the symbol-by-symbol rule below.
        if (held == 0) {
            while (end - read >= 4) {
                std::int8_t a = values[read[0]], b = values[read[1]], c = values[read[2]],
                            d = values[read[3]];
                if ((a | b | c | d) < 0) break;
                std::uint32_t group = static_cast<std::uint32_t>(a) << 18 |
                                      static_cast<std::uint32_t>(b) << 12 |
                                      static_cast<std::uint32_t>(c) << 6 | static_cast<std::uint32_t>(d);
                write[0] = static_cast<unsigned char>(group >> 16);
                write[1] = static_cast<unsigned char>(group >> 8);
                write[2] = static_cast<unsigned char>(group);
                write += 3;
                read += 4;
            }
            if (read == end) break;
        }
        unsigned char symbol = *read++;
        if (symbol == '=') break;
        std::int8_t value = values[symbol];
        if (value == skip) continue;
        if (value == bad) return nullptr;
        bits = (bits << 6) | static_cast<std::uint32_t>(value);
        held += 6;
        if (held >= 8) {
            held -= 8;
            *write++ = static_cast<unsigned char>((bits >> held) & 0xFF);
        }
    }
    return write;
}

template <class Bytes> bool decode_appending(std::string_view text, Base64Mode mode, Bytes& out) {
    const std::size_t kept = out.size();
    out.resize(kept + text.size() / 4 * 3 + 3);
    auto* start = reinterpret_cast<unsigned char*>(out.data());
    unsigned char* end =
        decode_into(text, mode == Base64Mode::lenient ? lenient_symbols : strict_symbols, start + kept);
    out.resize(end ? static_cast<std::size_t>(end - start) : kept);
    return end != nullptr;
}

} // namespace

bool decode_base64(std::string_view text, Base64Mode mode, std::string& out) {
    return decode_appending(text, mode, out);
}

bool decode_base64(std::string_view text, Base64Mode mode, std::vector<std::uint8_t>& out) {
    return decode_appending(text, mode, out);
}

std::string encode_base64(std::span<const std::uint8_t> bytes) {
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::uint32_t bits = 0;
    int held = 0;
    for (std::uint8_t byte : bytes) {
        bits = (bits << 8) | byte;
        held += 8;
        while (held >= 6) {
            held -= 6;
            out.push_back(alphabet[(bits >> held) & 0x3F]);
        }
    }
    if (held > 0) out.push_back(alphabet[(bits << (6 - held)) & 0x3F]);
    while (out.size() % 4)
        out.push_back('=');
    return out;
}

std::string encode_base64(std::string_view bytes) {
    return encode_base64({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
}

} // namespace velko::platform
