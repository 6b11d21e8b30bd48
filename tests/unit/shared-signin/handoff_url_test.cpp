#include "velko/signin/handoff_url.hpp"

#include <gtest/gtest.h>

#include "velko/build_settings.hpp"

namespace velko::signin {
namespace {

TEST(PercentEncode, KeepsOnlyTheUnreservedBytes) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"/app/kestrel?standalone=1&sv=1.0.0.2", "%2Fapp%2Fkestrel%3Fstandalone%3D1%26sv%3D1.0.0.2"},
        {"a b/\xC3\xBC", "a%20b%2F%C3%BC"},
        {"A-z_0.9~", "A-z_0.9~"},
        {"", ""},
        {std::string("\0\x7F\xFF+%", 5), "%00%7F%FF%2B%25"},
    };
    for (const auto& [input, output] : cases)
        EXPECT_EQ(percent_encode(input), output) << input;
}

TEST(SameOriginPath, KeepsOnlyPathQueryAndFragment) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"https://any.example/app/kestrel?standalone=1&sv=1.0.0.2", "/app/kestrel?standalone=1&sv=1.0.0.2"},
        {"/a/b", "/a/b"},
        {"a/b", "/b"},
        {"", "/"},
        {" \t\n", "/"},
        {"https://host.example", "/"},
        {"https://host.example?x=1", "/?x=1"},
        {"https://host.example#top", "/#top"},
        {"//other/x", "/other/x"},
        {"https://host.example///x", "/x"},
        {"/p?u=https://other/y", "/y"},
        {"  /a  ", "/a"},
        {"\xE3\x80\x80/a\xC2\xA0", "/a"},
        {"https://h.example/%2e%2E/../\xC3\xBC", "/%2e%2E/../\xC3\xBC"},
        {"https://h.example:8443/", "/"},
    };
    for (const auto& [input, output] : cases)
        EXPECT_EQ(same_origin_path(input), output) << input;
}

TEST(SessionUrl, EncodesTicketAndPathWhole) {
    std::string origin(build::vendor_origin);
    EXPECT_EQ(
        session_url("Tk-._~09azAZ", "/app/kestrel?standalone=1&sv=1.0.0.2"),
        origin +
            "/api/sso/session?ticket=Tk-._~09azAZ&next=%2Fapp%2Fkestrel%3Fstandalone%3D1%26sv%3D1.0.0.2");
    EXPECT_EQ(session_url("a+b/c=&", "/"), origin + "/api/sso/session?ticket=a%2Bb%2Fc%3D%26&next=%2F");
}

} // namespace
} // namespace velko::signin
