#include <cstdlib>
#include <gtest/gtest.h>

#include "velko/platform/ui_language.hpp"

using namespace velko::platform;

TEST(UiLanguage, LocaleNamesMapToWindowsPrimaryIds) {
    struct Case {
        const char* locale;
        std::uint16_t id;
    };
    for (const Case& c : std::initializer_list<Case>{{"fa_IR.UTF-8", 0x29},
                                                     {"fa", 0x29},
                                                     {"FA-ir", 0x29},
                                                     {"prs_AF", 0x8c},
                                                     {"en_US.UTF-8", 0x09},
                                                     {"en_GB@euro", 0x09},
                                                     {"ar_EG", 0x01},
                                                     {"de_DE", 0x07},
                                                     {"zh_CN.GB2312", 0x04},
                                                     {"C", 0x09},
                                                     {"POSIX", 0x09},
                                                     {"C.UTF-8", 0x09},
                                                     {"", 0x00},
                                                     {"xx_YY", 0x00},
                                                     {"f1", 0x00},
                                                     {"toolong", 0x00}}) {
        EXPECT_EQ(primary_language_of_locale(c.locale), c.id) << c.locale;
    }
}

TEST(UiLanguage, VariablesAreReadInGettextOrder) {
    ::setenv("LANGUAGE", "fa:en", 1);
    ::setenv("LC_ALL", "de_DE", 1);
    EXPECT_EQ(user_ui_primary_language(), 0x29);
    ::setenv("LANGUAGE", "", 1);
    EXPECT_EQ(user_ui_primary_language(), 0x07);
    ::unsetenv("LC_ALL");
    ::setenv("LC_MESSAGES", "ar_SA", 1);
    ::setenv("LANG", "fa_IR", 1);
    EXPECT_EQ(user_ui_primary_language(), 0x01);
    ::unsetenv("LC_MESSAGES");
    EXPECT_EQ(user_ui_primary_language(), 0x29);
    ::unsetenv("LANGUAGE");
    ::unsetenv("LANG");
    EXPECT_EQ(user_ui_primary_language(), 0x09);
}
