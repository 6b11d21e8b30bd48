/*
 * Runs a Python HTTPS server as a child process and steers it over the port it serves. The
 * constructor forks, then learns the port from the first line the child prints, so port 0 also
 * leads to a usable origin. Scripting replies, listing requests and resetting all go through
 * control(), a blocking HTTPS call checked against the certificate the server was started with, so
 * they need the child to be running. stop() ends and reaps the child; the destructor and a failed
 * start both rely on it.
 */
#include "vendor_mock.hpp"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <memory>
#include <poll.h>
#include <stdexcept>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <curl/curl.h>

namespace velko::test {

namespace {

// Changes ASCII letters alone and ignores the locale, which is enough for header names.
std::string lower(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return out;
}

// libcurl takes a return value other than the number of bytes offered as an error and aborts the
// transfer.
size_t append(char* data, size_t size, size_t count, void* out) {
    static_cast<std::string*>(out)->append(data, size * count);
    return size * count;
}

// Reads one line from the child's output, giving up after the timeout.
std::string read_line(int fd, int timeout_ms) {
    // Reading byte by byte takes nothing beyond the newline. The timeout applies to each wait and
    // not to the whole line; on a timeout or end of file the caller gets what has arrived, perhaps
    // an empty string.
    std::string line;
    for (;;) {
        pollfd wait{fd, POLLIN, 0};
        if (::poll(&wait, 1, timeout_ms) <= 0) return line;
        char c;
        if (::read(fd, &c, 1) != 1 || c == '\n') return line;
        line.push_back(c);
    }
}

} // namespace

std::optional<std::string> ReceivedRequest::header(std::string_view name) const {
    for (const auto& [key, value] : headers) {
        if (lower(key) == lower(name)) return value;
    }
    return std::nullopt;
}

int VendorMock::build_port() { return VELKO_TEST_LOOPBACK_PORT; }

VendorMock::VendorMock(int port) : VendorMock(VELKO_TEST_LOOPBACK_CERT, VELKO_TEST_LOOPBACK_KEY, port) {}

VendorMock::VendorMock(std::string cert, std::string key, int port) : m_cert(std::move(cert)) {
    int fds[2];
    if (::pipe(fds) != 0) throw std::runtime_error("pipe failed");
    // Built before the fork, because the child should not allocate: another thread may have held
    // the allocator's lock at that moment.
    std::string port_text = std::to_string(port);
    pid_t pid = ::fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    // The child's standard output becomes the pipe. execlp returns only on failure, and _exit then
    // leaves without running the test process's exit handlers.
    if (pid == 0) {
        // The server must not outlive a test that crashes.
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        ::dup2(fds[1], STDOUT_FILENO);
        ::close(fds[0]);
        ::close(fds[1]);
        ::execlp("python3", "python3", VELKO_TEST_VENDOR_SERVER, "--port", port_text.c_str(), "--cert",
                 m_cert.c_str(), "--key", key.c_str(), "--control", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(fds[1]);
    // Set before the wait, so that stop() can end the child if it does not come up.
    m_pid = pid;
    // The parent's write end is closed by now, so a child that exits early gives end of file
    // instead of costing the full 10 seconds.
    std::string line = read_line(fds[0], 10000);
    ::close(fds[0]);
    // "vendor server listening on https://localhost:PORT": the port it was given, or the one it got.
    auto colon = line.rfind(':');
    // The last colon is the one before the port; the first belongs to "https:".
    if (line.find("listening") != std::string::npos && colon != std::string::npos)
        m_port = std::atoi(line.c_str() + colon + 1);
    if (m_port <= 0) {
        // A constructor that throws runs no destructor, so the child is ended here.
        stop();
        throw std::runtime_error("the vendor mock did not start on port " + port_text);
    }
}

std::string VendorMock::origin() const { return "https://localhost:" + std::to_string(m_port); }

VendorMock::~VendorMock() { stop(); }

void VendorMock::stop() {
    // Makes a second call harmless. kill() with -1 would signal every process the user may reach.
    if (m_pid <= 0) return;
    ::kill(m_pid, SIGTERM);
    int status = 0;
    // Reaps the child, so it is gone when stop() returns; a wait broken off by a signal is taken
    // up again.
    while (::waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {
    }
    m_pid = -1;
}

nlohmann::json VendorMock::control(const std::string& method, const std::string& path,
                                   const std::string& body) {
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> easy(curl_easy_init(), &curl_easy_cleanup);
    if (!easy) throw std::runtime_error("curl_easy_init failed");
    std::string url = origin() + path;
    std::string reply;
    curl_easy_setopt(easy.get(), CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy.get(), CURLOPT_CAINFO, m_cert.c_str());
    curl_easy_setopt(easy.get(), CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy.get(), CURLOPT_TIMEOUT_MS, 10000L);
    curl_easy_setopt(easy.get(), CURLOPT_WRITEFUNCTION, &append);
    curl_easy_setopt(easy.get(), CURLOPT_WRITEDATA, &reply);
    if (method == "POST") {
        curl_easy_setopt(easy.get(), CURLOPT_POSTFIELDS, body.c_str());
        // The explicit size also covers an empty body. libcurl does not copy the data, so body
        // must live until the transfer ends.
        curl_easy_setopt(easy.get(), CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
    }
    CURLcode result = curl_easy_perform(easy.get());
    long status = 0;
    curl_easy_getinfo(easy.get(), CURLINFO_RESPONSE_CODE, &status);
    if (result != CURLE_OK || status != 200)
        throw std::runtime_error("vendor mock control " + path + " failed: " + curl_easy_strerror(result));
    return nlohmann::json::parse(reply);
}

void VendorMock::reply(std::string_view path, const nlohmann::json& reply) {
    control("POST", "/__mock/script", nlohmann::json{{"path", path}, {"replies", {reply}}}.dump());
}

std::vector<ReceivedRequest> VendorMock::requests() {
    std::vector<ReceivedRequest> out;
    // Kept in a named variable, because the loop runs over a reference into it.
    const nlohmann::json listed = control("GET", "/__mock/requests");
    for (const auto& item : listed["requests"]) {
        ReceivedRequest request{item["method"], item["path"], item["query"], {}, item["body"]};
        for (const auto& header : item["headers"])
            request.headers.emplace_back(header[0], header[1]);
        out.push_back(std::move(request));
    }
    return out;
}

void VendorMock::reset() { control("POST", "/__mock/reset"); }

} // namespace velko::test
