#include <glib-unix.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <thread>

#include "base/log.h"
#include "base/runtime.h"
#include "framework/gtk/print.h"
#include "framework/gtk/shell_internal.h"
#include "framework/main_queue.h"
#include "framework/store.h"
#include "platform/folders.h"

namespace vorlane::framework {

std::string_view component_name(ComponentId id) {
  switch (id) {
    case ComponentId::dialog: return "dialog";
    case ComponentId::store: return "store";
    case ComponentId::sql: return "sql";
    case ComponentId::log: return "log";
    case ComponentId::deep_link: return "deep-link";
    case ComponentId::opener: return "opener";
    case ComponentId::updater: return "updater";
    case ComponentId::window_state: return "window-state";
  }
  return "";
}

namespace gtk {
namespace {

constexpr log::Channel kLog{"vorlane_desktop_lib::framework"};

GtkMessageType message_type(MessageKind kind) {
  switch (kind) {
    case MessageKind::info: return GTK_MESSAGE_INFO;
    case MessageKind::warning: return GTK_MESSAGE_WARNING;
    case MessageKind::error: return GTK_MESSAGE_ERROR;
  }
  return GTK_MESSAGE_INFO;
}

Json uris_payload(GFile** files, gint count) {
  Json urls = Json::array();
  for (gint i = 0; i < count; ++i) {
    char* uri = g_file_get_uri(files[i]);
    if (uri) urls.push_back(uri);
    g_free(uri);
  }
  return urls;
}

// One of a component's settings, or null when it is not set.
const Json* setting(const Component& component, const char* key) {
  const auto it = component.settings.find(key);
  return it == component.settings.end() ? nullptr : &*it;
}

// Each component does its start-up work in registration order.
void initialise_components(Shell& shell) {
  for (const auto& component : shell.components) {
    switch (component.id) {
      case ComponentId::log: {
        log::Config config{.console = stdout, .file = std::nullopt};
        if (const auto* file = setting(component, "file"); file && file->is_string())
          config.file = file->get<std::string>();
        log::configure(config);
        break;
      }
      case ComponentId::window_state: {
        const auto* file = setting(component, "filename");
        const auto* flags = setting(component, "flags");
        shell.window_state_file =
            shell.data_folder / (file && file->is_string() ? file->get<std::string>() : ".window-state.json");
        shell.window_state_flags =
            flags && flags->is_number_unsigned() ? flags->get<std::uint32_t>() : kSavedWindowState;
        break;
      }
      default:
        break;  // configured where they act (dialogs, schemes, bridge)
    }
  }
}

// The first activation after start-up: the main window (hidden), its page
// loading from the moment the view exists, then the setup hook. The web
// process starts alongside the rest of the window and the hook; the page's
// messages wait until the hook has finished, so no command reaches the
// program before its shared state exists.
void start(Shell& shell) {
  shell.started = true;
  create_main_window(shell);
  if (shell.setup) {
    if (auto ok = shell.setup(shell); !ok) {
      std::cerr << "Failed to setup app: error encountered during setup hook: " << ok.error() << std::endl;
      JsonStore::flush_all();
      std::exit(1);
    }
  }
  open_page_messages(shell);
}

// A start that throws leaves no usable window: the app ends instead of idling.
void start_or_quit(Shell& shell) {
  if (guarded("starting the application", [&] { start(shell); })) return;
  g_application_quit(G_APPLICATION(shell.app));
}

// Logout, `kill` and Ctrl+C quit like the Quit item does, so the exit saves run.
gboolean on_quit_signal(gpointer data) {
  kLog.info("quitting on a signal");
  request_quit(*static_cast<Shell*>(data), false);
  return G_SOURCE_CONTINUE;
}

// The menu bar is built once, before any window exists; a failure ends start-up.
void on_startup(GApplication*, gpointer data) {
  auto& shell = *static_cast<Shell*>(data);
  if (auto installed = install_menu_bar(shell); !installed) {
    std::cerr << "error while running the application: " << installed.error() << std::endl;
    std::abort();
  }
  follow_system_color_scheme();
}

void on_activate(GtkApplication*, gpointer data) {
  auto& shell = *static_cast<Shell*>(data);
  if (!shell.started) return start_or_quit(shell);
  if (shell.window) gtk_window_present(GTK_WINDOW(shell.window));
}

void open_files(Shell& shell, GFile** files, gint count) {
  const Json urls = uris_payload(files, count);
  if (!shell.started) {
    // The files the application was started with are its launch list.
    {
      std::lock_guard lock(shell.open_mutex);
      for (const auto& u : urls) shell.launch.push_back(u.get<std::string>());
    }
    start_or_quit(shell);
    return;
  }
  std::vector<std::function<void(std::string_view)>> listeners;
  {
    std::lock_guard lock(shell.open_mutex);
    listeners = shell.open_listeners;
  }
  const std::string payload = to_json_text(urls);
  for (const auto& listener : listeners) listener(payload);
}

void on_open(GApplication*, GFile** files, gint count, const gchar*, gpointer data) {
  guarded("opening files", [&] { open_files(*static_cast<Shell*>(data), files, count); });
}

void on_shutdown(GApplication*, gpointer data) {
  auto& shell = *static_cast<Shell*>(data);
  guarded("saving the window state", [&] { save_window_state(shell); });
  guarded("saving the stores", [] { JsonStore::flush_all(); });
}

}  // namespace

void load_interface(Shell& shell) {
  if (shell.view) webkit_web_view_load_uri(shell.view, (std::string(kAppOrigin) + "/" + shell.context.windows.front().url).c_str());
}

namespace {

// The shell only wakes the loop: an idle source never runs inline, so a post
// made on the main thread waits behind those queued before it.
MainLoopQueue& main_queue() {
  static auto* queue = new MainLoopQueue([] {  // never destroyed: workers may post at exit
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer) -> gboolean {
          main_queue().drain();
          return G_SOURCE_REMOVE;
        },
        nullptr, nullptr);
  });
  return *queue;
}

}  // namespace

