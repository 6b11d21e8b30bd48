// What the local scheme serves of the application's own content.
#include <gtest/gtest.h>

#include "velko/framework/local_pages.hpp"

using namespace velko::framework;
using namespace velko::framework::detail;

namespace {

// Stands in for the application's embedded files. The body is built from the key that was asked
// for, so a response's body tells which key the lookup ended up with.
class TableOf final : public AssetTable {
public:
    // Keys match byte for byte, leading slash included: "/INDEX.HTML" is a miss although
    // "/index.html" is known. A miss is an empty optional, so the caller can tell a missing entry
    // from an empty one.
    std::optional<std::string> get(std::string_view key) const override {
        for (std::string_view known : {"/index.html", "/app.js", "/style.css", "/data.json", "/logo.svg",
                                       "/icon.png", "/favicon.ico", "/code.wasm", "/font.woff2", "/page.htm",
                                       "/module.mjs", "/notes.txt", "/sub/page.html", "/noext"})
            if (key == known) return "content of " + std::string(key);
        return std::nullopt;
    }
    // Visits nothing, so a body that reaches a response can have come from get() alone.
    void
    for_each(const std::function<void(std::string_view, std::span<const std::uint8_t>)>&) const override {}
};

TEST(LocalPages, TheRootIsTheIndexAndTheTypeFollowsTheExtension) {
    struct Case {
        const char* uri;
        int status;
        const char* mime;
        const char* body;
    };
    // Rows with the same body show which spellings lead to one entry: the bare host, "/" and
    // "/index.html?x=1#top" give "content of /index.html", so the query and the fragment are gone
    // before the key is looked up. A key with a directory, such as "/sub/page.html", is kept
    // whole.
    const Case cases[] = {
        {"velko-app://localhost/", 200, "text/html; charset=utf-8", "content of /index.html"},
        {"velko-app://localhost", 200, "text/html; charset=utf-8", "content of /index.html"},
        {"velko-app://localhost/index.html", 200, "text/html; charset=utf-8", "content of /index.html"},
        {"velko-app://localhost/index.html?x=1#top", 200, "text/html; charset=utf-8",
         "content of /index.html"},
        {"velko-app://localhost/page.htm", 200, "text/html; charset=utf-8", "content of /page.htm"},
        {"velko-app://localhost/sub/page.html", 200, "text/html; charset=utf-8", "content of /sub/page.html"},
        {"velko-app://localhost/app.js", 200, "text/javascript; charset=utf-8", "content of /app.js"},
        {"velko-app://localhost/module.mjs", 200, "text/javascript; charset=utf-8", "content of /module.mjs"},
        {"velko-app://localhost/style.css", 200, "text/css; charset=utf-8", "content of /style.css"},
        {"velko-app://localhost/data.json", 200, "application/json", "content of /data.json"},
        {"velko-app://localhost/logo.svg", 200, "image/svg+xml", "content of /logo.svg"},
        {"velko-app://localhost/icon.png", 200, "image/png", "content of /icon.png"},
        {"velko-app://localhost/favicon.ico", 200, "image/x-icon", "content of /favicon.ico"},
        {"velko-app://localhost/code.wasm", 200, "application/wasm", "content of /code.wasm"},
        {"velko-app://localhost/font.woff2", 200, "font/woff2", "content of /font.woff2"},
        // An extension the table does not know, or none, is plain bytes.
        {"velko-app://localhost/notes.txt", 200, "application/octet-stream", "content of /notes.txt"},
        {"velko-app://localhost/noext", 200, "application/octet-stream", "content of /noext"},
        // Nothing else: no such entry, another host, the key in another case, not a URL at all.
        {"velko-app://localhost/missing.html", 404, "", ""},
        {"velko-app://localhost/INDEX.HTML", 404, "", ""},
        {"velko-app://elsewhere/index.html", 404, "", ""},
        {"velko-app:", 404, "", ""},
        {"", 404, "", ""},
    };
    TableOf table;
    // These checks are not fatal and carry the URI, so a bad row is named and the rows after it
    // still run. For a 404 row they also prove that neither a type nor a body comes along.
    for (const auto& c : cases) {
        auto response = local_response(&table, c.uri);
        EXPECT_EQ(response.status, c.status) << c.uri;
        EXPECT_EQ(response.mime, c.mime) << c.uri;
        EXPECT_EQ(response.body, c.body) << c.uri;
    }
    // Without a table the scheme serves nothing.
    EXPECT_EQ(local_response(nullptr, "velko-app://localhost/").status, 404);
}

} // namespace
