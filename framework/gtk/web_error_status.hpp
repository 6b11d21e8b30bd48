// The web-error-status numbers (WebErrorStatus) for WebKitGTK's load failures.
#pragma once

#include <gio/gio.h>

namespace velko::framework::gtk {

// For the error of WebKitWebView::load-failed.
int web_error_status_for(const GError* error);
// For the certificate flags of WebKitWebView::load-failed-with-tls-errors.
int web_error_status_for_tls(GTlsCertificateFlags flags);

} // namespace velko::framework::gtk
