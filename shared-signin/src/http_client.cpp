#include "velko/signin/http.hpp"

#include <algorithm>
#include <mutex>

#include "velko/build_settings.hpp"
#include "velko/platform/clock.hpp"
#include "velko/platform/fatal.hpp"

#include "curl_api.hpp"

namespace velko::signin {

namespace {

using Clock = platform::MonotonicClock;
using namespace std::chrono_literals;

// Only once global_init has succeeded, which every client's creation checks.
const detail::CurlApi& curl() { return *detail::curl_api(); }

struct EasyCleanup {
    void operator()(CURL* easy) const { curl().easy_cleanup(easy); }
};
struct MultiCleanup {
    void operator()(CURLM* multi) const { curl().multi_cleanup(multi); }
};
struct SlistCleanup {
    void operator()(curl_slist* list) const { curl().slist_free_all(list); }
};
using EasyPtr = std::unique_ptr<CURL, EasyCleanup>;
using MultiPtr = std::unique_ptr<CURLM, MultiCleanup>;
using SlistPtr = std::unique_ptr<curl_slist, SlistCleanup>;

bool global_init() {
    static std::once_flag once;
    static bool ok = false;
    std::call_once(once, [] {
        ok = detail::curl_api() != nullptr && curl().global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    });
    return ok;
}

// The options every sign-in request carries. False when libcurl refuses one of them.
bool apply_settings(CURL* easy, const HttpClientSettings& settings) {
    bool ok = true;
    auto set = [&](CURLcode code) { ok = ok && code == CURLE_OK; };
    // Several threads make requests; libcurl must not use signals for its time-outs.
    set(curl().easy_setopt(easy, CURLOPT_NOSIGNAL, 1L));
    set(curl().easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L));
    set(curl().easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L));
    set(curl().easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L));
    if (!settings.trusted_cert.empty())
        set(curl().easy_setopt(easy, CURLOPT_CAINFO, settings.trusted_cert.c_str()));
    // A proxy's CONNECT reply is not the server's head.
    set(curl().easy_setopt(easy, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L));
    if (settings.user_agent) set(curl().easy_setopt(easy, CURLOPT_USERAGENT, settings.user_agent->c_str()));
    if (settings.connect_timeout)
        set(curl().easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS,
                               static_cast<long>(settings.connect_timeout->count())));
    return ok;
}

} // namespace

namespace detail {

// One request on its own easy handle, driven through a multi handle so that the wait for the reply's
// head and the wait for its body can each have a deadline of their own.
struct Transfer {
    // Declared so that the easy handle goes first and what it points to outlives it.
    std::string request_body;
    SlistPtr headers;
    MultiPtr multi;
    EasyPtr easy;
    std::string body;
    std::chrono::milliseconds body_timeout{0};
    int status = 0;         // of the last status line seen
    bool head_done = false; // the blank line after a final (non-1xx) head
    bool finished = false;
    CURLcode result = CURLE_OK;
    bool attached = false;

    ~Transfer() {
        if (attached) curl().multi_remove_handle(multi.get(), easy.get());
    }

    static size_t on_header(char* data, size_t size, size_t count, void* self) {
        auto* transfer = static_cast<Transfer*>(self);
        std::string_view line(data, size * count);
        if (line.starts_with("HTTP/")) {
            // "HTTP/1.1 200 OK": the three digits after the first space.
            transfer->status = 0;
            if (auto space = line.find(' '); space != std::string_view::npos) {
                std::size_t end = std::min(line.size(), space + 4);
                for (std::size_t i = space + 1; i < end && line[i] >= '0' && line[i] <= '9'; ++i)
                    transfer->status = transfer->status * 10 + (line[i] - '0');
            }
        } else if ((line == "\r\n" || line == "\n") && transfer->status >= 200) {
            transfer->head_done = true;
        }
        return size * count;
    }

    static size_t on_body(char* data, size_t size, size_t count, void* self) {
        static_cast<Transfer*>(self)->body.append(data, size * count);
        return size * count;
    }

    // Runs the exchange until `done` holds or it has ended; false when the deadline passed first.
    template <class Done> bool run_until(Clock::time_point deadline, Done done) {
        for (;;) {
            int running = 0;
            if (curl().multi_perform(multi.get(), &running) != CURLM_OK) {
                finished = true;
                result = CURLE_FAILED_INIT;
            }
            int queued = 0;
            while (CURLMsg* message = curl().multi_info_read(multi.get(), &queued)) {
                if (message->msg == CURLMSG_DONE) {
                    finished = true;
                    result = message->data.result;
                }
            }
            if (done() || finished) return true;
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            if (left <= 0ms) return false;
            curl().multi_poll(multi.get(), nullptr, 0,
                              static_cast<int>(std::min<std::chrono::milliseconds>(left, 1000ms).count()),
                              nullptr);
        }
    }
};

} // namespace detail

