// Replies in the forms the loopback vendor mock takes, and the requests it received for one path.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "vendor_mock.hpp"

inline nlohmann::json json_reply(int status, nlohmann::json body = nlohmann::json::object()) {
    return {{"status", status}, {"json", std::move(body)}};
}
inline nlohmann::json text_reply(int status, std::string body) {
    return {{"status", status}, {"body", std::move(body)}};
}
// "close": the connection ends without an answer.
inline nlohmann::json mode_reply(std::string mode) { return {{"mode", std::move(mode)}}; }

inline std::vector<velko::test::ReceivedRequest> requests_to(velko::test::VendorMock& mock,
                                                             std::string_view path) {
    std::vector<velko::test::ReceivedRequest> found;
    for (auto& request : mock.requests())
        if (request.path == path) found.push_back(std::move(request));
    return found;
}
