#include "framework/shell.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstring>
#include <memory>
#include <string>

#include "base/log.h"
#include "framework/content_security_policy.h"
#include "framework/gtk/gobject_ptr.h"

namespace vorlane::framework {
namespace {

constexpr log::Channel kLog{"vorlane_desktop_lib::framework"};

constexpr const char* kApplicationId = "com.dralix.vorlane";
constexpr const char* kAppScheme = "app";
constexpr const char* kStartUrl = "app://localhost/index.html";
constexpr int kWindowWidth = 860;
constexpr int kWindowHeight = 600;

struct Shell {
  ShellOptions options;
  EmbeddedAssets assets{options.assets};
  GtkApplication* app = nullptr;
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  bool automation = false;
};

void finish_with_bytes(WebKitURISchemeRequest* request, std::vector<std::uint8_t> bytes, const std::string& type,
                       int status, SoupMessageHeaders* headers) {
  auto* owned = new std::vector<std::uint8_t>(std::move(bytes));
  GBytes* gbytes = g_bytes_new_with_free_func(
      owned->data(), owned->size(), [](gpointer p) { delete static_cast<std::vector<std::uint8_t>*>(p); }, owned);
  const auto length = static_cast<gint64>(g_bytes_get_size(gbytes));
  auto stream = GObjectPtr<GInputStream>::adopt(g_memory_input_stream_new_from_bytes(gbytes));
  g_bytes_unref(gbytes);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream.get(), length);
  webkit_uri_scheme_response_set_status(response, static_cast<guint>(status), nullptr);
  webkit_uri_scheme_response_set_content_type(response, type.c_str());
  if (headers) webkit_uri_scheme_response_set_http_headers(response, headers);  // takes ownership
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
}

// Serves the embedded interface under the application's own origin.
void serve_app_asset(WebKitURISchemeRequest* request, gpointer user_data) {
  auto* shell = static_cast<Shell*>(user_data);
  const char* path = webkit_uri_scheme_request_get_path(request);
  auto asset = shell->assets.resolve(path ? path : "");
  if (!asset) {
    kLog.error(asset.error());
    const std::string& message = asset.error();
    finish_with_bytes(request, std::vector<std::uint8_t>(message.begin(), message.end()), "text/plain", 500, nullptr);
    return;
  }
  SoupMessageHeaders* headers = nullptr;
  if (asset->is_page) {
    headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    const auto hashes = shell->assets.script_hashes(asset->key);
    const std::string policy = complete_content_security_policy(configured_content_security_policy(), hashes);
    soup_message_headers_append(headers, "Content-Security-Policy", policy.c_str());
  }
  finish_with_bytes(request, std::move(asset->bytes), asset->content_type, 200, headers);
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer user_data) {
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, "vorlane");
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  // The driver gets the main view itself; it was made controllable from the start.
  g_signal_connect(session, "create-web-view",
                   G_CALLBACK(+[](WebKitAutomationSession*, gpointer data) -> WebKitWebView* {
                     return static_cast<Shell*>(data)->view;
                   }),
                   user_data);
}

WebKitWebContext* create_web_context(Shell& shell) {
  const std::string data_dir = (shell.options.data_folder / "webview").string();
  const std::string cache_dir = (shell.options.cache_folder / "webview").string();
  WebKitWebsiteDataManager* data_manager = webkit_website_data_manager_new(
      "base-data-directory", data_dir.c_str(), "base-cache-directory", cache_dir.c_str(), nullptr);
  WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(data_manager);
  g_object_unref(data_manager);

  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  for (const char* scheme : {kAppScheme, "asset", "vorlane"}) {
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme);
  }
  webkit_web_context_register_uri_scheme(context, kAppScheme, serve_app_asset, &shell, nullptr);

  if (shell.automation) {
    webkit_web_context_set_automation_allowed(context, TRUE);
    g_signal_connect(context, "automation-started", G_CALLBACK(on_automation_started), &shell);
  }
  return context;
}

void create_main_window(Shell& shell) {
  WebKitWebContext* context = create_web_context(shell);
  shell.view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "is-controlled-by-automation",
                                            shell.automation ? TRUE : FALSE, nullptr));
  g_object_unref(context);

  WebKitSettings* settings = webkit_web_view_get_settings(shell.view);
  webkit_settings_set_enable_developer_extras(settings, FALSE);

  // The driver ends a session by closing the view: that quits the app.
  g_signal_connect(shell.view, "close", G_CALLBACK(+[](WebKitWebView*, gpointer data) {
                     auto* s = static_cast<Shell*>(data);
                     if (s->window) gtk_widget_destroy(s->window);
                   }),
                   &shell);

  shell.window = gtk_application_window_new(shell.app);
  gtk_window_set_title(GTK_WINDOW(shell.window), "Vorlane");
  gtk_window_set_default_size(GTK_WINDOW(shell.window), kWindowWidth, kWindowHeight);
  gtk_window_set_position(GTK_WINDOW(shell.window), GTK_WIN_POS_CENTER);
  gtk_widget_set_size_request(GTK_WIDGET(shell.view), kWindowWidth, kWindowHeight);
  gtk_container_add(GTK_CONTAINER(shell.window), GTK_WIDGET(shell.view));
  g_signal_connect(shell.window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) {
                     auto* s = static_cast<Shell*>(data);
                     s->window = nullptr;
                     s->view = nullptr;
                   }),
                   &shell);

  webkit_web_view_load_uri(shell.view, kStartUrl);
  gtk_widget_show_all(shell.window);
}

void on_activate(GtkApplication*, gpointer user_data) {
  auto* shell = static_cast<Shell*>(user_data);
  if (!shell->window) {
    create_main_window(*shell);
    return;
  }
  gtk_window_present(GTK_WINDOW(shell->window));
}

void on_open(GApplication* app, GFile**, gint, const gchar*, gpointer user_data) {
  on_activate(GTK_APPLICATION(app), user_data);
}

}  // namespace

int run_shell(int argc, char** argv, const ShellOptions& options) {
  auto shell = std::make_unique<Shell>(Shell{.options = options});
  shell->automation = g_strcmp0(g_getenv("VORLANE_AUTOMATION"), "1") == 0;
  shell->app = gtk_application_new(kApplicationId, G_APPLICATION_HANDLES_OPEN);
  g_signal_connect(shell->app, "activate", G_CALLBACK(on_activate), shell.get());
  g_signal_connect(shell->app, "open", G_CALLBACK(on_open), shell.get());
  const int status = g_application_run(G_APPLICATION(shell->app), argc, argv);
  g_object_unref(shell->app);
  return status;
}

}  // namespace vorlane::framework
