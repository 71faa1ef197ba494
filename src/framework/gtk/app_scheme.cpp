#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/base64.h"
#include "base/log.h"
#include "base/runtime.h"
#include "framework/asset_protocol.h"
#include "framework/bridge_message.h"
#include "framework/content_security_policy.h"
#include "framework/gtk/gobject_ptr.h"
#include "framework/gtk/shell_internal.h"

namespace vorlane::framework::gtk {
namespace {

constexpr log::Channel kLog{"vorlane_desktop_lib::framework::assets"};

constexpr const char* kAssetScheme = "asset";

// A GInputStream over a UriBodySource. Not pollable, so GIO runs WebKit's
// asynchronous reads on its worker threads; the source reads at an offset and
// keeps no position of its own.
struct BodyStream {
  GInputStream parent_instance;
  std::shared_ptr<const UriBodySource>* source;
  std::uint64_t position;
};

struct BodyStreamClass {
  GInputStreamClass parent_class;
};

G_DEFINE_TYPE(BodyStream, body_stream, G_TYPE_INPUT_STREAM)

gssize body_stream_read(GInputStream* stream, void* buffer, gsize count, GCancellable* cancellable, GError** error) {
  auto* self = G_TYPE_CHECK_INSTANCE_CAST(stream, body_stream_get_type(), BodyStream);
  if (g_cancellable_set_error_if_cancelled(cancellable, error)) return -1;
  const auto got = (*self->source)->read(self->position, {static_cast<std::uint8_t*>(buffer), count});
  if (!got) {
    g_set_error_literal(error, G_IO_ERROR, G_IO_ERROR_FAILED, got.error().c_str());
    return -1;
  }
  self->position += *got;
  return static_cast<gssize>(*got);
}

void body_stream_finalize(GObject* object) {
  auto* self = G_TYPE_CHECK_INSTANCE_CAST(object, body_stream_get_type(), BodyStream);
  delete self->source;
  self->source = nullptr;
  G_OBJECT_CLASS(body_stream_parent_class)->finalize(object);
}

void body_stream_class_init(BodyStreamClass* klass) {
  G_OBJECT_CLASS(klass)->finalize = body_stream_finalize;
  G_INPUT_STREAM_CLASS(klass)->read_fn = body_stream_read;
}

void body_stream_init(BodyStream* self) {
  self->source = nullptr;
  self->position = 0;
}

GObjectPtr<GInputStream> body_stream_new(std::shared_ptr<const UriBodySource> source) {
  auto* self = G_TYPE_CHECK_INSTANCE_CAST(g_object_new(body_stream_get_type(), nullptr), body_stream_get_type(), BodyStream);
  self->source = new std::shared_ptr<const UriBodySource>(std::move(source));
  return GObjectPtr<GInputStream>::adopt(G_INPUT_STREAM(self));
}

// Memory that a body source owns, handed to GIO with the source kept alive
// until the stream lets go of it.
GObjectPtr<GInputStream> shared_memory_stream(std::shared_ptr<const UriBodySource> source,
                                              std::span<const std::uint8_t> memory) {
  auto* owner = new std::shared_ptr<const UriBodySource>(std::move(source));
  GBytes* bytes = g_bytes_new_with_free_func(
      memory.data(), memory.size(), [](gpointer p) { delete static_cast<std::shared_ptr<const UriBodySource>*>(p); },
      owner);
  auto stream = GObjectPtr<GInputStream>::adopt(g_memory_input_stream_new_from_bytes(bytes));
  g_bytes_unref(bytes);
  return stream;
}

GObjectPtr<GInputStream> memory_stream(std::vector<std::uint8_t> body) {
  auto* owned = new std::vector<std::uint8_t>(std::move(body));
  GBytes* bytes = g_bytes_new_with_free_func(
      owned->data(), owned->size(), [](gpointer p) { delete static_cast<std::vector<std::uint8_t>*>(p); }, owned);
  auto stream = GObjectPtr<GInputStream>::adopt(g_memory_input_stream_new_from_bytes(bytes));
  g_bytes_unref(bytes);
  return stream;
}

// WebKit reads a pollable memory stream 8 KB at a time without going back to
// the main loop, so a long body held the loop (and every other answer) until
// it was all read. Past this size a body in memory is read like a file, each
// read on a worker and each answer a main-loop turn of its own.
constexpr std::size_t kMemoryStreamBytes = std::size_t{256} << 10;

void finish(WebKitURISchemeRequest* request, UriResponse response) {
  expect_main_thread("a scheme answer");
  const auto length = static_cast<gint64>(response.stream ? response.stream->size() : response.body.size());
  GObjectPtr<GInputStream> stream;
  if (!response.stream) {
    stream = memory_stream(std::move(response.body));
  } else if (const auto memory = response.stream->memory(); memory && memory->size() <= kMemoryStreamBytes) {
    stream = shared_memory_stream(std::move(response.stream), *memory);
  } else {
    stream = body_stream_new(std::move(response.stream));
  }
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

// One upload body being read, on the main loop, into the argument it carries.
struct UploadRead {
  Shell* shell;
  WebKitURISchemeRequest* request;  // held until answered
  GInputStream* body;               // held until the end
  Invocation invocation;
  std::string text;
  // Raw bytes become the argument's base64 text as they arrive.
  bool raw = false;
  base64::Encoder encoder;
  // Raw bytes may come in several POSTs, each a multiple of three bytes but
  // the last, so the text of one part never waits for bytes of the next.
  bool more_parts = false;
};

constexpr gsize kUploadReadBytes = gsize{1} << 20;

void end_upload_read(UploadRead* read) {
  g_object_unref(read->body);
  g_object_unref(read->request);
  delete read;
}

// A part that is not the last: the text so far goes back with the waiting
// invocation, and the POST is answered with the one URL for the next part.
void park_next_part(UploadRead* read) {
  Invocation invocation = std::move(read->invocation);
  invocation.args[std::string(kUploadArgument)] = std::move(read->text);
  const std::string token = read->shell->pending_uploads.add(std::move(invocation));
  const std::string text = to_json_text(Json{{"next", std::string(kAppOrigin) + kUploadPath + token}});
  finish(read->request, {.status = 200, .content_type = "application/json", .headers = {}, .body = {text.begin(), text.end()}});
  end_upload_read(read);
}

// The command runs with the arguments it would have had; its answer is the
// POST's answer, in the envelope a message reply carries.
void deliver_upload(UploadRead* read) {
  if (read->more_parts && read->text.size() < kMaxUploadChars) return park_next_part(read);
  Invocation invocation = std::move(read->invocation);
  invocation.args[std::string(kUploadArgument)] = std::move(read->text);
  Shell* shell = read->shell;
  WebKitURISchemeRequest* request = read->request;
  g_object_ref(request);
  invocation.reply = Reply([shell, request](Result<ReplyBody> answer) {
    on_main([shell, request, answer = std::move(answer)]() mutable {
      const std::string text = envelope_text(*shell, std::move(answer));
      finish(request, {.status = 200, .content_type = "application/json", .headers = {}, .body = {text.begin(), text.end()}});
      g_object_unref(request);
    });
  });
  end_upload_read(read);
  dispatch_invocation(*shell, invocation);
}

void read_upload_piece(UploadRead* read);

void read_upload_result(GObject* source, GAsyncResult* result, UploadRead* read) {
  GError* error = nullptr;
  GBytes* piece = g_input_stream_read_bytes_finish(G_INPUT_STREAM(source), result, &error);
  if (!piece) {
    kLog.warn(std::string("an upload body could not be read: ") + (error ? error->message : "unknown error"));
    g_clear_error(&error);
    finish(read->request, text_response(500, "The upload could not be read."));
    return end_upload_read(read);
  }
  gsize size = 0;
  const auto* data_bytes = static_cast<const char*>(g_bytes_get_data(piece, &size));
  const std::size_t room = kMaxUploadChars - std::min(read->text.size(), kMaxUploadChars);
  if (read->raw)
    read->encoder.feed(read->text, {reinterpret_cast<const std::uint8_t*>(data_bytes), std::min<std::size_t>(size, room)});
  else
    read->text.append(data_bytes, std::min<std::size_t>(size, room));
  g_bytes_unref(piece);
  // Past the longest text any command takes nothing more is kept: the command
  // refuses it with its own size message.
  if (size == 0 || read->text.size() >= kMaxUploadChars) {
    if (read->raw) read->encoder.finish(read->text);
    return deliver_upload(read);
  }
  read_upload_piece(read);
}

// A command that throws is answered by its dropped reply; nothing else here
// owes an answer that a throw could skip.
void on_upload_piece(GObject* source, GAsyncResult* result, gpointer data) {
  guarded("reading an upload body", [&] { read_upload_result(source, result, static_cast<UploadRead*>(data)); });
}

void read_upload_piece(UploadRead* read) {
  g_input_stream_read_bytes_async(read->body, kUploadReadBytes, G_PRIORITY_DEFAULT, nullptr, on_upload_piece, read);
}

void serve_upload(Shell& shell, WebKitURISchemeRequest* request, const UriRequest& r) {
  auto claimed = shell.pending_uploads.claim(r, kAppOrigin, shell.load_secret);
  if (!claimed) {
    kLog.warn("refused an upload request (" + std::to_string(claimed.error()) + ")");
    return finish(request, text_response(claimed.error(), claimed.error() == 404 ? "Not Found" : "Forbidden"));
  }
  GInputStream* body = webkit_uri_scheme_request_get_http_body(request);
  if (!body) body = g_memory_input_stream_new();  // an empty body
  g_object_ref(request);
  auto* read = new UploadRead{&shell, request, body, std::move(*claimed), {}, false, {}, false};
  const auto type = r.headers.find("content-type");
  read->raw = type != r.headers.end() && type->second.starts_with("application/octet-stream");
  read->more_parts = read->raw && r.headers.contains(std::string(kUploadMorePartsHeader));
  // The text of the parts before this one.
  if (auto earlier = read->invocation.args.find(std::string(kUploadArgument));
      earlier != read->invocation.args.end() && earlier->is_string()) {
    read->text = std::move(earlier->get_ref<std::string&>());
    read->invocation.args.erase(earlier);
  }
  // Parts announce the whole payload's length, so the text grows only once.
  unsigned long long announced = 0;
  if (const auto total = r.headers.find(std::string(kUploadTotalHeader)); read->raw && total != r.headers.end()) {
    announced = (std::strtoull(total->second.c_str(), nullptr, 10) + 2) / 3 * 4;
  } else if (const auto length = r.headers.find("content-length"); length != r.headers.end()) {
    announced = std::strtoull(length->second.c_str(), nullptr, 10);
    if (read->raw) announced = (announced + 2) / 3 * 4;
    announced += read->text.size();
  }
  if (announced > read->text.capacity())
    read->text.reserve(static_cast<std::size_t>(std::min<unsigned long long>(announced, kMaxUploadChars)));
  read_upload_piece(read);
}

// The application's own origin: the embedded interface, plus single-use byte
// replies and upload bodies of the bridge.
void serve_app(WebKitURISchemeRequest* request, gpointer data) {
  auto& shell = *static_cast<Shell*>(data);
  const UriRequest r = read_request(request);
  if (r.path.starts_with(kUploadPath)) return serve_upload(shell, request, r);
  if (r.path.starts_with(kBytesPath)) {
    auto body = shell.byte_replies.take(std::string_view(r.path).substr(std::strlen(kBytesPath)));
    if (!body) return finish(request, text_response(404, "Not Found"));
    return finish(request, {.status = 200, .content_type = "application/octet-stream", .headers = {}, .body = {},
                            .stream = std::move(*body)});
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

// A handler that throws drops its responder, which then answers 500.
void serve_custom(WebKitURISchemeRequest* request, gpointer data) {
  auto* binding = static_cast<SchemeBinding*>(data);
  g_object_ref(request);
  guarded("serving a scheme request", [&] {
    binding->handler(*binding->shell, read_request(request), answer_once([request](UriResponse response) {
                       on_main([request, response = std::move(response)]() mutable {
                         finish(request, std::move(response));
                         g_object_unref(request);
                       });
                     }));
  });
}

// Every path of serve_app answers last, so a throw means nothing was answered.
void serve_app_guarded(WebKitURISchemeRequest* request, gpointer data) {
  if (!guarded("serving the application origin", [&] { serve_app(request, data); }))
    finish(request, text_response(500, "The request failed."));
}

// Local files, checked against the asset scope off the main thread (the checks
// touch the file system); the answer is handed back on the main thread.
void serve_asset(WebKitURISchemeRequest* request, gpointer) {
  g_object_ref(request);
  runtime::spawn_blocking([request, r = read_request(request)] {
    UriResponse response = text_response(500, "The file could not be served.");
    guarded("serving a file", [&] { response = serve_asset_request(app_asset_scope(), r, kAppOrigin); });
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
  webkit_web_context_register_uri_scheme(context, kAppScheme, serve_app_guarded, &shell, nullptr);
  // On Linux the local data folder is the data folder itself.
  app_asset_scope().set_patterns(shell.context.security.asset_scope, {shell.data_folder, shell.data_folder});
  secure(kAssetScheme);
  webkit_web_context_register_uri_scheme(context, kAssetScheme, serve_asset, nullptr, nullptr);
  for (auto& [scheme, handler] : shell.schemes) {
    secure(scheme);
    webkit_web_context_register_uri_scheme(context, scheme.c_str(), serve_custom, new SchemeBinding{&shell, handler},
                                           [](gpointer p) { delete static_cast<SchemeBinding*>(p); });
  }
}

Result<std::string> register_byte_reply(Shell& shell, ByteReplies::Body body) {
  const std::string token = VORLANE_TRY(shell.byte_replies.add(std::move(body)));
  // Expired replies go even when the page asks for nothing more.
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(ByteReplies::kLifetime).count() + 1;
  g_timeout_add_seconds_full(G_PRIORITY_LOW, static_cast<guint>(seconds), +[](gpointer data) -> gboolean {
    static_cast<Shell*>(data)->byte_replies.sweep();
    return G_SOURCE_REMOVE;
  }, &shell, nullptr);
  return std::string(kAppOrigin) + kBytesPath + token;
}

}  // namespace vorlane::framework::gtk
