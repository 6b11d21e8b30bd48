// The sign-in jobs against the loopback mock of the vendor origin: what they send, what they store,
// and which word each failure of a web call or of the store becomes.
#include "velko/signin_app/jobs.hpp"

#include "signin_env.hpp"
#include "mock_replies.hpp"

namespace velko::signin_app {
namespace {

using nlohmann::json;
using signin::SigninOutcome;
using testing::ElementsAre;

// Longer than the 15-byte ticket that the failure table expects to be turned down as a bad reply.
const std::string k_ticket = "ticket-0123456789abcdef";
const std::string k_refresh = "granted-refresh-0123456789";

// A complete grant. The parameter lets a case put in a refresh token that is too short or empty
// while the rest of the reply stays valid.
json grant(std::string refresh = k_refresh) {
    return {{"user", {{"id", "user-42"}}}, {"token", "granted-access"}, {"refreshToken", std::move(refresh)}};
}

// GoogleTest builds a new fixture for each test, so the mock starts with an empty request list. No
// record is stored up front; a test that needs one stores it itself.
class JobsVendorTest : public SigninEnv {
protected:
    // The jobs reach the vendor origin of the build's settings.
    velko::test::VendorMock m_mock{velko::test::VendorMock::build_port()};
};

TEST_F(JobsVendorTest, MintSendsTheTokenAsReceivedAndStoresTheGrant) {
    // A record is already there, so the grant has to replace it.
    store(record_text());
    m_mock.reply("/api/sso/ticket", json_reply(200, {{"ticket", k_ticket}}));
    m_mock.reply("/api/sso/client-session", json_reply(200, grant()));

    Result<void, SigninOutcome> outcome;
    auto lines = log_lines_of(
        [&] { outcome = on_blocking_pool([&] { return signin_mint_job(dir(), " page-access"); }); });
    ASSERT_TRUE(outcome);
    EXPECT_THAT(lines, ElementsAre("[velko-signin] mint: shared record written"));

    auto tickets = requests_to(m_mock, "/api/sso/ticket");
    ASSERT_EQ(tickets.size(), 1u);
    // The token was passed with a leading blank, hence two blanks after "Bearer". A job that
    // trimmed it would send one.
    EXPECT_EQ(tickets[0].header("Authorization").value_or(""), "Bearer  page-access");
    // Compared as text, so the exact bytes of the body count here, unlike the parsed comparison of
    // the redeem below.
    EXPECT_EQ(tickets[0].body, R"({"panel":"roven-desktop"})");
    auto redeems = requests_to(m_mock, "/api/sso/client-session");
    ASSERT_EQ(redeems.size(), 1u);
    EXPECT_EQ(json::parse(redeems[0].body), json({{"ticket", k_ticket}}));

    auto record = stored_record();
    // Stops the test before the record is dereferenced.
    ASSERT_TRUE(record);
    EXPECT_EQ(record->user_id(), "user-42");
    EXPECT_EQ(record->refresh_token(), k_refresh);
    EXPECT_FALSE(lock_file_exists());
}

// Adopt starts from a ticket it is given, so it makes the redeem call alone. The trailing newline
// shows that the ticket goes out untrimmed, escaped inside the JSON string.
TEST_F(JobsVendorTest, AdoptRedeemsTheTicketAsReceived) {
    m_mock.reply("/api/sso/client-session", json_reply(200, grant()));
    Result<void, SigninOutcome> outcome;
    auto lines = log_lines_of(
        [&] { outcome = on_blocking_pool([&] { return signin_adopt_job(dir(), k_ticket + "\n"); }); });
    ASSERT_TRUE(outcome);
    EXPECT_THAT(lines, ElementsAre("[velko-signin] adopt: shared record written"));
    auto redeems = requests_to(m_mock, "/api/sso/client-session");
    ASSERT_EQ(redeems.size(), 1u);
    EXPECT_EQ(json::parse(redeems[0].body), json({{"ticket", k_ticket + "\n"}}));
    EXPECT_TRUE(requests_to(m_mock, "/api/sso/ticket").empty());
    ASSERT_TRUE(stored_record());
    EXPECT_EQ(stored_record()->user_id(), "user-42");
}

TEST_F(JobsVendorTest, EachFailureBecomesItsWordAndLeavesTheRecord) {
    using Job = bool; // true: mint, false: adopt
    constexpr Job mint = true, adopt = false;
    struct Case {
        const char* name;
        Job job;
        std::optional<json> ticket_reply; // for /api/sso/ticket (mint only)
        // Also states what is expected: with a reply set, the case must make exactly one redeem
        // request, without one none.
        std::optional<json> redeem_reply; // for /api/sso/client-session
        bool store_refuses;
        SigninOutcome word;
    };
    const json ticket_ok = json_reply(200, {{"ticket", k_ticket}});
    // 401 and 403 become Refused; 500 and a closed connection become Unavailable; a reply of the
    // wrong shape, or with a ticket of 15 bytes, becomes BadReply. NoVault covers grants that
    // arrive whole but cannot be kept, either because the refresh token is too short or because
    // the store refuses the write.
    const std::vector<Case> cases = {
        {"ticket 401", mint, json_reply(401), {}, false, SigninOutcome::Refused},
        {"ticket 403", mint, json_reply(403), {}, false, SigninOutcome::Refused},
        {"ticket 500", mint, json_reply(500), {}, false, SigninOutcome::Unavailable},
        {"ticket reply not JSON", mint, text_reply(200, "ticket"), {}, false, SigninOutcome::BadReply},
        {"ticket of 15 bytes",
         mint,
         json_reply(200, {{"ticket", "fifteen-bytes!!"}}),
         {},
         false,
         SigninOutcome::BadReply},
        {"redeem 401", mint, ticket_ok, json_reply(401), false, SigninOutcome::Refused},
        {"redeem connection closed", adopt, {}, mode_reply("close"), false, SigninOutcome::Unavailable},
        {"redeem without user",
         adopt,
         {},
         json_reply(200, {{"token", "a"}, {"refreshToken", k_refresh}}),
         false,
         SigninOutcome::BadReply},
        {"granted refresh token of 15 characters", mint, ticket_ok, json_reply(200, grant("fifteen-chars-x")),
         false, SigninOutcome::NoVault},
        {"granted refresh token empty", adopt, {}, json_reply(200, grant("")), false, SigninOutcome::NoVault},
        {"store refuses the record", mint, ticket_ok, json_reply(200, grant()), true, SigninOutcome::NoVault},
    };
    store(record_text());
    // Taken once for the whole table. No case may change the record, so nothing is put back
    // between cases, and a change made by one case fails the comparison at its end.
    const auto before = stored();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The mock's request list grows over the cases, so the check below compares the difference
        // and not the total.
        std::size_t redeems_before = requests_to(m_mock, "/api/sso/client-session").size();
        if (c.ticket_reply) m_mock.reply("/api/sso/ticket", *c.ticket_reply);
        if (c.redeem_reply) m_mock.reply("/api/sso/client-session", *c.redeem_reply);
        // Set in every round, so the setting follows the current case and not an earlier one.
        m_store->fail_writes(c.store_refuses);

        Result<void, SigninOutcome> outcome;
        auto lines = log_lines_of([&] {
            outcome = c.job == mint ? on_blocking_pool([&] { return signin_mint_job(dir(), "page-access"); })
                                    : on_blocking_pool([&] { return signin_adopt_job(dir(), k_ticket); });
        });
        // The error may be read only when the outcome holds one, so the test stops here on an
        // unexpected success.
        ASSERT_FALSE(outcome);
        EXPECT_EQ(outcome.error(), c.word);
        // For a refused mint this gives "[velko-signin] mint: " followed by the outcome's word.
        std::string line = std::string("[velko-signin] ") + (c.job == mint ? "mint: " : "adopt: ") +
                           std::string(signin::outcome_word(c.word));
        EXPECT_THAT(lines, ElementsAre(line));
        // A failed ticket call is not followed by a redeem.
        EXPECT_EQ(requests_to(m_mock, "/api/sso/client-session").size() - redeems_before,
                  c.redeem_reply ? 1u : 0u);
        // The job failed, so what is stored must equal what was there before the loop.
        EXPECT_EQ(stored(), before);
        EXPECT_FALSE(lock_file_exists());
    }
}

TEST_F(JobsVendorTest, ForgetTellsTheLogoutEndpointAndRemovesTheRecord) {
    store(record_text("user-1", "stored-refresh-0123456789"));
    // The logout endpoint answers with an error on purpose: the local record has to go and the job
    // has to succeed all the same.
    m_mock.reply("/api/auth/logout", json_reply(500));
    // Starts as false, so the true checked below can only come from the job.
    Result<bool, SigninOutcome> outcome = false;
    auto lines = log_lines_of([&] { outcome = on_blocking_pool([&] { return signin_forget_job(dir()); }); });
    ASSERT_TRUE(outcome);
    EXPECT_TRUE(*outcome);
    EXPECT_THAT(lines, ElementsAre("[velko-signin] forget: record removed"));
    auto logouts = requests_to(m_mock, "/api/auth/logout");
    ASSERT_EQ(logouts.size(), 1u);
    // The token sent is the one from the stored record, so the job has to read the record before
    // removing it.
    EXPECT_EQ(logouts[0].body, R"({"everywhere":true,"refreshToken":"stored-refresh-0123456789"})");
    EXPECT_FALSE(stored());
    // Forgetting also leaves a sign-out time in the directory, which outlives the record.
    EXPECT_GT(signin::read_signed_out_at(dir()), 0);
}

} // namespace
} // namespace velko::signin_app
