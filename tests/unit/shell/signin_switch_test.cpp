/*
 * Checks that shared sign-in is on unless VELKO_SHARED_SIGNIN is a single 0, white space around it
 * aside.
 */
#include <cstdlib>
#include <gtest/gtest.h>

#include "signin_switch.hpp"

using velko::shell::shared_signin_enabled;

TEST(SigninSwitch, OffOnlyForATrimmedZero) {
    ::unsetenv("VELKO_SHARED_SIGNIN");
    EXPECT_TRUE(shared_signin_enabled());
    struct Case {
        const char* value;
        bool on;
    };
    // Trimming covers Unicode white space, here U+3000 and a no-break space. That literal is split
    // because a 0 right after \x80 would be read as part of the escape. Bytes that are not valid
    // UTF-8 leave the switch on, even after a 0.
    for (const Case& c : std::initializer_list<Case>{{"0", false},
                                                     {" 0\t\n", false},
                                                     {"\xe3\x80\x80"
                                                      "0\xc2\xa0",
                                                      false},
                                                     {"", true},
                                                     {"1", true},
                                                     {"00", true},
                                                     {"0 0", true},
                                                     {"false", true},
                                                     {"\xff", true},
                                                     {"0\xff", true}}) {
        ::setenv("VELKO_SHARED_SIGNIN", c.value, 1);
        EXPECT_EQ(shared_signin_enabled(), c.on) << c.value;
    }
    ::unsetenv("VELKO_SHARED_SIGNIN");
}
