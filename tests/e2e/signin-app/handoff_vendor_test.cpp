// The start-up hand-off against the loopback mock of the vendor origin.
#include "velko/signin_app/handoff.hpp"

#include "signin_env.hpp"
#include "velko/build_settings.hpp"
#include "velko/signin/handoff_url.hpp"
#include "mock_replies.hpp"

namespace velko::signin_app {
namespace {

using nlohmann::json;
using testing::ElementsAre;

// The three tokens differ so that an assertion can tell which one was sent or stored. Their length
// matters too: a renewed refresh token of 15 characters ends in "no-vault" in the failure table
// below, while these have 25 or more.
const std::string k_ticket = "handoff-ticket-0123456789";
const std::string k_old_refresh = "stored-refresh-0123456789";
const std::string k_new_refresh = "renewed-refresh-0123456789";

json renewed(std::string refresh = k_new_refresh) {
    return {{"token", "renewed-access"}, {"refreshToken", refresh}};
}

class HandoffVendorTest : public SigninEnv {
protected:
    void SetUp() override {
        SigninEnv::SetUp();
        // The refresh call is expected to carry this record's token, so the record has to exist
        // before the hand-off runs.
        store(record_text("user-7", k_old_refresh));
    }
    std::string panel_url() const {
        return std::string(build::vendor_origin) + "/app/kestrel?standalone=1&sv=1.0.0.2";
    }

    // The jobs reach the vendor origin of the build's settings.
    velko::test::VendorMock m_mock{velko::test::VendorMock::build_port()};
};

TEST_F(HandoffVendorTest, ASharedSessionIsHandedOverWithATicket) {
    // Both replies are queued before the call, because the hand-off makes its two requests in one
    // go.
    m_mock.reply("/api/auth/refresh", json_reply(200, renewed()));
    m_mock.reply("/api/sso/ticket", json_reply(200, {{"ticket", k_ticket}}));
    std::string url;
    auto lines = log_lines_of([&] { url = shared_session_handoff(panel_url()); });

    // The start page travels percent-encoded inside "next": "?" becomes %3F, "=" %3D and "&" %26.
    // With a bare "&", "sv" would become a parameter of the session URL instead of the start page.
    EXPECT_EQ(url, std::string(build::vendor_origin) + "/api/sso/session?ticket=" + k_ticket +
                       "&next=%2Fapp%2Fkestrel%3Fstandalone%3D1%26sv%3D1.0.0.2");
    EXPECT_THAT(lines, ElementsAre("[velko-signin] start: shared session \u2192 ticket hand-off"));

    auto refreshes = requests_to(m_mock, "/api/auth/refresh");
    ASSERT_EQ(refreshes.size(), 1u);
    EXPECT_EQ(json::parse(refreshes[0].body), json({{"refreshToken", k_old_refresh}}));
    auto tickets = requests_to(m_mock, "/api/sso/ticket");
    ASSERT_EQ(tickets.size(), 1u);
    // The ticket request has to use the access token from the refresh reply, which ties the two
    // calls together.
    EXPECT_EQ(tickets[0].header("Authorization").value_or(""), "Bearer renewed-access");

    auto record = stored_record();
    ASSERT_TRUE(record);
    EXPECT_EQ(record->user_id(), "user-7");
    // The refresh replaced the token, so the record must hold the new one under the unchanged user
    // id.
    EXPECT_EQ(record->refresh_token(), k_new_refresh);
    EXPECT_FALSE(lock_file_exists());
}

TEST_F(HandoffVendorTest, AFurtherStartPageTravelsAsTheNextPath) {
    m_mock.reply("/api/auth/refresh", json_reply(200, renewed()));
    m_mock.reply("/api/sso/ticket", json_reply(200, {{"ticket", k_ticket}}));
    std::string start = std::string(build::vendor_origin) + "/app/other?x=1#top";
    std::string url;
    auto lines = log_lines_of([&] { url = shared_session_handoff(start); });
    // Path, query and fragment all have to survive; the encoding itself is spelled out in the test
    // above.
    EXPECT_EQ(url, signin::session_url(k_ticket, "/app/other?x=1#top"));
}

TEST_F(HandoffVendorTest, FailuresOpenTheStartUrlAndKeepOrDropTheRecord) {
    enum class After { Old, Renewed, Deleted };
    struct Case {
        const char* name;
        json refresh_reply;
        // Empty where the case scripts no answer for the ticket call.
        std::optional<json> ticket_reply;
        bool store_refuses;
        const char* word;
        After record;
    };
    const json renewal = json_reply(200, renewed());
    // The word and the fate of the record go together. A 401 or 403 drops the record, even after a
    // successful renewal. A 500, a closed connection or an incomplete reply keeps it, and
    // "no-vault" stands for a renewed token that could not be kept.
    const std::vector<Case> cases = {
        {"refresh 401", json_reply(401), {}, false, "refused", After::Deleted},
        {"refresh 500", json_reply(500), {}, false, "offline", After::Old},
        {"refresh connection closed", mode_reply("close"), {}, false, "offline", After::Old},
        {"refresh reply without refreshToken",
         json_reply(200, {{"token", "t"}}),
         {},
         false,
         "offline",
         After::Old},
        {"renewed refresh token of 15 characters",
         json_reply(200, renewed("fifteen-chars-x")),
         {},
         false,
         "no-vault",
         After::Old},
        {"renewed record not stored", renewal, {}, true, "no-vault", After::Old},
        {"ticket 403", renewal, json_reply(403), false, "refused", After::Deleted},
        {"ticket 500", renewal, json_reply(500), false, "offline", After::Renewed},
    };
    const std::string start = panel_url();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The case before may have renewed or deleted the record, so the old one is put back
        // first.
        store(record_text("user-7", k_old_refresh));
        m_store->fail_writes(c.store_refuses);
        m_mock.reply("/api/auth/refresh", c.refresh_reply);
        if (c.ticket_reply) m_mock.reply("/api/sso/ticket", *c.ticket_reply);

        std::string url;
        auto lines = log_lines_of([&] { url = shared_session_handoff(start); });
        // Whatever fails, the caller gets its start URL back unchanged.
        EXPECT_EQ(url, start);
        EXPECT_THAT(lines, ElementsAre(std::string("[velko-signin] start: own sign-in (") + c.word + ")"));
        switch (c.record) {
        case After::Old:
            ASSERT_TRUE(stored_record());
            EXPECT_EQ(stored_record()->refresh_token(), k_old_refresh);
            break;
        // The ticket call failed after the renewal had been stored, so the new token must stay.
        case After::Renewed:
            ASSERT_TRUE(stored_record());
            EXPECT_EQ(stored_record()->refresh_token(), k_new_refresh);
            break;
        case After::Deleted:
            EXPECT_FALSE(stored());
            break;
        }
        EXPECT_FALSE(lock_file_exists());
    }
}

} // namespace
} // namespace velko::signin_app
