// Reads one input per line, hex-encoded (so that any bytes can pass), parses each with Url::parse and
// prints one JSON object per line with the fields of the URL Standard's API, as Node's URL names them.
#include <cstdio>
#include <iostream>
#include <string>

#include "velko/platform/url.hpp"

namespace {

std::string json_string(std::string_view text) {
    std::string out = "\"";
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (byte < 0x20 || byte >= 0x7F) {
            // The parser's output is ASCII; anything else would be a fault the comparison must show.
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
            out += escaped;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

} // namespace

int main() {
    std::string line;
    while (std::getline(std::cin, line)) {
        std::string input;
        for (std::size_t i = 0; i + 1 < line.size(); i += 2) {
            input += static_cast<char>(hex_digit(line[i]) * 16 + hex_digit(line[i + 1]));
        }
        auto url = velko::platform::Url::parse(input);
        if (!url) {
            std::cout << "{\"ok\":false,\"error\":" << json_string(url.error()) << "}\n";
            continue;
        }
        const std::string port = url->port() ? std::to_string(*url->port()) : std::string();
        std::cout << "{\"ok\":true"
                  << ",\"href\":" << json_string(url->href())
                  << ",\"protocol\":" << json_string(std::string(url->scheme()) + ":")
                  << ",\"username\":" << json_string(url->username())
                  << ",\"password\":" << json_string(url->password())
                  << ",\"host\":" << json_string(url->host_and_port())
                  << ",\"hostname\":" << json_string(url->hostname()) << ",\"port\":" << json_string(port)
                  << ",\"pathname\":" << json_string(url->pathname())
                  << ",\"search\":" << json_string(url->search()) << ",\"hash\":" << json_string(url->hash())
                  << ",\"origin\":" << json_string(url->origin()) << "}\n";
    }
    return 0;
}
