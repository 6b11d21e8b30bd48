// libcurl, loaded when the first HTTP client is built rather than with the program. Its closure of
// libraries (two TLS libraries, Kerberos, LDAP, ...) takes longer to load and start than the state
// mode takes for its whole Secret Service lookup, and that mode makes no web call.
#pragma once

#include <curl/curl.h>

namespace velko::signin::detail {

struct CurlApi {
    decltype(&::curl_global_init) global_init;
    decltype(&::curl_easy_init) easy_init;
    decltype(&::curl_easy_cleanup) easy_cleanup;
    decltype(&::curl_easy_setopt) easy_setopt;
    decltype(&::curl_multi_init) multi_init;
    decltype(&::curl_multi_cleanup) multi_cleanup;
    decltype(&::curl_multi_add_handle) multi_add_handle;
    decltype(&::curl_multi_remove_handle) multi_remove_handle;
    decltype(&::curl_multi_perform) multi_perform;
    decltype(&::curl_multi_poll) multi_poll;
    decltype(&::curl_multi_info_read) multi_info_read;
    decltype(&::curl_slist_append) slist_append;
    decltype(&::curl_slist_free_all) slist_free_all;
};

// The library's functions, loaded on the first call (thread-safe) and kept for the life of the
// process; null when the library or one of them cannot be loaded.
const CurlApi* curl_api();

} // namespace velko::signin::detail