HttpClientSettings signin_client_settings() {
    return HttpClientSettings{
        "VelkoDesktop-Signin/0.1.0",      4000ms, 8000ms, 8000ms, std::string(build::vendor_origin),
        std::string(build::test_tls_cert)};
}

HttpClientSettings fallback_client_settings() {
    return HttpClientSettings{std::nullopt,
                              std::nullopt,
                              30s,
                              30s,
                              std::string(build::vendor_origin),
                              std::string(build::test_tls_cert)};
}

HttpReply::HttpReply(std::unique_ptr<detail::Transfer> transfer) : m_transfer(std::move(transfer)) {}
HttpReply::HttpReply(HttpReply&&) noexcept = default;
HttpReply& HttpReply::operator=(HttpReply&&) noexcept = default;
HttpReply::~HttpReply() = default;

int HttpReply::status() const { return m_transfer->status; }

std::optional<std::string> HttpReply::read_body() {
    auto& transfer = *m_transfer;
    auto deadline = Clock::now() + transfer.body_timeout;
    if (!transfer.run_until(deadline, [] { return false; })) return std::nullopt;
    if (transfer.result != CURLE_OK) return std::nullopt;
    return std::move(transfer.body);
}

Result<SigninHttpClient> SigninHttpClient::create(HttpClientSettings settings) {
    if (!global_init()) return fail("libcurl cannot be initialised");
    EasyPtr probe(curl().easy_init());
    if (!probe) return fail("libcurl cannot make a handle");
    if (!apply_settings(probe.get(), settings)) return fail("libcurl refuses the client's settings");
    return SigninHttpClient(std::move(settings));
}

SigninHttpClient signin_http_client() {
    if (auto client = SigninHttpClient::create(signin_client_settings())) return std::move(*client);
    if (auto client = SigninHttpClient::create(fallback_client_settings())) return std::move(*client);
    platform::fatal("the sign-in HTTP client cannot be built");
}

Result<HttpReply, NetError> SigninHttpClient::post_json(std::string_view path, std::string body,
                                                        const std::vector<std::string>& headers) const {
    auto unavailable = [] { return Unexpected(NetError::Unavailable); };
    auto start = Clock::now();
    auto transfer = std::make_unique<detail::Transfer>();
    transfer->easy.reset(curl().easy_init());
    transfer->multi.reset(curl().multi_init());
    if (!transfer->easy || !transfer->multi) return unavailable();
    CURL* easy = transfer->easy.get();
    if (!apply_settings(easy, m_settings)) return unavailable();

    // curl_slist_append gives the same head for every line after the first; the list is owned once.
    auto append = [&](const std::string& line) {
        curl_slist* head = curl().slist_append(transfer->headers.get(), line.c_str());
        if (head == nullptr) return false;
        if (head != transfer->headers.get()) transfer->headers.reset(head);
        return true;
    };
    // An empty "Expect:" keeps libcurl from asking for 100-continue on larger bodies.
    for (const std::string& line : {std::string("Content-Type: application/json"), std::string("Expect:")}) {
        if (!append(line)) return unavailable();
    }
    for (const auto& line : headers) {
        if (!append(line)) return unavailable();
    }

    std::string url = m_settings.origin + std::string(path);
    transfer->request_body = std::move(body);
    bool ok = curl().easy_setopt(easy, CURLOPT_URL, url.c_str()) == CURLE_OK &&
              curl().easy_setopt(easy, CURLOPT_HTTPHEADER, transfer->headers.get()) == CURLE_OK &&
              curl().easy_setopt(easy, CURLOPT_POST, 1L) == CURLE_OK &&
              curl().easy_setopt(easy, CURLOPT_POSTFIELDS, transfer->request_body.data()) == CURLE_OK &&
              curl().easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE,
                                 static_cast<curl_off_t>(transfer->request_body.size())) == CURLE_OK &&
              curl().easy_setopt(easy, CURLOPT_HEADERFUNCTION, &detail::Transfer::on_header) == CURLE_OK &&
              curl().easy_setopt(easy, CURLOPT_HEADERDATA, transfer.get()) == CURLE_OK &&
              curl().easy_setopt(easy, CURLOPT_WRITEFUNCTION, &detail::Transfer::on_body) == CURLE_OK &&
              curl().easy_setopt(easy, CURLOPT_WRITEDATA, transfer.get()) == CURLE_OK;
    if (!ok) return unavailable();
    if (curl().multi_add_handle(transfer->multi.get(), easy) != CURLM_OK) return unavailable();
    transfer->attached = true;

    auto* raw = transfer.get();
    if (!raw->run_until(start + m_settings.head_timeout, [raw] { return raw->head_done; }))
        return unavailable();
    if (!raw->head_done) return unavailable(); // ended without a reply head: no connection, TLS, reset
    transfer->body_timeout = m_settings.body_timeout;
    return HttpReply(std::move(transfer));
}

} // namespace velko::signin
