// libFuzzer target for the URL parser: no input may crash it or trip a sanitizer, every URL it gives
// is ASCII, and parsing a URL's serialisation again gives the same serialisation (the URL Standard
// makes parse-then-serialize idempotent).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "velko/platform/url.hpp"

namespace {

void check(bool condition) {
    if (!condition) std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    auto url = velko::platform::Url::parse(input);
    if (!url) {
        check(!url.error().empty());
        return 0;
    }
    const std::string& href = url->href();
    for (char c : href)
        check(static_cast<unsigned char>(c) >= 0x20 && static_cast<unsigned char>(c) < 0x7F);
    check(href.substr(0, url->scheme().size()) == url->scheme() && href[url->scheme().size()] == ':');
    check(url->host().has_value() || url->hostname().empty());
    (void)url->origin();
    (void)url->search();
    (void)url->hash();

    auto again = velko::platform::Url::parse(href);
    check(again.has_value());
    check(again->href() == href);
    check(again->origin() == url->origin());
    return 0;
}
