/*
 * Picks the Persian title when the primary language is Persian and the English title otherwise,
 * taking the user's UI language for the default.
 */
#include "velko/shell/window_title.hpp"

#include "velko/platform/ui_language.hpp"

namespace velko::shell {

std::string window_title_for(std::uint16_t primary_language) {
    return std::string(primary_language == velko::platform::lang_persian ? persian_window_title
                                                                         : english_window_title);
}

std::string default_window_title() { return window_title_for(velko::platform::user_ui_primary_language()); }

} // namespace velko::shell
