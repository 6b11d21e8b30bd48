// The argument readers, through the real channel: a page call with arguments, the handler reading
// one of them, and the reply.
#include <gtest/gtest.h>
#include <limits>

#include "test_app.hpp"
#include "velko/framework/headless.hpp"

using namespace velko::framework;
using namespace velko::framework::testing;

namespace {

// Each command reads `v` with one reader and replies with what it read, or with the rejection.
bool read_one(Invocation inv) {
    const std::string& cmd = inv.command();
    auto answer = [&](auto result) {
        if (!result) return (void)inv.reject(result.error());
        if constexpr (requires { result->has_value(); }) {
            if (!result->has_value()) return (void)inv.resolve("absent");
            inv.resolve(**result);
        } else {
            inv.resolve(*result);
        }
    };
    if (cmd == "required_string")
        answer(inv.required_string("v"));
    else if (cmd == "required_string_view")
        answer(inv.required_string_view("v"));
    else if (cmd == "optional_string")
        answer(inv.optional_string("v"));
    else if (cmd == "rate")
        answer(inv.optional_f32("v"));
    else if (cmd == "total")
        answer(inv.optional_u64("v"));
    else if (cmd == "width")
        answer(inv.optional_f64("v"));
    else
        return false;
    return true;
}

// An application whose one window may call every reader's command.
std::unique_ptr<HeadlessApp> reader_app() {
    Builder builder;
    builder.invoke_handler(read_one);
    builder.setup([](AppHandle handle) -> velko::Result<void> {
        if (auto built = handle.build_window(window_at("main")); !built) return velko::fail(built.error());
        return {};
    });
    return HeadlessApp::start(std::move(builder),
                              context_granting({"required_string", "required_string_view", "optional_string",
                                                "rate", "total", "width"}))
        .value();
}

struct ArgCase {
    const char* reader;
    const char* args;     // JSON text of the arguments object
    nlohmann::json value; // expected reply when `error` is empty
    const char* error;    // expected rejection
};

TEST(Arguments, ReadersAcceptAndRejectAsDocumented) {
    const ArgCase cases[] = {
        {"required_string", R"({"v":"hi"})", "hi", ""},
        {"required_string", R"({"v":""})", "", ""},
        {"required_string", R"({})", nullptr,
         "invalid args `v` for command `required_string`: missing required key `v`"},
        {"required_string", R"({"v":null})", nullptr,
         "invalid args `v` for command `required_string`: invalid type: null, expected a string"},
        {"required_string", R"({"v":3})", nullptr,
         "invalid args `v` for command `required_string`: invalid type: unsigned integer, expected a string"},
        {"required_string_view", R"({"v":"hi"})", "hi", ""},
        {"required_string_view", R"({"v":null})", nullptr,
         "invalid args `v` for command `required_string_view`: invalid type: null, expected a string"},
        {"optional_string", R"({})", "absent", ""},
        {"optional_string", R"({"v":null})", "absent", ""},
        {"optional_string", R"({"v":"fa"})", "fa", ""},
        {"optional_string", R"({"v":true})", nullptr,
         "invalid args `v` for command `optional_string`: invalid type: boolean, expected a string"},
        {"rate", R"({"v":1.5})", 1.5, ""},
        {"rate", R"({"v":-2})", -2.0, ""},
        {"rate", R"({"v":null})", "absent", ""},
        // Beyond a float's range: the largest float of that sign, never a conversion out of range.
        {"rate", R"({"v":1e300})", std::numeric_limits<float>::max(), ""},
        {"rate", R"({"v":-1e300})", -std::numeric_limits<float>::max(), ""},
        {"rate", R"({"v":"fast"})", nullptr,
         "invalid args `v` for command `rate`: invalid type: string, expected a number"},
        {"total", R"({"v":1000})", 1000, ""},
        {"total", R"({"v":0})", 0, ""},
        {"total", R"({"v":18446744073709551615})", 18446744073709551615ull, ""},
        {"total", R"({})", "absent", ""},
        {"total", R"({"v":12.5})", nullptr,
         "invalid args `v` for command `total`: invalid type: floating point number, expected a non-negative "
         "integer"},
        {"total", R"({"v":12.0})", nullptr,
         "invalid args `v` for command `total`: invalid type: floating point number, expected a non-negative "
         "integer"},
        {"total", R"({"v":-1})", nullptr,
         "invalid args `v` for command `total`: invalid type: integer, expected a non-negative integer"},
        {"total", R"({"v":"5"})", nullptr,
         "invalid args `v` for command `total`: invalid type: string, expected a non-negative integer"},
        {"width", R"({"v":1000.5})", 1000.5, ""},
        {"width", R"({"v":100})", 100.0, ""},
        {"width", R"({"v":null})", "absent", ""},
        {"width", R"({"v":[1]})", nullptr,
         "invalid args `v` for command `width`: invalid type: array, expected a number"},
    };
    auto app = reader_app();
    for (const auto& c : cases) {
        auto reply = app->call({.origin = granted_origin,
                                .window = "main",
                                .command = c.reader,
                                .args = nlohmann::json::parse(c.args),
                                .raw = std::nullopt,
                                .with_key = true});
        std::string label = std::string(c.reader) + " " + c.args;
        if (*c.error == '\0') {
            ASSERT_TRUE(reply) << label << ": " << reply.error();
            if (c.value.is_number_float())
                EXPECT_FLOAT_EQ(reply->get<double>(), c.value.get<double>()) << label;
            else
                EXPECT_EQ(*reply, c.value) << label;
        } else {
            ASSERT_FALSE(reply) << label;
            EXPECT_EQ(reply.error(), c.error) << label;
        }
    }
    // A raw body fails the first reader.
    auto raw = app->call({.origin = granted_origin,
                          .window = "main",
                          .command = "required_string",
                          .args = nullptr,
                          .raw = std::vector<std::uint8_t>{1, 2, 3},
                          .with_key = true});
    ASSERT_FALSE(raw);
    EXPECT_EQ(
        raw.error(),
        "invalid args `v` for command `required_string`: a raw body where JSON arguments were expected");
}

TEST(Arguments, TheTextOfTheArgumentsIsReadAsThePageWroteIt) {
    auto app = reader_app();
    auto call = [&](std::string text) {
        return app->call({.origin = granted_origin,
                          .window = "main",
                          .command = "required_string",
                          .args_text = std::move(text),
                          .raw = std::nullopt,
                          .with_key = true});
    };
    // A page that cut its text after 400 UTF-16 code units, in the middle of an emoji.
    EXPECT_EQ(call(R"({"v":"ab\ud83d"})").value(), "ab\uFFFD");
    EXPECT_EQ(call(R"({"v":"\ud83d\ude00"})").value(), "\U0001F600");
    std::string deep = R"({"v":)" + std::string(600, '[') + std::string(600, ']') + "}";
    auto refused = call(deep);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "invalid args `args` for command `required_string`: JSON nested too deeply at "
                               "byte 516: too many nested arrays and objects");
}

} // namespace
