#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdint>
#include <exception>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/app.h"
#include "framework/app_context.h"
#include "framework/builder.h"
#include "framework/byte_replies.h"
#include "framework/embedded_assets.h"
#include "framework/pending_uploads.h"
#include "framework/web_process_ends.h"
#include "framework/window_state.h"

// The GTK shell's own state; shared by the files of this folder only.
namespace vorlane::framework::gtk {

inline constexpr const char* kAppScheme = "app";
inline constexpr const char* kAppOrigin = "app://localhost";
inline constexpr const char* kBytesPath = "/__vorlane/bytes/";

struct EventListener {
  std::string event;
  std::uint64_t event_id = 0;
  std::int64_t handler_id = 0;
};

// Where a quit stands: the page is asked once, and its answer ends or keeps the app.
enum class QuitState { running, asking, confirmed };

class Shell final : public AppHandle {
 public:
  Shell(AppContext context, const Builder& builder);

  // AppHandle
  void emit(std::string_view event, const Json& payload) override;
  void show_main_window(bool focus) override;
  bool has_main_window() const override { return view != nullptr; }
  bool is_main_window_shown() const override;
  void show_message_dialog(MessageKind kind, std::string_view title, std::string_view text) override;
  Result<std::vector<std::string>> show_file_panel(const FilePanel& panel) override;  // file_panel.cpp
  std::vector<std::string> launch_urls() override;
  void on_open_urls(std::function<void(std::string_view payload)> listener) override;
  void on_page_load(std::function<void()> listener) override;
  Result<MenuLookup> set_menu_item_enabled(std::string_view id, bool enabled) override;
  Result<std::size_t> print_pdf_file(const std::string& path, const PrintRequest& request) override;  // print.cpp
  void request_restart(std::function<void()> restart) override;
  void follow_app_theme(std::string_view theme) override;  // appearance.cpp

  bool has_component(ComponentId id) const;

  AppContext context;
  EmbeddedAssets assets;
  std::vector<Component> components;
  std::vector<std::pair<std::string, UriSchemeHandler>> schemes;
  MenuBuilder menu_builder;
  MenuEventHandler menu_event;
  InvokeHandler invoke;
  SetupHook setup;

  GtkApplication* app = nullptr;
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  WebKitUserContentManager* content_manager = nullptr;
  // The window's child: the view, or in its place the notice shown once the
  // web process keeps ending (web_process.cpp).
  GtkWidget* content = nullptr;
  WebProcessEnds web_process_ends;
  guint reload_timer = 0;
  GtkWidget* retry_button = nullptr;
  std::string notice_uri;  // the page the retry button loads
  bool automation = false;
  bool started = false;
  std::filesystem::path data_folder;
  std::filesystem::path window_state_file;
  std::uint32_t window_state_flags = kSavedWindowState;
  WindowState window_geometry;

  // Per page load: the secret every bridge message must carry, and the
  // listeners registered by that page.
  std::string load_secret;
  std::vector<EventListener> listeners;
  std::uint64_t next_event_id = 1;

  // The page loads while the setup hook runs; what it sends before the hook
  // has finished waits here, as JSON text, so no command runs before the
  // program's shared state exists.
  bool page_messages_open = false;
  std::vector<std::pair<std::string, Reply>> held_page_messages;

  // The primary button press that a drag request may start from.
  struct Press {
    bool down = false;
    int button = 0;
    int root_x = 0, root_y = 0;
    std::uint32_t time = 0;
  } last_press;

  // Single-use byte replies, served once from the application origin.
  ByteReplies byte_replies;
  // Invocations waiting for their payload text as a POST body.
  PendingUploads pending_uploads;

  // The current menu as data, and the action behind each custom item's id.
  std::optional<MenuBar> menu;
  std::map<std::string, GSimpleAction*, std::less<>> menu_actions;

  QuitState quit_state = QuitState::running;
  guint quit_timeout = 0;

  // Set on the main loop by request_restart; run once the loop has ended.
  std::function<void()> restart;

  std::mutex open_mutex;
  std::vector<std::string> launch;
  std::vector<std::function<void(std::string_view)>> open_listeners;
  std::vector<std::function<void()>> page_load_listeners;  // main thread only
};

// shell.cpp: loads the interface's start page into the main view.
void load_interface(Shell& shell);

// main_window.cpp
void create_main_window(Shell& shell);
void save_window_state(Shell& shell);

// quit.cpp: quits once the page has kept what it holds; `ask` lets it ask the
// person about work nothing keeps (a signal's quit does not ask).
void request_quit(Shell& shell, bool ask);
bool quit_confirmed(const Shell& shell);
void on_responsiveness_changed(Shell& shell);

// menu_bar.cpp: builds the menu bar with the program's builder and installs it
// on the application, or answers the first failure with nothing installed.
Status install_menu_bar(Shell& shell);

// web_process.cpp: the window's content, which reloads the interface when
// the web process ends and stops with a notice when it keeps ending.
GtkWidget* build_window_content(Shell& shell);
void end_web_process_watch(Shell& shell);

// file_drop.cpp: turns file drags from outside the app into the window's
// drag events.
void install_file_drop(Shell& shell);

// bridge.cpp
void install_bridge(Shell& shell);
// Handles the messages held so far and every later one as it comes.
void open_page_messages(Shell& shell);
void reset_page_session(Shell& shell);
// The envelope text an answer goes back to the page as. Main thread only (a
// byte reply is registered for the page to fetch).
std::string envelope_text(Shell& shell, Result<ReplyBody> answer);
// Hands an invocation to the program's commands and answers it when none
// takes it.
void dispatch_invocation(Shell& shell, Invocation& invocation);

// app_scheme.cpp
void register_schemes(Shell& shell, WebKitWebContext* context);
// The URL the page fetches the reply from, once, during this page load.
Result<std::string> register_byte_reply(Shell& shell, ByteReplies::Body body);

// appearance.cpp: mirrors the desktop's dark preference into GTK, and so into
// the page's prefers-color-scheme, unless the interface's theme names one.
void follow_system_color_scheme();

// A URL of the application's own origin (the embedded interface).
inline bool is_app_origin(const char* uri) {
  if (!uri) return false;
  const std::string_view text(uri), origin(kAppOrigin);
  return text.starts_with(origin) && (text.size() == origin.size() || text[origin.size()] == '/');
}

// Runs `fn` on the main loop, after everything posted before it (from any
// thread, this one included).
void on_main(std::function<void()> fn);

// WebKit, JavaScriptCore and GTK are touched on the main thread only. Debug and
// sanitizer builds check it where the shell answers or changes what they own,
// and abort naming the caller; other builds check nothing.
void remember_main_thread();
// Picks how WebKit paints pages for this machine's GL; before WebKit starts.
void choose_page_painting();
void expect_main_thread(const char* what);

void log_callback_failure(const char* what, const char* why);

// Nothing thrown may leave a GLib, GTK or WebKit callback: it would end the
// app. Runs `body`; what it throws is logged and answered false, so the caller
// can still answer whatever it owes.
template <class Body>
bool guarded(const char* what, Body&& body) noexcept {
  try {
    body();
    return true;
  } catch (const std::exception& e) {
    log_callback_failure(what, e.what());
  } catch (...) {
    log_callback_failure(what, "an unknown exception");
  }
  return false;
}

}  // namespace vorlane::framework::gtk
