// Standard base64 with padding, as a page's btoa gives it, for feeding the installer commands.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

inline std::string base64(std::string_view bytes) {
    static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    std::uint32_t bits = 0;
    int held = 0;
    for (unsigned char c : bytes) {
        bits = (bits << 8) | c;
        held += 8;
        while (held >= 6)
            out.push_back(alphabet[(bits >> (held -= 6)) & 0x3F]);
    }
    if (held > 0) out.push_back(alphabet[(bits << (6 - held)) & 0x3F]);
    while (out.size() % 4)
        out.push_back('=');
    return out;
}
