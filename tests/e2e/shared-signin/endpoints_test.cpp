// The endpoint calls against the loopback HTTPS mock of the vendor origin, each test on a mock of its
// own port.
#include "velko/signin/http.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>

#include "mock_client.hpp"
#include "vendor_mock.hpp"

namespace velko::signin {
namespace {

using namespace std::chrono_literals;
using json = nlohmann::json;
using test::ReceivedRequest;
using test::VendorMock;

// Used where a test judges the outcome and not the request body; RefreshSendsItsWireFormat builds
// a longer token of its own.
const std::string k_refresh = "abcdefghijklmnop";

// GoogleTest builds a new fixture for each TEST_F, so no test sees another's requests or replies.
// The tests that loop over cases share one mock within the loop and have to call m_mock.reset()
// themselves.
class EndpointTest : public testing::Test {
protected:
    // The one request the call made.
    ReceivedRequest only_request() {
        // EXPECT and not ASSERT, because an ASSERT cannot stand in a function that returns a
        // value. With no request recorded, an empty ReceivedRequest comes back, so the caller's
        // own checks fail instead of front() being called on an empty vector.
        auto requests = m_mock.requests();
        EXPECT_EQ(requests.size(), 1u);
        return requests.empty() ? ReceivedRequest{} : requests.front();
    }