void on_main(std::function<void()> fn) { main_queue().post(std::move(fn)); }

namespace {
std::thread::id main_thread_id;
}

void remember_main_thread() { main_thread_id = std::this_thread::get_id(); }

void expect_main_thread([[maybe_unused]] const char* what) {
#if VORLANE_THREAD_CHECKS
  if (std::this_thread::get_id() == main_thread_id) return;
  std::fprintf(stderr, "vorlane: %s used off the main thread\n", what);
  std::abort();
#endif
}

void log_callback_failure(const char* what, const char* why) { kLog.error(std::string(what) + " failed: " + why); }

Shell::Shell(AppContext ctx, const Builder& builder)
    : context(std::move(ctx)),
      assets(context.assets),
      components(builder.components()),
      data_folder(platform::app_data_folder()) {}

bool Shell::has_component(ComponentId id) const {
  for (const auto& c : components)
    if (c.id == id) return true;
  return false;
}

void Shell::emit(std::string_view event, const Json& payload) {
  Json message{{"event", event}, {"id", 0}, {"payload", payload}};
  on_main([this, name = std::string(event), message = std::move(message)]() mutable {
    expect_main_thread("an event to the page");
    if (!view) return;
    for (const auto& l : listeners) {
      if (l.event != name) continue;
      message["id"] = l.event_id;
      GVariantDict dict;
      g_variant_dict_init(&dict, nullptr);
      g_variant_dict_insert(&dict, "h", "x", static_cast<gint64>(l.handler_id));
      g_variant_dict_insert(&dict, "m", "s", to_json_text(message).c_str());
      webkit_web_view_call_async_javascript_function(
          view, "window.__VORLANE_BRIDGE__ && window.__VORLANE_BRIDGE__.__deliver(h, m);", -1,
          g_variant_dict_end(&dict), nullptr, nullptr, nullptr, nullptr, nullptr);
    }
  });
}

