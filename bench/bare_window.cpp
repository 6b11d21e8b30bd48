// The benchmark's baseline: the least a GTK 3 + WebKitGTK window needs to host the panel the way the
// shell does: one web view, a document-start script, a script message handler that replies, the
// shell's two WebKit environment variables, and the test certificate trusted for the vendor host.
//
//   velko-bare-window <url> [<certificate.pem>]
#include <cstdlib>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace {

gboolean on_message(WebKitUserContentManager*, WebKitJavascriptResult* message,
                    WebKitScriptMessageReply* reply, gpointer) {
    JSCValue* value = webkit_javascript_result_get_js_value(message);
    webkit_script_message_reply_return_value(reply, value);
    return TRUE;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        g_printerr("usage: velko-bare-window <url> [<certificate.pem>]\n");
        return 2;
    }
    setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", 0);
    setenv("WEBKIT_DISABLE_COMPOSITING_MODE", "1", 0);
    gtk_init(&argc, &argv);

    WebKitWebContext* context = webkit_web_context_get_default();
    if (argc >= 3) {
        GError* error = nullptr;
        GTlsCertificate* certificate = g_tls_certificate_new_from_file(argv[2], &error);
        if (certificate == nullptr) {
            g_printerr("%s\n", error->message);
            return 1;
        }
        g_autoptr(GUri) uri = g_uri_parse(argv[1], G_URI_FLAGS_NONE, nullptr);
        webkit_web_context_allow_tls_certificate_for_host(context, certificate,
                                                          uri ? g_uri_get_host(uri) : "localhost");
        g_object_unref(certificate);
    }

    WebKitUserContentManager* content = webkit_user_content_manager_new();
    WebKitUserScript* script = webkit_user_script_new(
        "window.__bare = { invoke: (m) => window.webkit.messageHandlers.bare.postMessage(m) };",
        WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
    g_signal_connect(content, "script-message-with-reply-received::bare", G_CALLBACK(on_message), nullptr);
    webkit_user_content_manager_register_script_message_handler_with_reply(content, "bare", nullptr);

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 1280, 800);
    gtk_window_maximize(GTK_WINDOW(window));
    GtkWidget* view = webkit_web_view_new_with_user_content_manager(content);
    g_object_unref(content);
    gtk_container_add(GTK_CONTAINER(window), view);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), argv[1]);
    gtk_widget_show_all(window);
    gtk_main();
    return 0;
}
