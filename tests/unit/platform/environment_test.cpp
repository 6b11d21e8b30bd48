/*
 * Checks the look-up and setting of environment variables, the folders derived from them, and a
 * few facts about the running process. The variables belong to the whole process, so the tests set
 * or clear the ones they depend on before they look.
 */
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>

#include "velko/platform/clock.hpp"
#include "velko/platform/environment.hpp"

#include "scoped_env.hpp"

using namespace velko::platform;

TEST(Environment, AbsentAndEmptyAreApart) {
    ::unsetenv("VELKO_TEST_ABSENT");
    ::setenv("VELKO_TEST_EMPTY", "", 1);
    EXPECT_FALSE(env_var("VELKO_TEST_ABSENT").has_value());
    ASSERT_TRUE(env_var("VELKO_TEST_EMPTY").has_value());
    EXPECT_EQ(*env_var("VELKO_TEST_EMPTY"), "");
}

TEST(Environment, SetIfAbsentKeepsPresentValuesEvenEmpty) {
    ::unsetenv("VELKO_TEST_DEFAULT");
    // The result has two layers: the outer one tells whether the call worked, the inner bool
    // whether the variable was set by it.
    auto first = set_env_if_absent("VELKO_TEST_DEFAULT", "1");
    ASSERT_TRUE(first);
    EXPECT_TRUE(*first);
    EXPECT_EQ(*env_var("VELKO_TEST_DEFAULT"), "1");

    ::setenv("VELKO_TEST_DEFAULT", "", 1);
    // An empty value counts as present, so the call succeeds, reports false and leaves it empty.
    auto second = set_env_if_absent("VELKO_TEST_DEFAULT", "1");
    ASSERT_TRUE(second);
    EXPECT_FALSE(*second);
    EXPECT_EQ(*env_var("VELKO_TEST_DEFAULT"), "");
}

TEST(Environment, SetIfAbsentReportsTheSystemError) {
    // A name with '=' is refused by setenv(3) with EINVAL.
    auto result = set_env_if_absent("BAD=NAME", "1");
    ASSERT_FALSE(result);
    EXPECT_NE(result.error().find("BAD=NAME"), std::string::npos);
    EXPECT_NE(result.error().find("`1`"), std::string::npos);
}

TEST(Environment, XdgFoldersFollowTheBaseDirectoryRules) {
    ::setenv("HOME", "/home/alice", 1);
    ::setenv("XDG_DATA_HOME", "relative/ignored", 1);
    ::unsetenv("XDG_CACHE_HOME");
    // A relative XDG_DATA_HOME is passed over as if unset, which leaves the default below HOME;
    // the absolute one further down is taken as it stands.
    EXPECT_EQ(xdg_data_home(), std::filesystem::path("/home/alice/.local/share"));
    EXPECT_EQ(xdg_cache_home(), std::filesystem::path("/home/alice/.cache"));
    ::setenv("XDG_DATA_HOME", "/data", 1);
    EXPECT_EQ(xdg_data_home(), std::filesystem::path("/data"));
}

TEST(Environment, TheTemporaryFolderIsTheUsersOwn) {
    // An empty TMPDIR counts as unset, and TMP is not consulted: with "/shared" there the answer
    // is still the cache folder plus "tmp".
    const struct {
        std::optional<std::string> tmpdir;
        std::optional<std::string> tmp; // what a look-up of the system's shared folder also reads
        const char* expected;
    } cases[] = {
        {"/home/alice/t", std::nullopt, "/home/alice/t"},
        {std::nullopt, std::nullopt, "/home/alice/.cache/tmp"},
        {"", std::nullopt, "/home/alice/.cache/tmp"},
        {std::nullopt, "/shared", "/home/alice/.cache/tmp"},
    };
    for (const auto& c : cases) {
        ScopedEnv env;
        env.set("HOME", "/home/alice");
        env.set("XDG_CACHE_HOME", std::nullopt);
        env.set("TMPDIR", c.tmpdir);
        env.set("TMP", c.tmp);
        EXPECT_EQ(temp_dir(), std::filesystem::path(c.expected)) << c.tmpdir.value_or("(unset)");
    }
}

TEST(Environment, ExecutableAndProcessIdentity) {
    auto exe = current_executable();
    ASSERT_TRUE(exe);
    // Tied to the name of the test binary, so renaming that breaks this check.
    EXPECT_EQ(exe->filename(), "platform_unit_tests");
    EXPECT_GT(process_id(), 0);
    // Tells milliseconds since the epoch from seconds, which would be a thousand times smaller,
    // and from a clock that counts from boot.
    EXPECT_GT(wall_millis(), 1'600'000'000'000);
}
