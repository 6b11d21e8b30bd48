#include <cstdio>
#include <cstdlib>

#include "page_commands.hpp"
#include "velko/commands/dispatch.hpp"
#include "velko/commands/installer.hpp"
#include "velko/commands/installer_rules.hpp"
#include "velko/platform/environment.hpp"

namespace velko::commands {

namespace {

inline constexpr std::string_view progress_event = "velko://update-progress";

// The page reads the members in this order, which an nlohmann::json object would sort away.
framework::JsonText progress_event_payload(const Download& download) {
    return framework::JsonText::from({{"received", download.received},
                                      {"total", download.total},
                                      {"percent", progress_percent(download.received, download.total)}});
}

// The three commands receive and start code, so only the application's own page may use them.
bool refuse_foreign_page(framework::Invocation& call) {
    if (is_own_page(call.window())) return false;
    call.reject("update: not the application's own page");
    return true;
}

} // namespace

void update_begin(framework::Invocation& call) {
    auto filename = call.required_string("filename");
    if (!filename) return (void)call.reject(std::move(filename.error()));
    auto total = call.optional_u64("total");
    if (!total) return (void)call.reject(std::move(total.error()));
    auto slot = call.state<UpdateSlot>();
    if (!slot) return (void)call.reject(std::move(slot.error()));
    if (refuse_foreign_page(call)) return;

    auto file = begin_download(**slot, *filename, *total, platform::temp_dir());
    if (!file) return (void)call.reject(std::move(file.error()));
    call.resolve(path_text(*file));
}

void update_chunk(framework::Invocation& call) {
    // A chunk is a megabyte or more of base64: read in place, not copied.
    auto data = call.required_string_view("data");
    if (!data) return (void)call.reject(std::move(data.error()));
    auto slot = call.state<UpdateSlot>();
    if (!slot) return (void)call.reject(std::move(slot.error()));
    if (refuse_foreign_page(call)) return;

    auto download = receive_chunk(**slot, *data);
    if (!download) return (void)call.reject(std::move(download.error()));
    (void)call.app().emit(progress_event, progress_event_payload(*download));
    call.resolve(download->received);
}

void update_install(framework::Invocation& call) {
    auto slot = call.state<UpdateSlot>();
    if (!slot) return (void)call.reject(std::move(slot.error()));
    if (refuse_foreign_page(call)) return;

    auto file = start_installer(**slot);
    if (!file) return (void)call.reject(std::move(file.error()));
    exit_after_installer_started([app = call.app()] {
        // Without a loop to end, the process ends itself with the same code, as the framework ends it
        // after its loop: std::exit would run the static destructors under the main thread, which may
        // still be tearing the toolkit down.
        if (!app.exit(0)) {
            std::fflush(nullptr);
            std::_Exit(0);
        }
    });
    call.resolve(path_text(*file));
}

} // namespace velko::commands
