#include "page_commands.hpp"
#include "velko/commands/addresses.hpp"
#include "velko/commands/window_rules.hpp"
#include "velko/shell/page_script.hpp"
#include "velko/shell/start_url.hpp"

namespace velko::commands {

namespace {

// Brings the window forward for real: a bare focus request is refused by window managers that
// prevent focus stealing, a present with the current event time is not.
void bring_to_front(const framework::Window& window) {
    (void)window.show();
    (void)window.present();
}

} // namespace

void window_ctl(framework::Invocation call) {
    auto op = call.required_string("op");
    if (!op) return (void)call.reject(std::move(op.error()));
    auto width = call.optional_f64("width");
    if (!width) return (void)call.reject(std::move(width.error()));
    auto height = call.optional_f64("height");
    if (!height) return (void)call.reject(std::move(height.error()));

    auto operation = parse_window_op(*op);
    if (!operation) return (void)call.reject("velko_window_ctl: unknown op");
    const framework::Window& window = call.window();
    Result<void> outcome;
    switch (*operation) {
    case WindowOp::Size:
        (void)window.set_fullscreen(false);
        (void)window.unmaximize();
        outcome = window.set_size(window_ctl_size(*width, *height));
        if (outcome) (void)window.center();
        break;
    case WindowOp::Close:
        outcome = window.close();
        break;
    case WindowOp::Front:
        (void)window.show();
        outcome = window.present();
        break;
    case WindowOp::Framed:
        outcome = window.set_decorations(true);
        break;
    case WindowOp::Frameless:
        outcome = window.set_decorations(false);
        break;
    case WindowOp::Maximize:
        outcome = window.maximize();
        break;
    case WindowOp::Fullscreen:
        outcome = window.set_fullscreen(true);
        break;
    }
    if (!outcome) return (void)call.reject(std::move(outcome.error()));
    call.resolve(nullptr);
}

void open_window(framework::Invocation call) {
    auto url = call.required_string("url");
    if (!url) return (void)call.reject(std::move(url.error()));
    auto width = call.optional_f64("width");
    if (!width) return (void)call.reject(std::move(width.error()));
    auto height = call.optional_f64("height");
    if (!height) return (void)call.reject(std::move(height.error()));
    auto label = call.optional_string("label");
    if (!label) return (void)call.reject(std::move(label.error()));
    auto title = call.optional_string("title");
    if (!title) return (void)call.reject(std::move(title.error()));

    auto address = check_panel_address(shell::builtin_panel_url(), *url);
    if (!address) {
        switch (address.error()) {
        case AddressRefusal::NoPanelAddress:
            return (void)call.reject("velko_open_window: no panel address");
        case AddressRefusal::BadAddress:
            return (void)call.reject("velko_open_window: bad address");
        case AddressRefusal::ForeignHost:
            break;
        }
        return (void)call.reject("velko_open_window: foreign host refused");
    }

    auto app = call.app();
    std::string window_name = window_label(*label ? std::optional<std::string_view>(**label) : std::nullopt);
    if (auto existing = app.get_window(window_name)) {
        bring_to_front(*existing);
        return (void)call.resolve(nullptr);
    }

    framework::WindowSettings settings;
    settings.label = window_name;
    settings.page = framework::WebViewUrl::external(address->address);
    settings.title = title->value_or(std::string(default_window_title));
    settings.inner_size = new_window_size(*width, *height);
    // The built-in panel is their start address; the boot language is the main window's alone.
    settings.initialization_scripts.push_back(shell::window_init_script(address->panel.href(), std::nullopt));
    auto built = app.build_window(std::move(settings));
    if (!built) return (void)call.reject(std::move(built.error()));
    (void)built->present();
    call.resolve(nullptr);
}

} // namespace velko::commands
