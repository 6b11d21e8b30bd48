/*
 * Runs the rule functions of the command layer on literal inputs and compares what they return:
 * command lookup, speech arguments, installer names and download checks, window sizes and labels,
 * and panel addresses. Most tests walk a local table whose rows pair an input with its exact
 * result, so a changed rule shows up as one named row. The tests call the functions directly,
 * without a fixture, and share only the constant panel address and a small base64 helper, so none
 * depends on another having run first.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <string>
#include <vector>

#include "velko/commands/addresses.hpp"
#include "velko/commands/command_table.hpp"
#include "velko/commands/instances.hpp"
#include "velko/commands/installer_rules.hpp"
#include "velko/commands/speech_rules.hpp"
#include "velko/commands/window_rules.hpp"
#include "velko/platform/base64.hpp"

#include "base64_encode.hpp"

using namespace velko::commands;

// A name must match whole and byte for byte: each known name is also tried with a capital, a blank
// at either end, its last byte missing, a NUL added and its last byte changed.
TEST(CommandNames, EveryNameIsKnownAndNothingNearIt) {
    using enum CommandThread;
    // Written out by hand, not read from the table under test, so a command added, dropped or
    // moved to the other thread fails here until this list changes too.
    const std::vector<std::pair<std::string, CommandThread>> known = {
        {"tts_stop", Main},
        {"tts_speak", Main},
        {"tts_available", Main},
        {"velko_app_ready", Main},
        {"velko_gate_open", Main},
        {"velko_gate_show", Main},
        {"velko_open_app_window", Main},
        {"velko_update_begin", Main},
        {"velko_update_chunk", Main},
        {"velko_update_install", Main},
        {"velko_window_ctl", Task},
        {"velko_open_window", Task},
        {"velko_signin_state", Task},
        {"velko_signin_mint", Task},
        {"velko_signin_share", Task},
        {"velko_signin_forget", Task},
        {"velko_signin_forget_here", Task},
    };
    // The loop below only notices missing names. The equal size is what catches an entry in the
    // table that this list does not know.
    EXPECT_EQ(command_table().size(), known.size());
    for (const auto& [name, thread] : known) {
        SCOPED_TRACE(name);
        const CommandEntry* command = find_command(name);
        // Must be the fatal form, because the next two lines go through the pointer.
        ASSERT_NE(command, nullptr);
        EXPECT_EQ(command->name, name);
        EXPECT_EQ(command->thread, thread);
        std::string upper = name;
        // Works because each name begins with a lower-case ASCII letter: "tts_stop" becomes
        // "Tts_stop".
        upper[0] = static_cast<char>(upper[0] - 'a' + 'A');
        EXPECT_EQ(find_command(upper), nullptr);
        EXPECT_EQ(find_command(name + " "), nullptr);
        EXPECT_EQ(find_command(" " + name), nullptr);
        EXPECT_EQ(find_command(name.substr(0, name.size() - 1)), nullptr);
        // Adding the char gives a std::string one byte longer that ends in NUL. A comparison
        // through C strings would stop there and take it for the plain name.
        EXPECT_EQ(find_command(name + '\0'), nullptr);
        // The last byte differs: a match that looked at a prefix only would take it.
        std::string last = name;
        last.back() = static_cast<char>(last.back() + 1);
        EXPECT_EQ(find_command(last), nullptr);
    }
    // One command under two names.
    EXPECT_EQ(find_command("velko_gate_show")->body, find_command("velko_gate_open")->body);

    // Granted by the capability set, but no command of the shell.
    const std::vector<std::string> without_handler = {"roven_devtools", "roven_private_window",
                                                      "roven_set_options"};
    for (const std::string& name : without_handler)
        EXPECT_EQ(find_command(name), nullptr) << name;
    for (const char* name : {"", "tts", "tts_stop_", "velko_signin_forget_here_", "velko_gate_opem"})
        EXPECT_EQ(find_command(name), nullptr) << name;
    EXPECT_EQ(find_command(std::string(4096, 'v')), nullptr);

    // Copied so that it can be sorted. The order of the grants then does not matter, but a name
    // granted twice still fails the comparison.
    std::vector<std::string> granted(granted_command_names().begin(), granted_command_names().end());
    std::vector<std::string> expected;
    for (const auto& [name, thread] : known)
        expected.push_back(name);
    // The grants are the 17 commands plus these 3 names, 20 in all. A new command therefore needs
    // both a table entry and a grant.
    expected.insert(expected.end(), without_handler.begin(), without_handler.end());
    std::sort(granted.begin(), granted.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(granted, expected);
}

// The result is (rate - 1) * 100, rounded with halves away from zero and held within -90 to 100.
// So 1.125 gives 12.5 and then 13, 0.875 gives -12.5 and then -13, and 0.0 gives -100, which is
// raised to -90. Rates like 1e30 do not fit an int, so the limits have to apply before the
// conversion.
TEST(SpeechRules, RatePercent) {
    const struct {
        float rate;
        int percent;
    } cases[] = {
        {1.0f, 0},
        {0.5f, -50},
        {1.25f, 25},
        {0.1f, -90},
        {0.0f, -90},
        {-3.0f, -90},
        {2.0f, 100},
        {7.5f, 100},
        {1e30f, 100},
        {-1e30f, -90},
        {1.125f, 13},
        {0.875f, -13},
        // In float arithmetic 1.005 is 0.49999952 percent above 1, so it rounds to 0.
        {1.005f, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(speech_rate_percent(c.rate), c.percent) << c.rate;
    // NaN compares false with both limits, so a plain clamp would let it through. It has to come
    // out as 0, the normal speed.
    EXPECT_EQ(speech_rate_percent(std::numeric_limits<float>::quiet_NaN()), 0);
    EXPECT_EQ(speech_rate_percent(std::numeric_limits<float>::infinity()), 100);
}

// The prefix ends at the first hyphen or underscore, whichever comes first: "zh_Hant-TW" is cut at
// the underscore, "pt-BR_x" at the hyphen. A separator at the very start leaves an empty prefix.
TEST(SpeechRules, LanguagePrefix) {
    const struct {
        const char* lang;
        const char* prefix;
    } cases[] = {{"fa-IR", "fa"}, {"en_US", "en"}, {"de", "de"},         {"", ""},
                 {"-x", ""},      {"_x", ""},      {"zh_Hant-TW", "zh"}, {"pt-BR_x", "pt"}};
    for (const auto& c : cases)
        EXPECT_EQ(speech_language_prefix(c.lang), c.prefix) << c.lang;
}

TEST(SpeechRules, TextIsCutAtScalarValuesNotBytes) {
    std::string ascii(500, 'a');
    EXPECT_EQ(cut_to_scalar_values(ascii, 400), std::string(400, 'a'));

    std::string four_byte;
    for (int i = 0; i < 400; ++i)
        four_byte += "\xF0\x9F\x98\x80"; // U+1F600
    // These 400 characters are 1600 bytes and 800 UTF-16 units, yet nothing is cut, so the limit
    // counts neither of those.
    EXPECT_EQ(cut_to_scalar_values(four_byte, 400), four_byte);
    // The "b" is the 401st scalar value and is dropped, although it is only one byte.
    EXPECT_EQ(cut_to_scalar_values(four_byte + "b", 400), four_byte);

    // Persian letters take two bytes each; 401 of them keep 400, never half a letter.
    std::string persian;
    for (int i = 0; i < 401; ++i)
        persian += "\xD8\xB3";
    EXPECT_EQ(cut_to_scalar_values(persian, 400).size(), 800u);
    EXPECT_EQ(cut_to_scalar_values("short", 400), "short");
}

TEST(SpeechRules, BlankText) {
    // Empty text counts as blank, so a caller needs no separate test for it.
    EXPECT_TRUE(is_unicode_blank(""));
    EXPECT_TRUE(is_unicode_blank(" \t\r\n\v\f"));
    // Each of these blanks takes two or three bytes, so the check has to decode UTF-8. Testing
    // byte by byte for ASCII white space would miss them.
    EXPECT_TRUE(is_unicode_blank("\xC2\xA0\xE3\x80\x80\xE2\x80\xA8")); // NBSP, ideographic space, LS
    EXPECT_FALSE(is_unicode_blank("  a "));
    EXPECT_FALSE(is_unicode_blank("\xE2\x80\x8B")); // a zero-width space is no white space
}

TEST(SpeechRules, ArgumentVector) {
    using Argv = std::vector<std::string>;
    // Without a language there is no "-l" at all. The "--" ends the options, so a text such as
    // "-x" below is spoken and not read as an option.
    EXPECT_EQ(speech_arguments("hello", std::nullopt, 1.0f), (Argv{"spd-say", "-r", "0", "--", "hello"}));
    EXPECT_EQ(speech_arguments("-x", std::string_view("fa-IR"), 0.5f),
              (Argv{"spd-say", "-r", "-50", "-l", "fa", "--", "-x"}));
    // An empty language is not the same as none: "-l" stays, with an empty argument. The blanks
    // around the text are kept too.
    EXPECT_EQ(speech_arguments(" hi ", std::string_view(""), 2.0f),
              (Argv{"spd-say", "-r", "100", "-l", "", "--", " hi "}));
}

// Only the part after the last slash or backslash counts. Characters other than ASCII letters,
// digits, dot, hyphen and underscore are then dropped, and dots at both ends are stripped. "Setup
// Tool (2).EXE" becomes "SetupTool2.EXE" and keeps its case. An empty rest is a bad name; a rest
// without a known last ending is an unsupported kind, as with "setup.exe.txt".
TEST(InstallerRules, FileNames) {
    const struct {
        const char* filename;
        const char* result; // the cleaned name, or the rejection text
        bool accepted;
    } cases[] = {
        {"C:\\Users\\a\\Downloads\\Setup Tool (2).EXE", "SetupTool2.EXE", true},
        {"../../x.msi", "x.msi", true},
        {"..setup.deb..", "setup.deb", true},
        {"Kestrel-1.2_x86.AppImage", "Kestrel-1.2_x86.AppImage", true},
        {"a/b\\c/d.deb", "d.deb", true},
        {"installer.zip", "unsupported installer kind", false},
        {"\xD9\x86\xD8\xB5\xD8\xA8.exe", "unsupported installer kind",
         false}, // a Persian word: "exe" is left
        {"setup.exe.txt", "unsupported installer kind", false},
        {"///", "bad installer name", false},
        {"", "bad installer name", false},
        {"...", "bad installer name", false},
        {"dir/", "bad installer name", false},
        {"\xD9\x86\xD8\xB5\xD8\xA8", "bad installer name", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.filename);
        auto name = clean_installer_name(c.filename);
        // Fatal, because the next line reads either the value or the error, and only the expected
        // one is there.
        ASSERT_EQ(name.has_value(), c.accepted);
        EXPECT_EQ(c.accepted ? *name : name.error(), c.result);
    }

    // 124 letters and ".deb" make 128 characters, the longest name accepted. One more is refused,
    // not shortened.
    std::string longest = std::string(124, 'a') + ".deb";
    EXPECT_EQ(clean_installer_name(longest).value(), longest);
    EXPECT_EQ(clean_installer_name("b" + longest).error(), "bad installer name");
    // Dropped characters do not count towards the limit.
    EXPECT_EQ(clean_installer_name("(((" + longest + ")))").value(), longest);
}

// The ending is compared without regard to case but must match whole and include its dot, so
// neither "deb" nor "a.debs" has a kind.
TEST(InstallerRules, KindsByEnding) {
    EXPECT_EQ(installer_kind("A.EXE"), InstallerKind::Exe);
    EXPECT_EQ(installer_kind("a.Msi"), InstallerKind::Msi);
    EXPECT_EQ(installer_kind("a.APPIMAGE"), InstallerKind::AppImage);
    EXPECT_EQ(installer_kind("a.deb"), InstallerKind::Deb);
    EXPECT_EQ(installer_kind("deb"), std::nullopt);
    EXPECT_EQ(installer_kind("a.debs"), std::nullopt);
}

namespace {
// A chunk's text is read by the platform's lenient base64, as receive_chunk reads it.
bool decode_base64_lenient(std::string_view text, std::string& out) {
    return velko::platform::decode_base64(text, velko::platform::Base64Mode::lenient, out);
}
} // namespace

// Space, tab, CR and LF are skipped and padding may be missing. The first '=' ends the reading, so
// "=QUJD" gives nothing, and bytes after it that would otherwise be refused do no harm. Leftover
// bits short of a byte are dropped: a lone "Q" carries 6 bits and gives no byte, "QQ" carries 12
// and gives one.
TEST(InstallerRules, LenientBase64) {
    const struct {
        const char* text;
        const char* bytes;
    } good[] = {
        {"QUJD", "ABC"},
        {"QUI=", "AB"},
        {"QUI", "AB"},
        {"QQ", "A"},
        {"Q", ""},
        {"QU JD\r\n", "ABC"},
        {"QUJD=-_\x80!", "ABC"},
        {"", ""},
        {" \t\r\n", ""},
        {"=QUJD", ""},
        {"QUJDRA==", "ABCD"},
        {"////", "\xFF\xFF\xFF"},
        {"+/+/", "\xFB\xFF\xBF"},
    };
    for (const auto& c : good) {
        // Filled beforehand to show that decoded bytes are appended to what the string already
        // holds.
        std::string out = "kept:";
        ASSERT_TRUE(decode_base64_lenient(c.text, out)) << c.text;
        EXPECT_EQ(out, std::string("kept:") + c.bytes) << c.text;
    }
    // None of these has an '=' before the wrong byte, so the wrong byte counts. The URL-safe '-'
    // and '_' are refused, and so is a vertical tab, although C counts it as white space.
    for (const char* text : {"QU-D", "QU_D", "QUJD\x01", "QUJD\x80", "\xC3\xA9", "QU\vD", "QUJD*"}) {
        std::string out = "kept:";
        EXPECT_FALSE(decode_base64_lenient(text, out)) << text;
        // All or nothing: the "QUJD" in "QUJD*" would decode to "ABC", but a failure must leave no
        // part of it behind.
        EXPECT_EQ(out, "kept:");
    }
}

TEST(InstallerRules, LongTextsDecodeWhateverTheirLayout) {
    std::string bytes;
    // The largest product is 99999 * 7919 = 791892081, which still fits a 32-bit int. The cast
    // keeps the low eight bits.
    for (int i = 0; i < 100000; ++i)
        bytes.push_back(static_cast<char>((i * 7919) >> 3));
    std::string plain = base64(bytes);
    // Wrapped as MIME does it, blanks anywhere, padding dropped: the same bytes each time.
    std::string wrapped, scattered;
    for (std::size_t i = 0; i < plain.size(); ++i) {
        wrapped.push_back(plain[i]);
        // Breaks the line after every 76th character, that is after the indices 75, 151 and so on.
        if (i % 76 == 75) wrapped += "\r\n";
        scattered.push_back(plain[i]);
        // Puts a blank after the indices 2, 7, 12, 17 and so on, a tab after even ones and a space
        // after odd ones. As 5 and 4 share no factor, the blanks fall at each position within the
        // groups of four.
        if (i % 5 == 2) scattered.push_back(i % 2 ? ' ' : '\t');
    }
    // 100000 leaves 1 when divided by 3, so the plain text ends in padding and the last variant
    // really drops some. With a length divisible by 3 it would only repeat the first.
    for (const std::string& text : {plain, wrapped, scattered, plain.substr(0, plain.find('='))}) {
        std::string out;
        ASSERT_TRUE(decode_base64_lenient(text, out));
        EXPECT_EQ(out, bytes);
    }
    std::string broken = plain;
    // The wrong character sits halfway, after thousands of good groups, so this checks on a long
    // text too that a failure leaves the output as it was.
    broken[broken.size() / 2] = '-';
    std::string out = "kept";
    EXPECT_FALSE(decode_base64_lenient(broken, out));
    EXPECT_EQ(out, "kept");
}

// The share is rounded to the nearest whole number, so 66.6 gives 67, and stops at 100 when more
// arrives than was announced.
TEST(InstallerRules, ProgressPercents) {
    EXPECT_EQ(progress_percent(333, 1000), 33);
    EXPECT_EQ(progress_percent(666, 1000), 67);
    EXPECT_EQ(progress_percent(1000, 1000), 100);
    EXPECT_EQ(progress_percent(1500, 1000), 100);
    EXPECT_EQ(progress_percent(5, 1000), 1); // 0.5 rounds away from zero
    EXPECT_EQ(progress_percent(0, 1000), 0);
    // A total of 0 gives no share to compute, so the answer is -1 and nothing is divided by zero.
    EXPECT_EQ(progress_percent(123, 0), -1);
    // The uncapped percentage is far beyond an int, so the cap has to come before any narrowing.
    EXPECT_EQ(progress_percent(UINT64_MAX, 1), 100);
}

// The file's size must be known, above 0 and equal to the bytes received, else the download is
// incomplete. Only then is a total other than 0 compared: 1200 bytes both stored and received
// against a total of 1000 is a size mismatch. A total of 0 sets no expectation, so 1000 stored and
// received pass.
TEST(InstallerRules, InstallChecks) {
    const struct {
        std::optional<std::uint64_t> size;
        std::uint64_t total, received;
        const char* error; // nullptr: accepted
    } cases[] = {
        {1000, 1000, 1000, nullptr},
        {1000, 0, 1000, nullptr},
        {std::nullopt, 1000, 1000, "incomplete download"},
        {0, 0, 0, "incomplete download"},
        {999, 1000, 1000, "incomplete download"},
        {1001, 0, 1000, "incomplete download"},
        {1200, 1000, 1200, "size mismatch"},
        {800, 1000, 800, "size mismatch"},
    };
    for (const auto& c : cases) {
        auto outcome = check_download_complete(c.size, c.total, c.received);
        // For a missing size the -1 turns into the largest 64-bit number. It only labels the
        // failing row and is not passed to the check.
        SCOPED_TRACE(std::to_string(c.size.value_or(-1)) + " " + std::to_string(c.total) + " " +
                     std::to_string(c.received));
        if (c.error) {
            ASSERT_FALSE(outcome);
            EXPECT_EQ(outcome.error(), c.error);
        } else {
            EXPECT_TRUE(outcome);
        }
    }
}

TEST(InstallerRules, StartCommands) {
    using Argv = std::vector<std::string>;
    // The empty argument takes the place of the window title, which "start" would otherwise take
    // from a quoted path.
    EXPECT_EQ(installer_start_arguments("/t/velko-update/Setup.EXE"),
              (Argv{"cmd", "/C", "start", "", "/t/velko-update/Setup.EXE", "/S", "/UPDATE", "/R"}));
    EXPECT_EQ(installer_start_arguments("/t/velko-update/a.msi"),
              (Argv{"cmd", "/C", "start", "", "/t/velko-update/a.msi", "/S", "/UPDATE", "/R"}));
    // An AppImage is itself the program to run, so its path is the whole command, while a .deb is
    // handed to xdg-open.
    EXPECT_EQ(installer_start_arguments("/t/velko-update/K.AppImage"), (Argv{"/t/velko-update/K.AppImage"}));
    EXPECT_EQ(installer_start_arguments("/t/velko-update/k.deb"),
              (Argv{"xdg-open", "/t/velko-update/k.deb"}));
}

TEST(WindowRules, Operations) {
    // Operations match exactly, with no folding of case and no trimming, so "Size" and "size " are
    // both unknown.
    const struct {
        const char* op;
        std::optional<WindowOp> parsed;
    } cases[] = {
        {"size", WindowOp::Size},
        {"close", WindowOp::Close},
        {"front", WindowOp::Front},
        {"framed", WindowOp::Framed},
        {"frameless", WindowOp::Frameless},
        {"maximize", WindowOp::Maximize},
        {"fullscreen", WindowOp::Fullscreen},
        {"Size", std::nullopt},
        {"FULLSCREEN", std::nullopt},
        {"", std::nullopt},
        {"size ", std::nullopt},
        {"minimize", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(parse_window_op(c.op), c.parsed) << c.op;
}

TEST(WindowRules, SizeClamps) {
    // A missing width becomes 1280 and a missing height 800, each on its own. Both functions stop
    // at 7680 by 4320 but differ at the lower end: an existing window may shrink to 320 by 240, a
    // new one opens at 480 by 360 or more. So 400 by 300 is kept by the first and raised by the
    // second. Fractions survive, as in 1000.5.
    const struct {
        std::optional<double> width, height;
        velko::framework::LogicalSize control, opened;
    } cases[] = {
        {std::nullopt, std::nullopt, {1280, 800}, {1280, 800}},
        {100, 100, {320, 240}, {480, 360}},
        {10000, 10000, {7680, 4320}, {7680, 4320}},
        {9000, 9000, {7680, 4320}, {7680, 4320}},
        {1000.5, std::nullopt, {1000.5, 800}, {1000.5, 800}},
        {400, 300, {400, 300}, {480, 360}},
        {-5, 0, {320, 240}, {480, 360}},
        {std::nullopt, 4320.5, {1280, 4320}, {1280, 4320}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(window_ctl_size(c.width, c.height), c.control);
        EXPECT_EQ(new_window_size(c.width, c.height), c.opened);
    }
}

TEST(WindowRules, Labels) {
    // ASCII letters, digits, hyphen and underscore stay and the rest is dropped: "my game: #2
    // (beta)" becomes "mygame2beta". If nothing is left, the label is "velko-game", the same as
    // for no label at all.
    const struct {
        std::optional<std::string_view> label;
        const char* result;
    } cases[] = {
        {std::nullopt, "velko-game"},
        {"", "velko-game"},
        {"\xD8\xA8\xD8\xA7\xD8\xB2\xDB\x8C  ?!", "velko-game"},
        {"velko-battle-7", "velko-battle-7"},
        {"my game: #2 (beta)", "mygame2beta"},
        {"private_x\xD8\xA8y", "private_xy"},
        {"main", "main"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(window_label(c.label), c.result) << c.label.value_or("<none>");

    std::string sixty;
    // The letters run through the alphabet, so a cut that kept the wrong 48 characters would show.
    // A single repeated letter would hide it.
    for (int i = 0; i < 60; ++i)
        sixty.push_back(static_cast<char>('a' + i % 26));
    // A long label is shortened, whereas a long installer name is refused.
    EXPECT_EQ(window_label(sixty), sixty.substr(0, 48));
    // Dropped characters do not count towards the 48.
    EXPECT_EQ(window_label(".." + sixty), sixty.substr(0, 48));
}

namespace {
// Already in the form the URL parser writes, so the href() of its parsed copy can be compared with
// this same text.
constexpr std::string_view panel = "https://velko.example/app/kestrel?standalone=1&sv=1.0.0.2";
}

// A page is the panel's own if the window's label is exactly "main", the scheme is https and the
// whole host equals the panel's. Port, path, query and fragment may differ. The case of the host
// does not matter, but that of the label does.
TEST(Addresses, OwnPage) {
    const struct {
        const char* label;
        std::optional<std::string_view> url;
        bool own;
    } cases[] = {
        {"main", "https://velko.example/app/kestrel?standalone=1&sv=1.0.0.2", true},
        {"main", "https://velko.example:8443/other/path?q=1#f", true},
        {"main", "https://VELKO.Example/", true},
        {"main", "http://velko.example/app/kestrel", false},
        {"main", "https://sub.velko.example/", false},
        {"main", "https://velko.example.evil/", false},
        {"main", "about:blank", false},
        {"main", std::nullopt, false},
        {"Main", "https://velko.example/", false},
        {"velko-battle-1", "https://velko.example/", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(is_own_page_address(panel, c.label, c.url), c.own)
            << c.label << " " << c.url.value_or("<none>");
    }
    // A panel address that cannot be parsed matches nothing, so the answer is false and not an
    // error.
    EXPECT_FALSE(is_own_page_address("not a url", "main", "https://velko.example/"));
}

// An address that does not parse as absolute is bad; one that parses but has another scheme or
// host is foreign, so plain http on the right host is foreign too. What passes is written out
// again by the parser: lower-case host, no default port 443, "/" for an empty path and no blanks
// in front.
TEST(Addresses, PanelHostCheck) {
    const struct {
        const char* address;
        std::optional<AddressRefusal> refusal;
        const char* serialised; // what a further instance receives
    } cases[] = {
        {"https://VELKO.EXAMPLE:8443/game?x=1", std::nullopt, "https://velko.example:8443/game?x=1"},
        {"https://velko.example:443/a", std::nullopt, "https://velko.example/a"},
        {"https://velko.example", std::nullopt, "https://velko.example/"},
        {"  https://user:pw@velko.example/x#y", std::nullopt, "https://user:pw@velko.example/x#y"},
        {"http://velko.example/", AddressRefusal::ForeignHost, nullptr},
        {"https://other.example/", AddressRefusal::ForeignHost, nullptr},
        {"https://sub.velko.example/", AddressRefusal::ForeignHost, nullptr},
        {"velko.example/app", AddressRefusal::BadAddress, nullptr},
        {"/app/kestrel", AddressRefusal::BadAddress, nullptr},
        {"https://", AddressRefusal::BadAddress, nullptr},
        {"", AddressRefusal::BadAddress, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        auto checked = check_panel_address(panel, c.address);
        if (c.refusal) {
            ASSERT_FALSE(checked);
            EXPECT_EQ(checked.error(), *c.refusal);
        } else {
            ASSERT_TRUE(checked);
            EXPECT_EQ(checked->address.href(), c.serialised);
            EXPECT_EQ(checked->panel.href(), panel);
        }
    }
    // A missing panel address has its own refusal, even when the other address is in order.
    EXPECT_EQ(check_panel_address("", "https://velko.example/").error(), AddressRefusal::NoPanelAddress);
}

// Here the refusals arrive as texts. The one for a missing panel address begins with the command's
// name, the others do not, and plain http reads the same as a foreign host.
TEST(Addresses, FurtherInstanceRefusals) {
    EXPECT_EQ(open_app_instance("", "https://velko.example/").error(),
              "velko_open_app_window: no panel address");
    EXPECT_EQ(open_app_instance(panel, "nothing").error(), "bad address");
    EXPECT_EQ(open_app_instance(panel, "http://velko.example/").error(), "foreign host refused");
    EXPECT_EQ(open_app_instance(panel, "https://other.example/").error(), "foreign host refused");
}
