// Which page addresses belong to the panel's host, and which page is the application's own.
#pragma once

#include <optional>
#include <string_view>

#include "velko/platform/result.hpp"
#include "velko/platform/url.hpp"

namespace velko::commands {

enum class AddressRefusal { NoPanelAddress, BadAddress, ForeignHost };

struct PanelAddress {
    platform::Url panel;
    platform::Url address;
};

// Parses the page's address and accepts it only as https on the panel URL's host, compared as the
// URL parser serialises both hosts. Port, user information, path, query and fragment are free.
Result<PanelAddress, AddressRefusal> check_panel_address(std::string_view panel_url,
                                                         std::string_view address);

// The own-page rule on plain values: an https page on the panel URL's host, shown in the window
// labelled "main". A page whose address cannot be read is not the own page.
bool is_own_page_address(std::string_view panel_url, std::string_view window_label,
                         std::optional<std::string_view> current_url);

} // namespace velko::commands