    // Has to stay declared before m_client: members are initialised in the order of declaration,
    // and the client's settings take their origin from this mock.
    VendorMock m_mock;
    SigninHttpClient m_client = client_with(mock_settings(m_mock));
};

void expect_sign_in_headers(const ReceivedRequest& request) {
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.header("User-Agent"), "VelkoDesktop-Signin/0.1.0");
    EXPECT_EQ(request.header("Accept"), "*/*");
    EXPECT_EQ(request.header("Content-Type"), "application/json");
    // Compared with std::nullopt, the header has to be absent altogether; a present but empty one
    // would fail.
    EXPECT_EQ(request.header("Expect"), std::nullopt);
}

TEST_F(EndpointTest, RefreshSendsItsWireFormat) {
    // The extra "more" member has no place in the session, and the call still has to succeed:
    // members the client does not know are passed over.
    m_mock.reply(
        "/api/auth/refresh",
        {{"status", 200}, {"json", {{"token", "acc"}, {"refreshToken", "next-refresh"}, {"more", {1, 2}}}}});
    // A long token makes a body above the size at which libcurl would otherwise ask for 100-continue.
    std::string token(4096, 'r');
    auto session = refresh_session(m_client, token);
    ASSERT_TRUE(session);
    EXPECT_EQ(session->access_token, "acc");
    EXPECT_EQ(session->refresh_token, "next-refresh");
    auto request = only_request();
    EXPECT_EQ(request.path, "/api/auth/refresh");
    // The exact comparison pins the member name and rules out added white space or further
    // members. The token is all 'r' and needs no JSON escaping, so plain concatenation gives the
    // right text.
    EXPECT_EQ(request.body, R"({"refreshToken":")" + token + R"("})");
    expect_sign_in_headers(request);
    EXPECT_EQ(request.header("Authorization"), std::nullopt);
    // Checks from the other side: any header added by the client or by libcurl that is not on the
    // list fails. The list does not demand that its names are present; expect_sign_in_headers does
    // that for three of them. Names are compared with their exact spelling.
    for (const auto& [name, value] : request.headers) {
        static const std::vector<std::string> expected = {"Host", "User-Agent", "Accept", "Content-Type",
                                                          "Content-Length"};
        EXPECT_NE(std::find(expected.begin(), expected.end(), name), expected.end())
            << "unexpected header " << name;
    }
}

TEST_F(EndpointTest, JudgesEveryReplyByOneRule) {
    struct Case {
        const char* name;
        json reply;
        std::optional<NetError> error; // nothing: a session
    };
    // A complete, valid session. The 401, 403 and 500 rows send it too, so that only the status
    // can be what decides them.
    const json good = {{"token", "a"}, {"refreshToken", "b"}};
    // The rule behind the rows: 401 and 403 are Refused, another status outside 2xx or no reply is
    // Unavailable, and a 2xx reply gives a session only if its body is one JSON object with both
    // members as strings. White space around it and empty strings pass; anything else before or
    // after it is BadReply. The NUL rows build their text from a char or with an explicit length,
    // as a plain literal would be cut at the NUL.
    const std::vector<Case> cases = {
        {"200", {{"status", 200}, {"json", good}}, std::nullopt},
        {"201 with white space around",
         {{"status", 201}, {"body", " \r\n{\"token\":\"a\",\"refreshToken\":\"b\"}\n "}},
         std::nullopt},
        {"empty strings", {{"status", 200}, {"json", {{"token", ""}, {"refreshToken", ""}}}}, std::nullopt},
        {"401", {{"status", 401}, {"json", good}}, NetError::Refused},
        {"403", {{"status", 403}, {"json", good}}, NetError::Refused},
        {"500", {{"status", 500}, {"json", good}}, NetError::Unavailable},
        {"404", {{"status", 404}, {"body", "missing"}}, NetError::Unavailable},
        {"302 is not followed",
         {{"status", 302}, {"headers", {{"Location", "/api/auth/refresh"}}}},
         NetError::Unavailable},
        {"connection closed without a reply", {{"mode", "close"}}, NetError::Unavailable},
        {"plain text", {{"status", 200}, {"body", "signed in"}}, NetError::BadReply},
        {"empty body", {{"status", 204}, {"body", ""}}, NetError::BadReply},
        {"JSON and more",
         {{"status", 200}, {"body", R"({"token":"a","refreshToken":"b"} x)"}},
         NetError::BadReply},
        {"JSON and a NUL",
         {{"status", 200}, {"body", std::string(R"({"token":"a","refreshToken":"b"})") + '\0'}},
         NetError::BadReply},
        {"JSON, a NUL and more",
         {{"status", 200},
          {"body", std::string(R"({"token":"a","refreshToken":"b"})") + std::string("\0 x", 3)}},
         NetError::BadReply},
        {"byte-order mark",
         {{"status", 200}, {"body", "\xEF\xBB\xBF{\"token\":\"a\",\"refreshToken\":\"b\"}"}},
         NetError::BadReply},
        {"an array", {{"status", 200}, {"json", {"a", "b"}}}, NetError::BadReply},
        {"refreshToken missing", {{"status", 200}, {"json", {{"token", "a"}}}}, NetError::BadReply},
        {"token is a number",
         {{"status", 200}, {"json", {{"token", 5}, {"refreshToken", "b"}}}},
         NetError::BadReply},
        {"refreshToken is null",
         {{"status", 200}, {"json", {{"token", "a"}, {"refreshToken", nullptr}}}},
         NetError::BadReply},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The count of one request at the end of the loop holds per row only because the mock
        // starts afresh here. The reply is registered after the reset, not before.
        m_mock.reset();
        m_mock.reply("/api/auth/refresh", c.reply);
        auto session = refresh_session(m_client, k_refresh);
        if (c.error) {
            // The ASSERT guards the access to error() below it. A failure leaves the whole test,
            // so later rows do not run; the trace tells which row it was.
            ASSERT_FALSE(session);
            EXPECT_EQ(session.error(), *c.error);
        } else {
            ASSERT_TRUE(session);
        }
        // Matters most for the rows "302" and "connection closed": the Location leads back to this
        // same mock, so a followed redirect would show up as a second request, and so would a
        // retry after the lost connection.
        EXPECT_EQ(m_mock.requests().size(), 1u) << "made once, never repeated or redirected";
    }
}

TEST_F(EndpointTest, MintSendsTheBearerAndWantsSixteenBytes) {
    struct Case {
        const char* name;
        // Held as json and not as a string, so that one row can send a number.
        json ticket;
        std::optional<std::string> result;
    };
    // The length is checked in bytes and the type must be a string: 16 bytes pass, 15 do not, and
    // a number is not turned into text. A row without a result expects BadReply.
    const std::vector<Case> cases = {
        {"16 bytes", "0123456789abcdef", "0123456789abcdef"},
        {"15 bytes", "0123456789abcde", std::nullopt},
        {"a number", 1234567890123456789, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_mock.reset();
        m_mock.reply("/api/sso/ticket", {{"status", 200}, {"json", {{"ticket", c.ticket}}}});
        // The leading space would show up any trimming: "Bearer " followed by " access token" has
        // two spaces in the header checked below.
        auto ticket = mint_ticket(m_client, " access token");
        if (c.result) {
            ASSERT_TRUE(ticket);
            EXPECT_EQ(*ticket, *c.result);
        } else {
            ASSERT_FALSE(ticket);
            EXPECT_EQ(ticket.error(), NetError::BadReply);
        }
        // Checked for the failing rows as well, since the request does not depend on what the mock
        // answers.
        auto request = only_request();
        EXPECT_EQ(request.path, "/api/sso/ticket");
        EXPECT_EQ(request.body, R"({"panel":"roven-desktop"})");
        EXPECT_EQ(request.header("Authorization"), "Bearer  access token") << "the token goes as given";
        expect_sign_in_headers(request);
    }
}

TEST_F(EndpointTest, MintDoesNotSendATokenThatCannotStandInAHeader) {
    // A line feed or carriage return would end the header line and let the rest of the token start
    // a new one. The NUL token needs its length given, 3 + 1 + 4 = 8 bytes, or the string would
    // stop at "nul".
    for (const std::string& token :
         std::vector<std::string>{"line\nfeed", "carriage\rreturn", std::string("nul\0byte", 8), "del\x7F"}) {
        auto ticket = mint_ticket(m_client, token);
        ASSERT_FALSE(ticket);
        EXPECT_EQ(ticket.error(), NetError::Unavailable);
    }
    // The mock is not reset inside the loop, so this single check covers all four tokens: each
    // call failed before a request went out.
    EXPECT_TRUE(m_mock.requests().empty());

    // The counterpart to the loop: not every control character is turned away, so a check that
    // refused them all would fail here.
    m_mock.reply("/api/sso/ticket", {{"status", 200}, {"json", {{"ticket", "0123456789abcdef"}}}});
    EXPECT_TRUE(mint_ticket(m_client, "tab\there")) << "a tab may stand in a header";
}

TEST_F(EndpointTest, RefusalIsNotKeptWaitingForTheBody) {
    // A body that never ends cannot be read to its end: only a call that leaves it unread is Refused.
    m_mock.reply("/api/sso/ticket", {{"mode", "endless-body"}, {"status", 403}});
    // Uses the fixture's client with its ordinary deadlines. Had the call gone on to read the
    // body, it would run into the body deadline, which the refresh test further down sees as
    // BadReply.
    auto ticket = mint_ticket(m_client, "token");
    ASSERT_FALSE(ticket);
    EXPECT_EQ(ticket.error(), NetError::Refused);
}

TEST_F(EndpointTest, RedeemReadsTheGrant) {
    struct Case {
        const char* name;
        json reply;
        std::optional<SessionGrant> grant;
    };
    // The user id and the access token follow different rules: an empty access token is accepted,
    // an empty user id is not. The id has to be a string, so 17 is not converted, and the
    // additional "name" in the first row is ignored.
    const std::vector<Case> cases = {
        {"full grant",
         {{"user", {{"id", "u-1"}, {"name", "Alice"}}}, {"token", "acc"}, {"refreshToken", "ref"}},
         SessionGrant{"u-1", "acc", "ref"}},
        {"empty access token",
         {{"user", {{"id", "u-1"}}}, {"token", ""}, {"refreshToken", "ref"}},
         SessionGrant{"u-1", "", "ref"}},
        {"user id is a number",
         {{"user", {{"id", 17}}}, {"token", "acc"}, {"refreshToken", "ref"}},
         std::nullopt},
        {"user id is empty",
         {{"user", {{"id", ""}}}, {"token", "acc"}, {"refreshToken", "ref"}},
         std::nullopt},
        {"user is a string", {{"user", "u-1"}, {"token", "acc"}, {"refreshToken", "ref"}}, std::nullopt},
        {"user missing", {{"token", "acc"}, {"refreshToken", "ref"}}, std::nullopt},
        {"token missing", {{"user", {{"id", "u-1"}}}, {"refreshToken", "ref"}}, std::nullopt},
        {"refreshToken missing", {{"user", {{"id", "u-1"}}}, {"token", "acc"}}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_mock.reset();
        m_mock.reply("/api/sso/client-session", {{"status", 200}, {"json", c.reply}});
        // The line feed and the quotes force real JSON escaping. The body expected below is a raw
        // string, so its \n and \" are two characters each, as they go over the wire.
        auto grant = redeem_ticket(m_client, "ticket\n\"quoted\"");
        if (c.grant) {
            ASSERT_TRUE(grant);
            EXPECT_EQ(grant->user_id, c.grant->user_id);
            EXPECT_EQ(grant->access_token, c.grant->access_token);
            EXPECT_EQ(grant->refresh_token, c.grant->refresh_token);
        } else {
            ASSERT_FALSE(grant);
            EXPECT_EQ(grant.error(), NetError::BadReply);
        }
        auto request = only_request();
        EXPECT_EQ(request.path, "/api/sso/client-session");
        EXPECT_EQ(request.body, R"({"ticket":"ticket\n\"quoted\""})");
        expect_sign_in_headers(request);
    }
}

// The deadlines are shortened here; their real values are checked without a network.
TEST_F(EndpointTest, HeadThatNeverComesIsUnavailableAtTheHeadDeadline) {
    // The test needs a client of its own, because m_client was already built with the ordinary
    // deadlines.
    HttpClientSettings settings = mock_settings(m_mock);
    settings.head_timeout = 500ms;
    m_mock.reply("/api/sso/client-session", {{"mode", "no-head"}});
    // The steady clock is not moved by changes to the system time. The span also takes in building
    // the client, which does no harm as only a lower bound is checked.
    auto start = std::chrono::steady_clock::now();
    auto grant = redeem_ticket(client_with(settings), "ticket");
    auto elapsed = std::chrono::steady_clock::now() - start;
    ASSERT_FALSE(grant);
    EXPECT_EQ(grant.error(), NetError::Unavailable);
    // Unavailable alone would also fit a connection that failed at once; the time shows that the
    // client really waited, at least 500 - 50 = 450 ms. There is no upper bound, so a slow machine
    // does not fail the test.
    EXPECT_GE(elapsed, settings.head_timeout - deadline_slack);
}

TEST_F(EndpointTest, BodyThatNeverEndsIsABadReplyAtTheBodyDeadline) {
    // The body keeps trickling in, so only a deadline of its own ends the read; the head's deadline
    // stays long, as the head comes at once.
    HttpClientSettings settings = mock_settings(m_mock);
    settings.body_timeout = 500ms;
    m_mock.reply("/api/auth/refresh", {{"mode", "endless-body"}});
    auto start = std::chrono::steady_clock::now();
    auto session = refresh_session(client_with(settings), k_refresh);
    auto elapsed = std::chrono::steady_clock::now() - start;
    ASSERT_FALSE(session);
    // BadReply and not Unavailable, as the head had already arrived: the outcome depends on which
    // of the two deadlines runs out.
    EXPECT_EQ(session.error(), NetError::BadReply);
    EXPECT_GE(elapsed, settings.body_timeout - deadline_slack);
}

TEST_F(EndpointTest, NothingListeningIsUnavailable) {
    // m_client keeps the origin it was given while the mock was running, so the call goes to a
    // port that nobody answers on any more.
    m_mock.stop();
    auto session = refresh_session(m_client, k_refresh);
    ASSERT_FALSE(session);
    EXPECT_EQ(session.error(), NetError::Unavailable);
}

TEST(EndpointTls, AnUntrustedCertificateIsUnavailable) {
    // The process id keeps test processes that run at the same time out of each other's directory.
    auto dir = std::filesystem::temp_directory_path() / ("velko-untrusted-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    // Self-signed with a key made just now, so no trust store can know it. -nodes leaves the key
    // without a passphrase, which openssl would otherwise ask for, and the single quotes keep a
    // temporary path with spaces in one piece for the shell.
    std::string command = "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=localhost "
                          "-addext subjectAltName=DNS:localhost -keyout '" +
                          (dir / "key.pem").string() + "' -out '" + (dir / "cert.pem").string() +
                          "' >/dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0);
    {
        // The block ends the mock's life before the directory with its certificate and key is
        // removed.
        VendorMock impostor((dir / "cert.pem").string(), (dir / "key.pem").string());
        auto session = refresh_session(client_with(mock_settings(impostor)), k_refresh);
        ASSERT_FALSE(session);
        EXPECT_EQ(session.error(), NetError::Unavailable);
        // The TLS handshake comes before any HTTP, so the refresh token does not leave the client.
        EXPECT_TRUE(impostor.requests().empty()) << "nothing was sent over the untrusted connection";
    }
    std::filesystem::remove_all(dir);
}

} // namespace
} // namespace velko::signin
