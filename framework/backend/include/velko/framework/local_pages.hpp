// The application's own content on the local scheme: which entry of the asset table a request gets,
// and as what.
#pragma once

#include <string>
#include <string_view>

#include "velko/framework/context.hpp"

namespace velko::framework::detail {

struct LocalResponse {
    int status = 404; // 200, or 404 for a request that names no entry
    std::string mime;
    std::string body;
};

// The reply to a request for `uri`: an entry of `assets` (which may be null) when the URI is on
// local_scheme://local_host, the root standing for "/index.html"; the type follows the extension.
LocalResponse local_response(const AssetTable* assets, std::string_view uri);

} // namespace velko::framework::detail
