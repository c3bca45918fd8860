/* The baseline of the shell benchmarks: one bare WebKitGTK window that loads an empty page from
 * memory through a custom scheme, with an echo message handler, drivable by WebKitWebDriver. */
#include <string.h>
#include <webkit2/webkit2.h>

/* Set once in main before the loop runs; automation_view hands this same view to the driver. */
static WebKitWebView *view;
static const char page[] = "<!doctype html><title>bare</title><p>bare</p>";

/* Answers any path under the scheme with the same page, as the request is never asked for its
   path. */
static void serve(WebKitURISchemeRequest *request, gpointer data) {
  (void)data;
  /* The stream borrows the bytes and gets no function to free them, which holds because the page
     is a static array. The terminator is not part of the length. */
  GInputStream *stream = g_memory_input_stream_new_from_data(page, strlen(page), NULL);
  webkit_uri_scheme_request_finish(request, stream, strlen(page), "text/html");
  /* The request keeps its own reference to the stream, so this drops just the one made here. */
  g_object_unref(stream);
}

/* Sends the received value straight back, so a page's call measures the bare round trip. Returning
   TRUE tells WebKit that the message has been taken and that the reply is handled here. */
static gboolean echo(WebKitUserContentManager *m, JSCValue *value, WebKitScriptMessageReply *reply, gpointer data) {
  (void)m; (void)data;
  webkit_script_message_reply_return_value(reply, value);
  return TRUE;
}

static WebKitWebView *automation_view(WebKitAutomationSession *s, gpointer data) {
  (void)s; (void)data;
  return view;
}

/* Names the browser for the driver's session, then connects the signal through which the session
   asks for a view. */
static void automation(WebKitWebContext *c, WebKitAutomationSession *session, gpointer data) {
  (void)c; (void)data;
  WebKitApplicationInfo *info = webkit_application_info_new();
  webkit_application_info_set_name(info, "bare");
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(automation_view), NULL);
}

int main(int argc, char **argv) {
  /* Read before gtk_init, which may take arguments it knows out of argv. */
  gboolean automate = argc > 1 && strcmp(argv[1], "--automation") == 0;
  gtk_init(&argc, &argv);
  WebKitWebContext *context = webkit_web_context_new();
  /* The scheme has to be registered before the load below, or the address could not be resolved. */
  webkit_web_context_register_uri_scheme(context, "bare", serve, NULL, NULL);
  webkit_security_manager_register_uri_scheme_as_secure(webkit_web_context_get_security_manager(context), "bare");
  if (automate) {
    webkit_web_context_set_automation_allowed(context, TRUE);
    g_signal_connect(context, "automation-started", G_CALLBACK(automation), NULL);
  }
  WebKitUserContentManager *content = webkit_user_content_manager_new();
  /* The signal detail "echo" in the next call must match the handler name registered here. */
  webkit_user_content_manager_register_script_message_handler_with_reply(content, "echo", NULL);
  g_signal_connect(content, "script-message-with-reply-received::echo", G_CALLBACK(echo), NULL);
  /* These properties can be given only at construction, so the context and the content manager
     have to be ready by now. A driver can take over the view only if it was built as controlled by
     automation. */
  view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content,
                                      "is-controlled-by-automation", automate, NULL));
  webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(view),
                                                   WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  GtkWidget *window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1200, 800);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
  webkit_web_view_load_uri(view, "bare://localhost/index.html");
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