void Shell::request_restart(std::function<void()> restart_program) {
  on_main([this, restart_program = std::move(restart_program)]() mutable {
    kLog.info("quitting to restart");
    restart = std::move(restart_program);
    g_application_quit(G_APPLICATION(app));
  });
}

// Created hidden means mapped at opacity 0 (see create_main_window).
bool Shell::is_main_window_shown() const {
  expect_main_thread("is_main_window_shown");
  return window && gtk_widget_get_visible(window) && gtk_widget_get_opacity(window) > 0.0;
}

void Shell::show_main_window(bool focus) {
  on_main([this, focus] {
    if (!window) return;
    gtk_widget_set_opacity(window, 1.0);
    gtk_widget_show(window);
    if (focus) gtk_window_present(GTK_WINDOW(window));
  });
}

void Shell::show_message_dialog(MessageKind kind, std::string_view title, std::string_view text) {
  expect_main_thread("show_message_dialog");
  GtkWidget* dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, message_type(kind), GTK_BUTTONS_OK, "%s",
                                             std::string(title).c_str());
  gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", std::string(text).c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), std::string(title).c_str());
  gtk_dialog_run(GTK_DIALOG(dialog));  // modal by design: the caller waits for the answer
  gtk_widget_destroy(dialog);
}

std::vector<std::string> Shell::launch_urls() {
  std::lock_guard lock(open_mutex);
  return launch;
}

void Shell::on_open_urls(std::function<void(std::string_view)> listener) {
  std::lock_guard lock(open_mutex);
  open_listeners.push_back(std::move(listener));
}

void Shell::on_page_load(std::function<void()> listener) {
  expect_main_thread("on_page_load");
  page_load_listeners.push_back(std::move(listener));
}

}  // namespace gtk

int Builder::run(AppContext context, int argc, char** argv) {
  auto shell = std::make_unique<gtk::Shell>(std::move(context), *this);
  shell->schemes = schemes_;
  shell->menu_builder = menu_;
  shell->menu_event = menu_event_;
  shell->invoke = invoke_;
  shell->setup = setup_;
  shell->automation = g_strcmp0(g_getenv("VORLANE_AUTOMATION"), "1") == 0;
  // The print-to-file test mode, only ever read under automation.
  if (const char* print_to = g_getenv("VORLANE_PRINT_TO_FILE"); shell->automation && print_to && *print_to)
    gtk::start_printing_to_file(print_to);

  gtk::remember_main_thread();
  runtime::set_main_thread_poster([](runtime::Task task) { gtk::on_main(std::move(task)); });
  gtk::initialise_components(*shell);
  gtk::choose_page_painting();

  // What a window without a title of its own is called, in place of the program's file name.
  g_set_application_name(shell->context.product_name.c_str());
  shell->app = gtk_application_new(shell->context.identifier.c_str(), G_APPLICATION_HANDLES_OPEN);
  g_signal_connect(shell->app, "startup", G_CALLBACK(gtk::on_startup), shell.get());
  g_signal_connect(shell->app, "activate", G_CALLBACK(gtk::on_activate), shell.get());
  g_signal_connect(shell->app, "open", G_CALLBACK(gtk::on_open), shell.get());
  g_signal_connect(shell->app, "shutdown", G_CALLBACK(gtk::on_shutdown), shell.get());
  for (const int signal : {SIGTERM, SIGINT, SIGHUP}) g_unix_signal_add(signal, gtk::on_quit_signal, shell.get());
  const int status = g_application_run(G_APPLICATION(shell->app), argc, argv);
  runtime::set_main_thread_poster(nullptr);
  g_object_unref(shell->app);
  // After the whole shutdown (stores saved, windows gone): it does not return.
  if (shell->restart) shell->restart();
  // Worker threads may still hold the shell; it lives until the process ends.
  shell.release();
  return status;
}

}  // namespace vorlane::framework
