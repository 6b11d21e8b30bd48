#include "velko/commands/addresses.hpp"

namespace velko::commands {

namespace {

bool same_host(const platform::Url& a, const platform::Url& b) {
    return a.host() && b.host() && *a.host() == *b.host();
}

} // namespace

Result<PanelAddress, AddressRefusal> check_panel_address(std::string_view panel_url,
                                                         std::string_view address) {
    auto panel = platform::Url::parse(panel_url);
    if (!panel) return Unexpected(AddressRefusal::NoPanelAddress);
    auto url = platform::Url::parse(address);
    if (!url) return Unexpected(AddressRefusal::BadAddress);
    if (url->scheme() != "https" || !same_host(*url, *panel)) return Unexpected(AddressRefusal::ForeignHost);
    return PanelAddress{std::move(*panel), std::move(*url)};
}

bool is_own_page_address(std::string_view panel_url, std::string_view window_label,
                         std::optional<std::string_view> current_url) {
    auto panel = platform::Url::parse(panel_url);
    if (!panel || !current_url) return false;
    auto current = platform::Url::parse(*current_url);
    if (!current || current->scheme() != "https" || !same_host(*current, *panel)) return false;
    return window_label == "main";
}

} // namespace velko::commands
