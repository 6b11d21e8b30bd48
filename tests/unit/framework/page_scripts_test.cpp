#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "test_app.hpp"
#include "velko/framework/backend.hpp"
#include "velko/framework/headless.hpp"
#include "velko/framework/ipc_script.hpp"

using namespace velko::framework;
using namespace velko::framework::testing;

namespace {

std::size_t count(std::string_view text, std::string_view part) {
    std::size_t n = 0;
    for (auto at = text.find(part); at != std::string_view::npos; at = text.find(part, at + part.size()))
        ++n;
    return n;
}

std::string own_script_of_a_run() {
    auto app = HeadlessApp::start(Builder{}, context_granting({})).value();
    app->handle().build_window(window_at("main")).value();
    return app->window_state("main")->document_start_scripts.at(0);
}

const std::string placeholders[] = {"@HANDLER@", "@KEY@", "@LONG@"};

} // namespace

// Only the first of a placeholder is filled in: a second would reach the page as it stands.
TEST(PageScripts, TheEmbeddedScriptHoldsEachPlaceholderOnce) {
    for (const auto& placeholder : placeholders)
        EXPECT_EQ(count(detail::ipc_script_template, placeholder), 1u) << placeholder;
}

// The key is the run's own, written once; the handler name and the long-text length are the
// constants the native side uses; the rest of the script is the embedded text unchanged.
TEST(PageScripts, EachRunWritesItsKeyOnceAndTheNativeConstantsIntoTheScript) {
    std::string template_filled(detail::ipc_script_template);
    auto put = [&](std::string_view placeholder, const std::string& value) {
        template_filled.replace(template_filled.find(placeholder), placeholder.size(), value);
    };
    put("@HANDLER@", detail::message_handler_name);
    put("@LONG@", std::to_string(detail::long_text_length));

    std::vector<std::string> keys;
    for (int run = 0; run < 2; ++run) {
        std::string script = own_script_of_a_run();
        for (const auto& placeholder : placeholders)
            EXPECT_EQ(count(script, placeholder), 0u) << placeholder;
        EXPECT_EQ(count(script, std::string("handlers.") + detail::message_handler_name + ";"), 1u);

        std::smatch found;
        ASSERT_TRUE(std::regex_search(script, found, std::regex("var KEY = '([^']*)';")));
        std::string key = found[1];
        EXPECT_TRUE(std::regex_match(key, std::regex("[0-9a-f]{32}"))) << key;
        EXPECT_EQ(count(script, key), 1u);
        keys.push_back(key);

        script.replace(script.find(key), key.size(), "@KEY@");
        EXPECT_EQ(script, template_filled);
    }
    EXPECT_NE(keys[0], keys[1]);
}
