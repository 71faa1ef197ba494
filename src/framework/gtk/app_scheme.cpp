#include <cstring>
#include <string>

#include "base/random.h"
#include "base/log.h"
#include "framework/content_security_policy.h"
#include "framework/gtk/gobject_ptr.h"
#include "framework/gtk/shell_internal.h"

namespace vorlane::framework::gtk {
namespace {

constexpr log::Channel kLog{"vorlane_desktop_lib::framework::assets"};

void finish(WebKitURISchemeRequest* request, UriResponse response) {
  auto* owned = new std::vector<std::uint8_t>(std::move(response.body));
  GBytes* bytes = g_bytes_new_with_free_func(
      owned->data(), owned->size(), [](gpointer p) { delete static_cast<std::vector<std::uint8_t>*>(p); }, owned);
  const auto length = static_cast<gint64>(g_bytes_get_size(bytes));
  auto stream = GObjectPtr<GInputStream>::adopt(g_memory_input_stream_new_from_bytes(bytes));
  g_bytes_unref(bytes);
  WebKitURISchemeResponse* answer = webkit_uri_scheme_response_new(stream.get(), length);
  webkit_uri_scheme_response_set_status(answer, static_cast<guint>(response.status), nullptr);
  webkit_uri_scheme_response_set_content_type(answer, response.content_type.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const auto& [name, value] : response.headers) soup_message_headers_append(headers, name.c_str(), value.c_str());
  webkit_uri_scheme_response_set_http_headers(answer, headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, answer);
  g_object_unref(answer);
}

UriResponse text_response(int status, const std::string& text) {
  return {.status = status, .content_type = "text/plain", .headers = {}, .body = {text.begin(), text.end()}};
}

UriRequest read_request(WebKitURISchemeRequest* request) {
  UriRequest r;
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  const char* path = webkit_uri_scheme_request_get_path(request);
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  r.uri = uri ? uri : "";
  r.path = path ? path : "";
  r.method = method ? method : "GET";
  if (SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request)) {
    SoupMessageHeadersIter iter;
    soup_message_headers_iter_init(&iter, headers);
    const char *name = nullptr, *value = nullptr;
    while (soup_message_headers_iter_next(&iter, &name, &value)) {
      std::string key = name;
      for (auto& c : key) c = static_cast<char>(g_ascii_tolower(c));
      r.headers[key] = value;
    }
  }
  return r;
}

// The application's own origin: the embedded interface, plus single-use byte
// replies of the bridge.
void serve_app(WebKitURISchemeRequest* request, gpointer data) {
  auto& shell = *static_cast<Shell*>(data);
  const UriRequest r = read_request(request);
  if (r.path.starts_with(kBytesPath)) {
    std::vector<std::uint8_t> bytes;
    bool found = false;
    {
      std::lock_guard lock(shell.bytes_mutex);
      const auto it = shell.pending_bytes.find(r.path.substr(std::strlen(kBytesPath)));
      if (it != shell.pending_bytes.end()) {
        bytes = std::move(it->second);
        shell.pending_bytes.erase(it);
        found = true;
      }
    }
    if (!found) return finish(request, text_response(404, "Not Found"));
    return finish(request, {.status = 200, .content_type = "application/octet-stream", .headers = {}, .body = std::move(bytes)});
  }

  auto asset = shell.assets.resolve(r.path);
  if (!asset) {
    kLog.error(asset.error());
    return finish(request, text_response(500, asset.error()));
  }
  UriResponse response{.status = 200, .content_type = asset->content_type, .headers = {}, .body = std::move(asset->bytes)};
  if (asset->is_page && shell.context.security.modify_page_policy) {
    const auto hashes = shell.assets.script_hashes(asset->key);
    response.headers.emplace_back("Content-Security-Policy",
                                  complete_content_security_policy(shell.context.security.content_security_policy, hashes));
  }
  finish(request, std::move(response));
}

struct SchemeBinding {
  Shell* shell;
  UriSchemeHandler handler;
};

void serve_custom(WebKitURISchemeRequest* request, gpointer data) {
  auto* binding = static_cast<SchemeBinding*>(data);
  g_object_ref(request);
  binding->handler(read_request(request), [request](UriResponse response) {
    on_main([request, response = std::move(response)]() mutable {
      finish(request, std::move(response));
      g_object_unref(request);
    });
  });
}

}  // namespace

void register_schemes(Shell& shell, WebKitWebContext* context) {
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  const auto secure = [&](const std::string& scheme) {
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
  };
  secure(kAppScheme);
  webkit_web_context_register_uri_scheme(context, kAppScheme, serve_app, &shell, nullptr);
  for (auto& [scheme, handler] : shell.schemes) {
    secure(scheme);
    webkit_web_context_register_uri_scheme(context, scheme.c_str(), serve_custom, new SchemeBinding{&shell, handler},
                                           [](gpointer p) { delete static_cast<SchemeBinding*>(p); });
  }
}

std::string register_byte_reply(Shell& shell, std::vector<std::uint8_t> bytes) {
  const std::string token = random::secure_hex(16);
  std::lock_guard lock(shell.bytes_mutex);
  shell.pending_bytes.emplace(token, std::move(bytes));
  return std::string(kAppOrigin) + kBytesPath + token;
}

}  // namespace vorlane::framework::gtk
