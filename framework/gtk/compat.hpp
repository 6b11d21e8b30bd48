// Every GTK and WebKitGTK version check of the backend, in one place.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif

// Script messages with a reply and webkit_web_view_evaluate_javascript came with 2.40.
#if !WEBKIT_CHECK_VERSION(2, 40, 0)
#error "WebKitGTK 2.40 or newer is needed (webkit2gtk-4.1)"
#endif

namespace velko::framework::gtk::compat {

// The time to present a window with. Focus-stealing prevention honours only a timestamp as recent as
// the user's last interaction: outside an event handler GTK has none (GDK_CURRENT_TIME), so on X11
// ask the server for its current time.
inline guint32 present_time(GtkWidget* window) {
    guint32 now = gtk_get_current_event_time();
    if (now != GDK_CURRENT_TIME) return now;
#ifdef GDK_WINDOWING_X11
    GdkWindow* gdk_window = gtk_widget_get_window(window);
    if (gdk_window && GDK_IS_X11_WINDOW(gdk_window)) return gdk_x11_get_server_time(gdk_window);
#else
    (void)window;
#endif
    return GDK_CURRENT_TIME;
}

inline void evaluate_script(WebKitWebView* view, const char* script) {
    webkit_web_view_evaluate_javascript(view, script, -1, nullptr, nullptr, nullptr, nullptr, nullptr);
}

} // namespace velko::framework::gtk::compat
