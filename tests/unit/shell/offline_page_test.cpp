#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

#include "velko/shell/offline_page.hpp"

using namespace velko::shell;

namespace {

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

} // namespace

TEST(OfflinePage, HtmlEscapeLeavesTheApostrophe) {
    EXPECT_EQ(html_escape("a&b<c>d\"e'f"), "a&amp;b&lt;c&gt;d&quot;e'f");
    // "&" goes first, so an inserted reference is not escaped twice or left half done.
    EXPECT_EQ(html_escape("&lt;"), "&amp;lt;");
}

TEST(OfflinePage, ErrorTextCarriesTheSignedStatus) {
    EXPECT_EQ(offline_error_text(6), "کدِ خطا · error 6");
    EXPECT_EQ(offline_error_text(-2147467259), "کدِ خطا · error -2147467259");
}

// The whole page, byte for byte, for a title and a start URL that try to break out of every place
// they are written to; the expected page is written out by hand.
TEST(OfflinePage, BytesForATrickyTitleAndStartUrl) {
    std::string title = "K&<b>\"x\"</b>'{{error}}";
    std::string start_url = "https://velko.example/app/kestrel?a=1&b=\"</script><!--\\\xe2\x80\xa8";
    std::string page = offline_page_html(title, start_url, 12);
    EXPECT_EQ(page, read_file(VELKO_SHELL_FIXTURES "/offline-page-tricky.html"));
}
