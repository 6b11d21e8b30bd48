// Standard base64 with padding, as a page's btoa gives it, for feeding the installer commands.
#pragma once

#include <string>
#include <string_view>

#include "velko/platform/base64.hpp"

inline std::string base64(std::string_view bytes) { return velko::platform::encode_base64(bytes); }
