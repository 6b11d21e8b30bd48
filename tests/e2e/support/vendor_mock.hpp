// The loopback mock of the vendor origin for end-to-end tests: demo/vendor_server.py started with its
// control endpoints on, scripted and inspected from the test.
//
// It listens on a free port of its own, which a test reaches through its own HTTP client settings.
// Code that reaches the vendor origin through the build's settings needs the mock on the build's
// vendor port: only one test at a time may run such a mock (ctest resource lock "vendor_port").
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace velko::test {

struct ReceivedRequest {
    std::string method;
    std::string path;
    std::string query;
    std::vector<std::pair<std::string, std::string>> headers; // as received, in order
    std::string body;

    // The first header of that name, compared without regard to case.
    std::optional<std::string> header(std::string_view name) const;
};

class VendorMock {
public:
    // Starts the server with the build's loopback certificate on the port given (0: a free one) and
    // waits until it listens. Throws std::runtime_error when it does not come up.
    explicit VendorMock(int port = 0);
    // The same with another certificate and key.
    VendorMock(std::string cert, std::string key, int port = 0);
    VendorMock(const VendorMock&) = delete;
    VendorMock& operator=(const VendorMock&) = delete;
    ~VendorMock();

    // Queues one reply for the next request to the path (see demo/vendor_server.py for the forms):
    // {"status": 403, "json": {...}}, {"status": 200, "body": "text"}, {"mode": "no-head"}, ...
    void reply(std::string_view path, const nlohmann::json& reply);
    std::vector<ReceivedRequest> requests();
    void reset();
    // Ends the server now; nothing listens on the port afterwards.
    void stop();

    // "https://localhost:" and the port it listens on.
    std::string origin() const;

    // The vendor port of the build's settings.
    static int build_port();

private:
    nlohmann::json control(const std::string& method, const std::string& path, const std::string& body = "");

    std::string m_cert;
    pid_t m_pid = -1;
    int m_port = 0;
};

} // namespace velko::test
