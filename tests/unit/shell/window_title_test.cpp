/*
 * Checks the title picked for a primary language number, then the one default_window_title takes
 * from the locale variables. The second test changes the process environment step by step, so each
 * expectation rests on the settings left by the steps before it.
 */
#include <cstdlib>
#include <gtest/gtest.h>

#include "velko/shell/window_title.hpp"

using velko::shell::default_window_title;
using velko::shell::window_title_for;

TEST(WindowTitle, PersianOnlyForThePersianPrimaryLanguage) {
    EXPECT_EQ(window_title_for(0x29), "کسترل");
    // Dari has a primary language of its own.
    EXPECT_EQ(window_title_for(0x8c), "Kestrel");
    EXPECT_EQ(window_title_for(0x09), "Kestrel");
    EXPECT_EQ(window_title_for(0x01), "Kestrel");
    EXPECT_EQ(window_title_for(0x00), "Kestrel");
}

TEST(WindowTitle, FollowsTheUserInterfaceLanguage) {
    ::unsetenv("LANGUAGE");
    ::unsetenv("LC_ALL");
    ::unsetenv("LC_MESSAGES");
    ::setenv("LANG", "fa_IR.UTF-8", 1);
    EXPECT_EQ(default_window_title(), "کسترل");
    ::setenv("LANG", "prs_AF.UTF-8", 1);
    EXPECT_EQ(default_window_title(), "Kestrel");
    ::setenv("LANGUAGE", "fa", 1);
    ::setenv("LANG", "en_US.UTF-8", 1);
    // LANGUAGE=fa wins over the English LANG.
    EXPECT_EQ(default_window_title(), "کسترل");
    ::unsetenv("LANGUAGE");
    ::unsetenv("LANG");
    EXPECT_EQ(default_window_title(), "Kestrel");
}
