/*
 * Loads libcurl at run time and hands out a table of its functions, so a missing library shows up
 * as a null pointer the caller must check. The first request does the loading, and its result,
 * success or failure, is kept for the life of the process.
 */
#include "curl_api.hpp"

#include <dlfcn.h>

namespace velko::signin::detail {

namespace {

template <class Function> bool load(void* library, const char* name, Function& function) {
    function = reinterpret_cast<Function>(::dlsym(library, name));
    return function != nullptr;
}

const CurlApi* load_curl() {
    // The soname that the headers this was built with belong to; never closed.
    void* library = ::dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) return nullptr;
    // Static because the returned pointer outlives this call. One missing symbol stops the chain
    // and yields null, so a partly filled table is never handed out.
    static CurlApi api{};
    bool loaded = load(library, "curl_global_init", api.global_init) &&
                  load(library, "curl_easy_init", api.easy_init) &&
                  load(library, "curl_easy_cleanup", api.easy_cleanup) &&
                  load(library, "curl_easy_setopt", api.easy_setopt) &&
                  load(library, "curl_multi_init", api.multi_init) &&
                  load(library, "curl_multi_cleanup", api.multi_cleanup) &&
                  load(library, "curl_multi_add_handle", api.multi_add_handle) &&
                  load(library, "curl_multi_remove_handle", api.multi_remove_handle) &&
                  load(library, "curl_multi_perform", api.multi_perform) &&
                  load(library, "curl_multi_poll", api.multi_poll) &&
                  load(library, "curl_multi_info_read", api.multi_info_read) &&
                  load(library, "curl_slist_append", api.slist_append) &&
                  load(library, "curl_slist_free_all", api.slist_free_all);
    return loaded ? &api : nullptr;
}

} // namespace

const CurlApi* curl_api() {
    // Initialisation of a local static runs once even when threads race here; a failed load is not
    // retried.
    static const CurlApi* api = load_curl();
    return api;
}

} // namespace velko::signin::detail
