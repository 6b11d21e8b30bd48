#include "velko/commands/instances.hpp"

#include "velko/commands/addresses.hpp"
#include "velko/platform/environment.hpp"
#include "velko/platform/process.hpp"

namespace velko::commands {

Result<void> open_app_instance(std::string_view panel_url, std::string_view url) {
    auto address = check_panel_address(panel_url, url);
    if (!address) {
        switch (address.error()) {
        case AddressRefusal::NoPanelAddress:
            return fail("velko_open_app_window: no panel address");
        case AddressRefusal::BadAddress:
            return fail("bad address");
        case AddressRefusal::ForeignHost:
            break;
        }
        return fail("foreign host refused");
    }
    auto executable = platform::current_executable();
    if (!executable) return fail(std::move(executable.error()));
    // The new instance accepts its first argument as its start address only by the same host rule,
    // which the check above has already applied. It is an application of its own: ending this one's
    // process group must not end it.
    return platform::spawn_detached(platform::ProcessSpec{
        .argv = {executable->string(), address->address.href()}, .session = platform::Session::OwnSession});
}

} // namespace velko::commands
