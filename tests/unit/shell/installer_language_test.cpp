/*
 * Checks how the installer's language is found: candidate key names are derived from the
 * application's data, `reg` is queried for each in turn, and the last piece of its output is read
 * as a language number. The first tests call the pure steps directly. The FakeReg tests run the
 * whole search against a fake tool set up through environment variables, then compare the calls it
 * logged.
 */
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <unistd.h>

#include "velko/shell/installer_language.hpp"

using namespace velko::shell;

using Calls = std::vector<std::vector<std::string>>;

namespace {

// Has no publisher, so its one candidate is "velko", the second piece of the identifier.
const InstallerLanguageSource kestrel{std::nullopt, "io.velko.desktop.kestrel", "Velko-kestrel"};

// Shaped like the output of `reg query`: the key on one line, then name, type and data. The data
// is the last piece, and the line breaks after it must not count as one.
std::string reg_output(std::string_view data) {
    return "\r\nHKEY_CURRENT_USER\\Software\\velko\\Velko-kestrel\r\n    Installer Language    REG_SZ    " +
           std::string(data) + "\r\n\r\n";
}

// Puts the fake `reg` first on PATH, answering every query with `data` (none: no such value), and
// reads back its calls.
class FakeReg : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test programs that run at the same time from sharing a log.
        m_dir = std::filesystem::temp_directory_path() / ("velko-fake-reg-" + std::to_string(::getpid()));
        std::filesystem::create_directories(m_dir);
        m_old_path = std::getenv("PATH") ? std::getenv("PATH") : "";
        ::setenv("PATH", (std::string(VELKO_FAKE_BIN) + ":" + m_old_path).c_str(), 1);
        ::setenv("VELKO_FAKE_LOG", (m_dir / "calls").c_str(), 1);
        ::unsetenv("VELKO_FAKE_REG_OUTPUT");
        ::unsetenv("VELKO_FAKE_REG_EXIT");
    }
    void TearDown() override {
        ::setenv("PATH", m_old_path.c_str(), 1);
        ::unsetenv("VELKO_FAKE_LOG");
        ::unsetenv("VELKO_FAKE_REG_OUTPUT");
        ::unsetenv("VELKO_FAKE_REG_EXIT");
        std::filesystem::remove_all(m_dir);
    }
    static void answer(const char* data) { ::setenv("VELKO_FAKE_REG_OUTPUT", data, 1); }
    // The arguments of each call, in order.
    Calls calls() const {
        // With no log file the loop ends at once and the list is empty, which is how a test sees
        // that no query was started. Otherwise each line is one JSON object holding the arguments
        // of one call.
        std::ifstream in(m_dir / "calls");
        Calls out;
        for (std::string line; std::getline(in, line);)
            out.push_back(nlohmann::json::parse(line).at("args"));
        return out;
    }
    // The value name contains a space and must arrive as one argument.
    static std::vector<std::string> query(const std::string& key) {
        return {"query", key, "/v", "Installer Language"};
    }

    std::filesystem::path m_dir;
    std::string m_old_path;
};

} // namespace

TEST(InstallerLanguage, CandidatesFromPublisherThenSecondPiece) {
    using V = std::vector<std::string>;
    EXPECT_EQ(installer_language_candidates(kestrel), V{"velko"});
    EXPECT_EQ(installer_language_candidates({"Acme", "io.velko.desktop.kestrel", "P"}), (V{"Acme", "velko"}));
    EXPECT_EQ(installer_language_candidates({std::nullopt, "io.velko", "P"}), V{"velko"});
    // An empty second piece still counts as a candidate, while an identifier without a dot, as in
    // the next check, has none.
    EXPECT_EQ(installer_language_candidates({std::nullopt, "io..x", "P"}), V{""});
    EXPECT_EQ(installer_language_candidates({std::nullopt, "kestrel", "P"}), V{});
    EXPECT_EQ(installer_language_candidates({"Acme", "kestrel", "P"}), V{"Acme"});
}

