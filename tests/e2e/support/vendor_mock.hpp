// The loopback mock of the vendor origin for end-to-end tests: demo/vendor_server.py started on the
// build's vendor port with its control endpoints on, scripted and inspected from the test.
//
// The port is the one fixed when the build was configured, so only one test at a time may run a
// mock (ctest resource lock "vendor_port").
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
    // Starts the server with the build's loopback certificate and waits until it listens. Throws
    // std::runtime_error when it does not come up.
    VendorMock();
    // The same with another certificate and key.
    VendorMock(std::string cert, std::string key);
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

    static int port();

private:
    nlohmann::json control(const std::string& method, const std::string& path, const std::string& body = "");

    std::string m_cert;
    pid_t m_pid = -1;
};

} // namespace velko::test
