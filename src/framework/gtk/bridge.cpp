#include <gio/gio.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <utility>

#include "base/log.h"
#include "base/random.h"
#include "framework/access.h"
#include "framework/bridge_message.h"
#include "framework/gtk/shell_internal.h"

extern "C" void vorlane_page_register_resource(void);

namespace vorlane::framework::gtk {
namespace {

constexpr log::Channel kLog{"vorlane_desktop_lib::framework::bridge"};
constexpr log::Channel kWebLog{"webview"};
constexpr const char* kHandlerName = "vorlane";
constexpr const char* kSecretPlaceholder = "@VORLANE_LOAD_SECRET@";
// Byte replies longer than this go as parts of about this size (at most
// kMaxByteParts), which the page reads a few at a time.
constexpr std::uint64_t kBytePartBytes = std::uint64_t{512} << 10;
constexpr std::uint64_t kMaxByteParts = 4096;
// Must match the page script's ENVELOPE_MARK.
constexpr const char* kEnvelopeMark = "vorlane-envelope:";

std::string load_page_script() {
  // The page scripts are compiled into the shell; registering here also keeps
  // the linker from dropping them.
  static const bool registered = (vorlane_page_register_resource(), true);
  (void)registered;
  GBytes* bytes = g_resources_lookup_data("/com/dralix/vorlane/page/bridge.js", G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr);
  if (!bytes) return {};
  gsize size = 0;
  const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
  std::string text(data, size);
  g_bytes_unref(bytes);
  return text;
}

bool page_is_local(Shell& shell) { return shell.view && is_app_origin(webkit_web_view_get_uri(shell.view)); }

// Answers travel back to the page on the main thread as the text of an
// envelope, so the page rejects with the core's plain text rather than an
// Error object. The text goes as the reply's error message, the one road that
// takes a plain string: the app process then makes no script value and holds
// no script context across the wait. A held context outlives WebKit's own
// shared one, whose engine is torn down and made anew when idle, and two
// engines alive at once corrupted each other's string tables (a crash in
// string hashing during teardown). The page tells an answer from WebKit's own
// rejections by the mark in front.
Reply make_reply(WebKitScriptMessageReply* reply, Shell& shell) {
  webkit_script_message_reply_ref(reply);
  Shell* s = &shell;
  return Reply([reply, s](Result<ReplyBody> answer) {
    on_main([reply, s, answer = std::move(answer)]() mutable {
      const std::string text = std::string(kEnvelopeMark) + envelope_text(*s, std::move(answer));
      webkit_script_message_reply_return_error_message(reply, text.c_str());
      webkit_script_message_reply_unref(reply);
    });
  });
}

// The invocation waits for its payload; the page is answered with the one URL
// that takes it.
void park_for_upload(Shell& shell, Invocation invocation) {
  const Reply first = std::move(invocation.reply);
  invocation.reply = {};
  const std::string token = shell.pending_uploads.add(std::move(invocation));
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(PendingUploads::kLifetime).count() + 1;
  g_timeout_add_seconds_full(G_PRIORITY_LOW, static_cast<guint>(seconds), +[](gpointer data) -> gboolean {
    static_cast<Shell*>(data)->pending_uploads.sweep();
    return G_SOURCE_REMOVE;
  }, &shell, nullptr);
  first.resolve(std::string(kAppOrigin) + kUploadPath + token);
}

std::string string_arg(const Json& args, const char* key) {
  const auto it = args.find(key);
  return it != args.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// The built-in operations the interface uses. Every other granted operation is
// one this shell does not provide.
using Operation = std::function<void(Shell&, const Json& args, const std::vector<AccessGrant>&, const Reply&)>;

void op_listen(Shell& shell, const Json& args, const std::vector<AccessGrant>&, const Reply& reply) {
  auto listen = read_listen_args(args);
  if (!listen) return reply.reject(listen.error());
  const std::uint64_t id = shell.next_event_id++;
  shell.listeners.push_back({std::move(listen->event), id, listen->handler});
  reply.resolve(id);
}

void op_unlisten(Shell& shell, const Json& args, const std::vector<AccessGrant>&, const Reply& reply) {
  const auto unlisten = read_unlisten_args(args);
  if (!unlisten) return reply.reject(unlisten.error());
  std::erase_if(shell.listeners, [&](const EventListener& l) {
    return l.event == unlisten->event && l.event_id == unlisten->event_id;
  });
  reply.resolve(nullptr);
}

void op_emit(Shell& shell, const Json& args, const std::vector<AccessGrant>&, const Reply& reply) {
  const auto emit = read_emit_args(args);
  if (!emit) return reply.reject(emit.error());
  shell.emit(emit->event, emit->payload);
  reply.resolve(nullptr);
}

void op_show(Shell& shell, const Json&, const std::vector<AccessGrant>&, const Reply& reply) {
  kLog.info("main window shown at the page's request");
  shell.show_main_window(false);
  reply.resolve(nullptr);
}

void op_set_focus(Shell& shell, const Json&, const std::vector<AccessGrant>&, const Reply& reply) {
  if (shell.window) gtk_window_present(GTK_WINDOW(shell.window));
  reply.resolve(nullptr);
}

// Moves the window only while the press that started it is still held.
void op_start_dragging(Shell& shell, const Json&, const std::vector<AccessGrant>&, const Reply& reply) {
  if (!shell.window || !shell.last_press.down) return reply.resolve(nullptr);
  gtk_window_begin_move_drag(GTK_WINDOW(shell.window), shell.last_press.button, shell.last_press.root_x,
                             shell.last_press.root_y, shell.last_press.time);
  shell.last_press.down = false;
  reply.resolve(nullptr);
}

void op_toggle_maximize(Shell& shell, const Json&, const std::vector<AccessGrant>&, const Reply& reply) {
  if (shell.window) {
    GtkWindow* window = GTK_WINDOW(shell.window);
    if (gtk_window_is_maximized(window))
      gtk_window_unmaximize(window);
    else
      gtk_window_maximize(window);
  }
  reply.resolve(nullptr);
}

// Page text reaches the log as one printable line, so a page cannot forge
// native records.
void op_log(Shell&, const Json& args, const std::vector<AccessGrant>&, const Reply& reply) {
  const WebLogLine line = read_web_log_line(args);
  log::write(line.level, kWebLog.target, line.message);
  reply.resolve(nullptr);
}

void op_open_url(Shell& shell, const Json& args, const std::vector<AccessGrant>& grants, const Reply& reply) {
  const std::string url = string_arg(args, "url");
  const AccessScope scope = resolve_scope(shell.context.access, "plugin:opener|open_url", grants);
  auto allowed = check_open_url(scope, url);
  const std::string with = string_arg(args, "with");
  if (!allowed) return reply.reject(allowed.error() + (with.empty() ? "" : " with " + with));
  GError* error = nullptr;
  if (!g_app_info_launch_default_for_uri(url.c_str(), nullptr, &error)) {
    std::string text = error ? error->message : "could not open the URL";
    g_clear_error(&error);
    return reply.reject(text);
  }
  reply.resolve(nullptr);
}

const std::map<std::string, Operation>& operations() {
  static const std::map<std::string, Operation> table = {
      {"plugin:event|listen", op_listen},
      {"plugin:event|unlisten", op_unlisten},
      {"plugin:event|emit", op_emit},
      {"plugin:window|show", op_show},
      {"plugin:window|set_focus", op_set_focus},
      {"plugin:window|start_dragging", op_start_dragging},
      {"plugin:window|internal_toggle_maximize", op_toggle_maximize},
      {"plugin:log|log", op_log},
      {"plugin:opener|open_url", op_open_url},
  };
  return table;
}

bool module_registered(const Shell& shell, std::string_view module) {
  static constexpr std::string_view kCoreModules[] = {"app",  "event", "image",   "menu",  "path",
                                                      "resources", "tray", "webview", "window"};
  for (auto m : kCoreModules)
    if (m == module) return true;
  for (const auto& c : shell.components)
    if (component_name(c.id) == module) return true;
  return false;
}

void run_operation(Shell& shell, const std::string& name, const Json& args, const std::vector<AccessGrant>& grants,
                   const Reply& reply) {
  const std::string_view rest = std::string_view(name).substr(kOperationPrefix.size());
  const auto bar = rest.find('|');
  const std::string module(rest.substr(0, bar));
  const std::string op(bar == std::string_view::npos ? std::string_view() : rest.substr(bar + 1));
  if (!module_registered(shell, module)) return reply.reject("plugin " + module + " not found");
  const auto it = operations().find(name);
  if (it == operations().end()) return reply.reject("Command " + op + " not found");
  try {
    it->second(shell, args, grants, reply);
  } catch (const std::exception& e) {
    kLog.error(name + " failed: " + e.what());
    if (!reply.answered()) reply.reject(e.what());
  }
}

void handle_message(Shell& shell, const std::string& text, const Reply& reply) {
  std::vector<DuplicateKey> duplicates;
  const Json envelope = parse_noting_duplicates(text, duplicates);
  auto read = read_bridge_message(envelope, shell.load_secret);
  if (!read) return reply.reject(read.error());
  const std::string& name = read->command;
  const CallerInfo caller{.window_label = shell.context.windows.front().label,
                          .webview_label = shell.context.windows.front().label,
                          .is_local = read->has_secret && page_is_local(shell),
                          .page_url = shell.view && webkit_web_view_get_uri(shell.view)
                                          ? webkit_web_view_get_uri(shell.view)
                                          : ""};
  Json& args = read->args;

  if (is_operation_key(name) || !caller.is_local) {
    auto grants = check_operation_access(shell.context.access, name, caller);
    if (!grants) return reply.reject(grants.error());
    if (!args.is_object()) args = Json::object();
    return run_operation(shell, name, args, *grants, reply);
  }

  const bool bytes_payload = !args.is_object() && !args.is_null();
  Invocation invocation{.command = name,
                        .args = args.is_object() ? std::move(args) : Json::object(),
                        .bytes_payload = bytes_payload,
                        .window_label = caller.window_label,
                        .webview_label = caller.webview_label,
                        .reply = reply,
                        .duplicate_keys = duplicates_below(duplicates, "args")};
  if (read->upload) return park_for_upload(shell, std::move(invocation));
  dispatch_invocation(shell, invocation);
}

// Nothing thrown may leave a GLib callback: it would end the app.
gboolean on_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* native_reply,
                    gpointer data) {
  auto& shell = *static_cast<Shell*>(data);
  Reply reply = make_reply(native_reply, shell);
  try {
    char* json = jsc_value_to_json(message, 0);
    std::string text = json ? json : "null";
    g_free(json);
    if (!shell.page_messages_open) {
      shell.held_page_messages.emplace_back(std::move(text), std::move(reply));
      return TRUE;
    }
    handle_message(shell, text, reply);
  } catch (const std::exception& e) {
    kLog.error(std::string("a bridge message failed: ") + e.what());
    if (!reply.answered()) reply.reject(e.what());
  }
  return TRUE;
}

void inject_page_script(Shell& shell) {
  static const std::string script = load_page_script();
  std::string text = script;
  if (const auto at = text.find(kSecretPlaceholder); at != std::string::npos)
    text.replace(at, std::strlen(kSecretPlaceholder), shell.load_secret);
  webkit_user_content_manager_remove_all_scripts(shell.content_manager);
  WebKitUserScript* user_script =
      webkit_user_script_new(text.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START,
                             nullptr, nullptr);
  webkit_user_content_manager_add_script(shell.content_manager, user_script);
  webkit_user_script_unref(user_script);
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  if (event == WEBKIT_LOAD_STARTED) reset_page_session(*static_cast<Shell*>(data));
}

}  // namespace

// Bytes never cross inside the message (it would turn them into a script value
// of one number per byte on the main thread): the envelope names the one URL
// that serves them, and "list" tells the page to answer a typed array where
// the command's answer is a list of byte values.
std::string envelope_text(Shell& shell, Result<ReplyBody> answer) {
  if (!answer) return to_json_text(Json{{"error", answer.error()}});
  if (auto* value = std::get_if<Json>(&*answer)) return to_json_text(Json{{"ok", std::move(*value)}});
  bool list = false;
  ByteReplies::Body body;
  if (auto* bytes = std::get_if<Bytes>(&*answer)) {
    body = memory_body(std::move(*bytes));
  } else if (auto* held = std::get_if<ByteList>(&*answer)) {
    body = memory_body(std::move(held->owner), held->bytes);
    list = true;
  } else {
    body = std::move(std::get<ByteStream>(*answer).body);
  }
  const std::uint64_t size = body->size();
  Json envelope = Json::object();
  if (size <= kBytePartBytes) {
    auto url = register_byte_reply(shell, std::move(body));
    if (!url) return to_json_text(Json{{"error", url.error()}});
    envelope["bytes"] = *url;
  } else {
    // WebKit reads a scheme answer 8 KB at a time, one main-loop turn each:
    // two answers at once move two pieces per turn, and short parts keep what
    // is queued behind them short.
    const std::uint64_t parts = std::min<std::uint64_t>(kMaxByteParts, (size + kBytePartBytes - 1) / kBytePartBytes);
    Json urls = Json::array();
    for (std::uint64_t i = 0; i < parts; ++i) {
      const std::uint64_t from = size * i / parts;
      auto url = register_byte_reply(shell, slice_body(body, from, size * (i + 1) / parts - from));
      if (!url) return to_json_text(Json{{"error", url.error()}});
      urls.push_back(Json::array({*url, from}));
    }
    envelope["parts"] = std::move(urls);
  }
  envelope["size"] = size;
  if (list) envelope["list"] = true;
  return to_json_text(envelope);
}

void dispatch_invocation(Shell& shell, Invocation& invocation) {
  if (!shell.invoke || !shell.invoke(shell, invocation))
    invocation.reply.reject("Command " + invocation.command + " not found");
}

// A new page gets a new secret and starts without listeners, byte replies or
// waiting uploads; what the program kept for the old page is let go.
void reset_page_session(Shell& shell) {
  shell.load_secret = random::secure_hex(32);
  shell.listeners.clear();
  shell.byte_replies.clear();
  shell.pending_uploads.clear();
  inject_page_script(shell);
  for (const auto& listener : shell.page_load_listeners)
    guarded("letting the old page go", [&] { listener(); });
}

void open_page_messages(Shell& shell) {
  shell.page_messages_open = true;
  auto held = std::exchange(shell.held_page_messages, {});
  for (auto& [text, reply] : held) {
    try {
      handle_message(shell, text, reply);
    } catch (const std::exception& e) {
      kLog.error(std::string("a bridge message failed: ") + e.what());
      if (!reply.answered()) reply.reject(e.what());
    }
  }
}

void install_bridge(Shell& shell) {
  g_signal_connect(shell.content_manager, (std::string("script-message-with-reply-received::") + kHandlerName).c_str(),
                   G_CALLBACK(on_message), &shell);
  webkit_user_content_manager_register_script_message_handler_with_reply(shell.content_manager, kHandlerName, nullptr);
  g_signal_connect(shell.view, "load-changed", G_CALLBACK(on_load_changed), &shell);
  reset_page_session(shell);
}

}  // namespace vorlane::framework::gtk
