// A headless application with a small grant table, for the framework's tests.
#pragma once

#include <initializer_list>
#include <string>

#include "velko/framework/context.hpp"
#include "velko/framework/handles.hpp"
#include "velko/framework/plugins.hpp"

namespace velko::framework::testing {

inline constexpr const char* granted_origin = "https://app.velko.example/app/kestrel?standalone=1";

// Grants every key to the application's own content and to https://app.velko.example, in the windows
// "main" and "velko-battle-*".
inline AppContext context_granting(std::initializer_list<std::string> keys) {
    AppContext ctx;
    ctx.config.identifier = "io.velko.test";
    ctx.config.product_name = "Velko-test";
    ctx.package.name = "velko-test";
    ctx.package.version = SemVer::parse("1.2.3").value();
    ctx.global_page_api_scripts = {global_page_api_script()};
    for (const auto& key : keys) {
        for (int local = 0; local < 2; ++local) {
            GrantOrigin origin = LocalOrigin{};
            if (!local) origin = UrlPattern::compile("https://app.velko.example").value();
            ctx.capabilities.allowed[key].push_back(
                CommandGrant{std::move(origin), {"main", "velko-battle-*"}, {}, std::nullopt});
        }
    }
    return ctx;
}

inline WindowSettings window_at(std::string label, const char* url = granted_origin) {
    WindowSettings settings;
    settings.label = std::move(label);
    settings.page = WebViewUrl::external(platform::Url::parse(url).value());
    return settings;
}

} // namespace velko::framework::testing
