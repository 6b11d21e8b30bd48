/*
 * Turns a load failure, given as a GLib error or as TLS certificate flags, into one WebErrorStatus
 * number. Both functions are stateless and can be called in any order. The error path picks a
 * branch by the error's domain and then by its code, and the certificate path tests the flags in a
 * fixed order of priority. Input that no branch names still gets a number, so callers have no
 * failure case to handle.
 */
#include "web_error_status.hpp"

#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include "velko/framework/handles.hpp"

namespace velko::framework::gtk {

namespace {

using S = WebErrorStatus;

int as_int(S status) { return static_cast<int>(status); }

} // namespace

// Reads the error without freeing it. A null error and a domain that is not tested here both give
// Unknown.
int web_error_status_for(const GError* error) {
    if (!error) return as_int(S::Unknown);
    const GQuark domain = error->domain;
    const int code = error->code;
    // Each domain numbers its own codes, so a code means nothing until the domain is matched.
    // Domains are quarks registered at run time, which cannot be case labels, hence the chain of
    // ifs.
    if (domain == WEBKIT_NETWORK_ERROR) {
        switch (code) {
        case WEBKIT_NETWORK_ERROR_CANCELLED:
            return as_int(S::OperationCanceled);
        case WEBKIT_NETWORK_ERROR_TRANSPORT:
        case WEBKIT_NETWORK_ERROR_UNKNOWN_PROTOCOL:
            return as_int(S::UnexpectedError);
        case WEBKIT_NETWORK_ERROR_FILE_DOES_NOT_EXIST:
            return as_int(S::ConnectionAborted);
        // The fallback differs by domain: Unknown here, UnexpectedError for I/O and libsoup
        // errors, CannotConnect for TLS.
        default:
            return as_int(S::Unknown);
        }
    }
    if (domain == WEBKIT_POLICY_ERROR) {
        // A navigation turned into something else (a download, a replaced load) is no failure.
        if (code == WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE)
            return as_int(S::OperationCanceled);
        if (code == WEBKIT_POLICY_ERROR_CANNOT_USE_RESTRICTED_PORT) return as_int(S::CannotConnect);
        return as_int(S::UnexpectedError);
    }
    // The code is not looked at, so a temporary resolver failure and an unknown name give the same
    // status.
    if (domain == G_RESOLVER_ERROR) return as_int(S::HostNameNotResolved);
    if (domain == G_IO_ERROR) {
        switch (code) {
        case G_IO_ERROR_CANCELLED:
            return as_int(S::OperationCanceled);
        case G_IO_ERROR_TIMED_OUT:
            return as_int(S::Timeout);
        case G_IO_ERROR_HOST_NOT_FOUND:
            return as_int(S::HostNameNotResolved);
        case G_IO_ERROR_CONNECTION_REFUSED:
            return as_int(S::CannotConnect);
        case G_IO_ERROR_HOST_UNREACHABLE:
        case G_IO_ERROR_NETWORK_UNREACHABLE:
            return as_int(S::ServerUnreachable);
        case G_IO_ERROR_CONNECTION_CLOSED:
            return as_int(S::ConnectionReset);
        case G_IO_ERROR_NOT_CONNECTED:
            return as_int(S::Disconnected);
        // Missing or refused proxy credentials stay apart from the other proxy errors below, which
        // become CannotConnect.
        case G_IO_ERROR_PROXY_AUTH_FAILED:
        case G_IO_ERROR_PROXY_NEED_AUTH:
            return as_int(S::ValidProxyAuthenticationRequired);
        case G_IO_ERROR_PROXY_FAILED:
        case G_IO_ERROR_PROXY_NOT_ALLOWED:
            return as_int(S::CannotConnect);
        default:
            return as_int(S::UnexpectedError);
        }
    }
    if (domain == G_TLS_ERROR) {
        switch (code) {
        case G_TLS_ERROR_BAD_CERTIFICATE:
            return as_int(S::CertificateIsInvalid);
        case G_TLS_ERROR_CERTIFICATE_REQUIRED:
            return as_int(S::ClientCertificateContainsErrors);
        case G_TLS_ERROR_EOF:
            return as_int(S::ConnectionAborted);
        default:
            return as_int(S::CannotConnect);
        }
    }
    if (domain == SOUP_SESSION_ERROR) {
        switch (code) {
        case SOUP_SESSION_ERROR_PARSING:
        case SOUP_SESSION_ERROR_ENCODING:
            return as_int(S::ErrorHttpInvalidServerResponse);
        case SOUP_SESSION_ERROR_TOO_MANY_REDIRECTS:
        case SOUP_SESSION_ERROR_TOO_MANY_RESTARTS:
        case SOUP_SESSION_ERROR_REDIRECT_NO_LOCATION:
        case SOUP_SESSION_ERROR_REDIRECT_BAD_URI:
            return as_int(S::RedirectFailed);
        default:
            return as_int(S::UnexpectedError);
        }
    }
    return as_int(S::Unknown);
}

int web_error_status_for_tls(GTlsCertificateFlags flags) {
    // Several flags can be set at once but one number is returned, so the order of the tests is
    // the priority: BAD_IDENTITY with EXPIRED gives CertificateCommonNameIsIncorrect, and EXPIRED
    // with REVOKED gives CertificateExpired.
    if (flags & G_TLS_CERTIFICATE_BAD_IDENTITY) return as_int(S::CertificateCommonNameIsIncorrect);
    if (flags & (G_TLS_CERTIFICATE_EXPIRED | G_TLS_CERTIFICATE_NOT_ACTIVATED))
        return as_int(S::CertificateExpired);
    if (flags & G_TLS_CERTIFICATE_REVOKED) return as_int(S::CertificateRevoked);
    // Reached by the remaining flags, such as an unknown CA alone, and also by a value of zero.
    return as_int(S::CertificateIsInvalid);
}

} // namespace velko::framework::gtk
