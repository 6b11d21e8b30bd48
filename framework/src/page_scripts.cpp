// The page side of the command channel, and the texts that cross it.
//
// The framework's own script (scripts/ipc.js, embedded at build time with @HANDLER@, @KEY@ and @LONG@
// left for framework_document_script to fill in) runs at document start in the top-level document
// only, before any of the page's scripts; scripts/page_api.js then builds window.__VELKO_NATIVE__ on
// it. The own script captures, while they are still the engine's own, every function it needs to
// send a call (the message handler's postMessage, bound; JSON.stringify only for values that are not
// its own), and keeps the per-run key in a closure. It never hands an object holding the key to a
// function the page could have replaced: the envelope is written by string concatenation, since
// JSON.stringify would call a page-defined toJSON on it. A frame the script is not injected into
// (a cross-origin iframe) has no key, and its messages are refused.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "core.hpp"
#include "velko/framework/ipc_script.hpp"
#include "velko/framework/page_api_script.hpp"
#include "velko/framework/plugins.hpp"
#include "velko/platform/fatal.hpp"

namespace velko::framework::detail {

namespace {

// Writes a build's or a run's value into the page script in place of its one placeholder.
void fill(std::string& script, std::string_view placeholder, std::string_view value) {
    auto at = script.find(placeholder);
    if (at == std::string::npos) platform::fatal("the page script has no " + std::string(placeholder));
    script.replace(at, placeholder.size(), value);
}

} // namespace

std::string json_text(const nlohmann::json& value) {
    // Text that is not valid UTF-8 is replaced rather than thrown about.
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string framework_document_script(std::string_view key) {
    std::string out(ipc_script_template);
    fill(out, "@HANDLER@", message_handler_name);
    fill(out, "@KEY@", key);
    fill(out, "@LONG@", std::to_string(long_text_length));
    return out;
}

std::string event_delivery_script(std::string_view document_token, std::string_view name,
                                  const std::vector<std::uint64_t>& handler_ids,
                                  std::string_view payload_text) {
    std::string ids = json_text(nlohmann::json(handler_ids));
    return "window.__VELKO_IPC__&&window.__VELKO_IPC__.deliver(" + json_text(std::string(document_token)) +
           "," + json_text(std::string(name)) + "," + ids + "," + std::string(payload_text) + ");";
}

std::string reply_envelope(const Result<nlohmann::json>& outcome) {
    nlohmann::json envelope = nlohmann::json::object();
    if (outcome)
        envelope["ok"] = *outcome;
    else
        envelope["err"] = outcome.error();
    return json_text(envelope);
}

std::string random_key() {
    unsigned char bytes[16];
    int fd = ::open("/dev/urandom", O_RDONLY | O_CLOEXEC);
    if (fd < 0) platform::fatal("cannot open the kernel's random source");
    std::size_t got = 0;
    while (got < sizeof bytes) {
        ssize_t n = ::read(fd, bytes + got, sizeof bytes - got);
        if (n <= 0) platform::fatal("cannot read the kernel's random source");
        got += static_cast<std::size_t>(n);
    }
    ::close(fd);
    std::string out;
    char hex[3];
    for (unsigned char b : bytes) {
        std::snprintf(hex, sizeof hex, "%02x", b);
        out += hex;
    }
    return out;
}

} // namespace velko::framework::detail

namespace velko::framework {

std::string_view global_page_api_script() { return detail::page_api_script; }

} // namespace velko::framework
