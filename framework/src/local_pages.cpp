/*
 * Answers a request for a local page from the asset table. A URL that does not parse, another
 * host, no table or an unknown path leaves the response as it was constructed; a hit fills in
 * status, type and body.
 */
#include "velko/framework/local_pages.hpp"

#include "velko/framework/handles.hpp"
#include "velko/platform/url.hpp"

namespace velko::framework::detail {

namespace {

// Suffixes are compared case-sensitively, so "/a.PNG" gets the generic binary type.
const char* content_type_for(std::string_view path) {
    auto ends = [&](std::string_view ext) { return path.ends_with(ext); };
    if (ends(".html") || ends(".htm")) return "text/html; charset=utf-8";
    if (ends(".js") || ends(".mjs")) return "text/javascript; charset=utf-8";
    if (ends(".css")) return "text/css; charset=utf-8";
    if (ends(".json")) return "application/json";
    if (ends(".svg")) return "image/svg+xml";
    if (ends(".png")) return "image/png";
    if (ends(".ico")) return "image/x-icon";
    if (ends(".wasm")) return "application/wasm";
    if (ends(".woff2")) return "font/woff2";
    return "application/octet-stream";
}

} // namespace

LocalResponse local_response(const AssetTable* assets, std::string_view uri) {
    LocalResponse response;
    auto url = platform::Url::parse(uri);
    if (!url || url->host() != local_host || !assets) return response;
    std::string key(url->pathname());
    if (key.empty() || key == "/") key = "/index.html";
    auto body = assets->get(key);
    if (!body) return response;
    response.status = 200;
    // Taken from the key after the root was mapped, so "/" is served as HTML.
    response.mime = content_type_for(key);
    response.body = std::move(*body);
    return response;
}

} // namespace velko::framework::detail