TEST(InstallerLanguage, ValueDataAsALanguage) {
    struct Case {
        // The result has two levels: `number` says whether the data parsed at all, and `language`
        // which known language it named, if it named one.
        const char* data;
        bool number;
        const char* language; // nullptr: another language
    };
    // The low ten bits of the number pick the language: 1065 is 0x429, which leaves 41, so 1065
    // and 41 both give "fa". Likewise 2057 leaves 9 for "en" and 3073 leaves 1 for "ar". The
    // number must fit 32 bits, so 4294967295 is a number of another language and 4294967296 is no
    // number. One leading plus is accepted.
    for (const Case& c : std::initializer_list<Case>{{"1065", true, "fa"},
                                                     {"1033", true, "en"},
                                                     {"2057", true, "en"},
                                                     {"1025", true, "ar"},
                                                     {"3073", true, "ar"},
                                                     {"1036", true, nullptr},
                                                     {"+1065", true, "fa"},
                                                     {"41", true, "fa"},
                                                     {"4294967295", true, nullptr},
                                                     {"-1065", false, nullptr},
                                                     {"x1065", false, nullptr},
                                                     {"4294967296", false, nullptr},
                                                     {"++1065", false, nullptr},
                                                     {"+", false, nullptr},
                                                     {"0x429", false, nullptr},
                                                     {"1065\xff", false, nullptr}}) {
        auto result = language_of_reg_output(reg_output(c.data));
        // Must be an ASSERT, since the result is dereferenced below when a number is expected.
        ASSERT_EQ(result.has_value(), c.number) << c.data;
        if (!c.number) continue;
        EXPECT_EQ(result->value_or("other"), c.language ? c.language : "other") << c.data;
    }
    // Empty or blank output has no last piece, hence no number.
    EXPECT_FALSE(language_of_reg_output(""));
    EXPECT_FALSE(language_of_reg_output(" \r\n\t"));
    EXPECT_EQ(language_of_reg_output("1065"), std::optional<std::string>("fa"));
    // The piece is cut at any Unicode white space, a no-break space among it.
    EXPECT_EQ(language_of_reg_output("REG_SZ\xc2\xa0"
                                     "1033\xe3\x80\x80"),
              std::optional<std::string>("en"));
}

TEST_F(FakeReg, AsksTheOneKeyOfThisApplication) {
    answer("1065");
    EXPECT_EQ(installer_language(kestrel), "fa");
    EXPECT_EQ(calls(), Calls{query("HKCU\\Software\\velko\\Velko-kestrel")});
}

TEST_F(FakeReg, ExitStatusIsNotExamined) {
    answer("2057");
    ::setenv("VELKO_FAKE_REG_EXIT", "1", 1);
    // The fake exits with 1, yet its output is still used.
    EXPECT_EQ(installer_language(kestrel), "en");
}

TEST_F(FakeReg, NoValueLeavesTheLanguageUnset) {
    EXPECT_EQ(installer_language(kestrel), std::nullopt);
    // The query was made and came back without a value, unlike the case below where nothing is
    // started.
    EXPECT_EQ(calls().size(), 1u);
}

TEST_F(FakeReg, NoDotAndNoPublisherStartsNothing) {
    EXPECT_EQ(installer_language({std::nullopt, "kestrel", "Velko-kestrel"}), std::nullopt);
    EXPECT_TRUE(calls().empty());
}

TEST_F(FakeReg, NotANumberTriesTheNextCandidate) {
    // Both queries get this same answer. It is no number, so the search goes on from Acme to velko
    // and ends with nothing.
    answer("x1065");
    EXPECT_EQ(installer_language({"Acme", "io.velko.desktop.kestrel", "Velko-kestrel"}), std::nullopt);
    EXPECT_EQ(calls(), (Calls{query("HKCU\\Software\\Acme\\Velko-kestrel"),
                              query("HKCU\\Software\\velko\\Velko-kestrel")}));
}

TEST_F(FakeReg, AnotherLanguageStopsTheSearch) {
    // 1036 is a valid number, so the first candidate settles the search even though its language
    // is not one of the known ones.
    answer("1036");
    EXPECT_EQ(installer_language({"Acme", "io.velko.desktop.kestrel", "Velko-kestrel"}), std::nullopt);
    EXPECT_EQ(calls().size(), 1u);
}

TEST_F(FakeReg, AbsentProductNameGivesAnEmptyProductKey) {
    answer("1025");
    EXPECT_EQ(installer_language({std::nullopt, "io.velko.desktop.kestrel", std::nullopt}), "ar");
    // The key keeps its final backslash with nothing after it.
    EXPECT_EQ(calls(), Calls{query("HKCU\\Software\\velko\\")});
}

TEST(InstallerLanguage, MissingToolMeansNoLanguage) {
    // Replaces the whole PATH, so that neither the fake nor a real `reg` can be found. EXPECT does
    // not return on failure, so the old value is put back either way.
    std::string old_path = std::getenv("PATH") ? std::getenv("PATH") : "";
    ::setenv("PATH", "/nonexistent", 1);
    EXPECT_EQ(installer_language(kestrel), std::nullopt);
    ::setenv("PATH", old_path.c_str(), 1);
}
