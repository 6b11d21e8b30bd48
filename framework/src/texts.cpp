/*
 * Builds error messages as new strings, with the names and reasons it is given put in unescaped.
 */
#include "velko/framework/texts.hpp"

namespace velko::framework::text {

std::string label_in_use(std::string_view label) {
    return "a window with the label `" + std::string(label) + "` already exists";
}

std::string command_not_found(std::string_view command) {
    return "command " + std::string(command) + " not found";
}

std::string command_dropped(std::string_view command) {
    return "command " + std::string(command) + " ended without a reply";
}

// The key comes first in the message: open, path, missing gives "invalid args `path` for command
// `open`: missing".
std::string invalid_args(std::string_view command, std::string_view key, std::string_view reason) {
    return "invalid args `" + std::string(key) + "` for command `" + std::string(command) +
           "`: " + std::string(reason);
}

} // namespace velko::framework::text
