// The GTK backend's mapping of WebKitGTK load failures to web-error-status numbers.
#include <gtest/gtest.h>

#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include "web_error_status.hpp"

using velko::framework::gtk::web_error_status_for;
using velko::framework::gtk::web_error_status_for_tls;

namespace {

// One load failure and the number it must map to. A GLib error code has a meaning only within its
// domain, so the two go together.
struct ErrorCase {
    const char* name;
    GQuark domain;
    int code;
    int status;
};

TEST(WebErrorStatus, LoadFailures) {
    // Different causes may share a number: a refused connection and a failed TLS handshake are
    // both 12, and the three kinds of cancelled load are 14. The last two rows show the fallback,
    // 0, for a generic failure and for a foreign domain.
    const ErrorCase cases[] = {
        {"cancelled by WebKit", WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED, 14},
        {"cancelled by GIO", G_IO_ERROR, G_IO_ERROR_CANCELLED, 14},
        {"replaced by a download", WEBKIT_POLICY_ERROR,
         WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE, 14},
        {"host not resolved", G_RESOLVER_ERROR, G_RESOLVER_ERROR_NOT_FOUND, 13},
        {"resolver down", G_RESOLVER_ERROR, G_RESOLVER_ERROR_TEMPORARY_FAILURE, 13},
        {"connection refused", G_IO_ERROR, G_IO_ERROR_CONNECTION_REFUSED, 12},
        {"timed out", G_IO_ERROR, G_IO_ERROR_TIMED_OUT, 7},
        {"network unreachable", G_IO_ERROR, G_IO_ERROR_NETWORK_UNREACHABLE, 6},
        {"host unreachable", G_IO_ERROR, G_IO_ERROR_HOST_UNREACHABLE, 6},
        {"connection closed", G_IO_ERROR, G_IO_ERROR_CONNECTION_CLOSED, 10},
        {"proxy wants credentials", G_IO_ERROR, G_IO_ERROR_PROXY_NEED_AUTH, 18},
        {"bad certificate", G_TLS_ERROR, G_TLS_ERROR_BAD_CERTIFICATE, 5},
        {"client certificate wanted", G_TLS_ERROR, G_TLS_ERROR_CERTIFICATE_REQUIRED, 3},
        {"TLS handshake", G_TLS_ERROR, G_TLS_ERROR_HANDSHAKE, 12},
        {"unparsable reply", SOUP_SESSION_ERROR, SOUP_SESSION_ERROR_PARSING, 8},
        {"redirect loop", SOUP_SESSION_ERROR, SOUP_SESSION_ERROR_TOO_MANY_REDIRECTS, 15},
        {"generic WebKit failure", WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_FAILED, 0},
        {"some other domain", g_quark_from_static_string("velko-test-domain"), 1, 0},
    };
    for (const auto& c : cases) {
        // The case's name doubles as the error's message. The error is allocated here and belongs
        // to the test, so it is freed once it has been mapped.
        GError* error = g_error_new_literal(c.domain, c.code, c.name);
        EXPECT_EQ(web_error_status_for(error), c.status) << c.name;
        g_error_free(error);
    }
    // No error at all gives the same 0 as an unknown one.
    EXPECT_EQ(web_error_status_for(nullptr), 0);
}

TEST(WebErrorStatus, CertificateFlagsInOrderOfWeight) {
    EXPECT_EQ(web_error_status_for_tls(G_TLS_CERTIFICATE_BAD_IDENTITY), 1);
    // The flags are bits and may be set together, so their order of weight decides: a wrong
    // identity with an unknown issuer gives 1, not the 5 of the issuer alone. The cast is needed
    // because | on these flags yields an int in C++.
    EXPECT_EQ(web_error_status_for_tls(
                  GTlsCertificateFlags(G_TLS_CERTIFICATE_BAD_IDENTITY | G_TLS_CERTIFICATE_UNKNOWN_CA)),
              1);
    EXPECT_EQ(web_error_status_for_tls(G_TLS_CERTIFICATE_EXPIRED), 2);
    EXPECT_EQ(web_error_status_for_tls(G_TLS_CERTIFICATE_NOT_ACTIVATED), 2);
    EXPECT_EQ(web_error_status_for_tls(G_TLS_CERTIFICATE_REVOKED), 4);
    EXPECT_EQ(web_error_status_for_tls(G_TLS_CERTIFICATE_UNKNOWN_CA), 5);
    EXPECT_EQ(web_error_status_for_tls(G_TLS_CERTIFICATE_INSECURE), 5);
}

} // namespace
