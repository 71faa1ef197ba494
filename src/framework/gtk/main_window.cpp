/*
 * Builds the application's single main window and the web view inside it, and keeps the window's
 * geometry across runs. create_main_window runs in a fixed order: web context, view, bridge and
 * view signals come first, then the page load, then the GTK window around the view, and last the
 * stored geometry and the showing of the window. The signal handlers share the Shell passed as
 * user data: button and configure events write into it, and the destroy handler clears its window
 * and view pointers. save_window_state later writes out the geometry that restore_geometry seeded
 * and on_configure kept current.
 */
#include <unistd.h>

#include <cstring>
#include <string>

#include "base/log.h"
#include "framework/gtk/shell_internal.h"
#include "framework/web_memory.h"
#include "platform/folders.h"

namespace vorlane::framework::gtk {
namespace {

constexpr log::Channel kLog{"vorlane_desktop_lib::framework::window"};

// Runs when a driver opens a session on the context. The session takes its own reference to the
// application info, so the local one is dropped here. Instead of making a new view, the
// create-web-view handler hands out shell.view, which create_main_window built with
// "is-controlled-by-automation" set.
void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, "vorlane");
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  // The driver gets the main view itself; it was made controllable from the start.
  g_signal_connect(session, "create-web-view", G_CALLBACK(+[](WebKitAutomationSession*, gpointer d) -> WebKitWebView* {
                     return static_cast<Shell*>(d)->view;
                   }),
                   data);
}

// Physical memory in MiB, or 0 when the system cannot tell, since sysconf reports failure as -1.
// Both factors are widened to 64 bits before multiplying, so the byte count does not overflow
// where long has 32 bits. For example, 4194304 pages of 4096 bytes are 17179869184 bytes, which
// gives 16384.
std::uint64_t ram_mb() {
  const long pages = sysconf(_SC_PHYS_PAGES);
  const long page_size = sysconf(_SC_PAGESIZE);
  if (pages <= 0 || page_size <= 0) return 0;
  return static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(page_size) / (1024 * 1024);
}

// Turns the values web_memory_pressure picks for this machine's RAM into WebKit's settings object.
// An unknown RAM size reaches that function as 0. The caller owns the result and must free it with
// webkit_memory_pressure_settings_free.
WebKitMemoryPressureSettings* memory_pressure_settings() {
  const WebMemoryPressure values = web_memory_pressure(ram_mb());
  WebKitMemoryPressureSettings* settings = webkit_memory_pressure_settings_new();
  webkit_memory_pressure_settings_set_memory_limit(settings, values.limit_mb);
  // The strict fraction first: WebKit refuses a conservative one that is not below it.
  webkit_memory_pressure_settings_set_strict_threshold(settings, values.strict);
  webkit_memory_pressure_settings_set_conservative_threshold(settings, values.conservative);
  webkit_memory_pressure_settings_set_kill_threshold(settings, values.kill);
  webkit_memory_pressure_settings_set_poll_interval(settings, values.poll_seconds);
  return settings;
}

// Returns a context whose one reference belongs to the caller. Website data and cache each get a
// "webview" subfolder, the first under the shell's data folder and the second under the app's
// cache folder.
WebKitWebContext* create_web_context(Shell& shell) {
  const std::string data_dir = (shell.data_folder / "webview").string();
  const std::string cache_dir = (platform::app_cache_folder() / "webview").string();
  WebKitWebsiteDataManager* data_manager = webkit_website_data_manager_new(
      "base-data-directory", data_dir.c_str(), "base-cache-directory", cache_dir.c_str(), nullptr);
  WebKitMemoryPressureSettings* memory = memory_pressure_settings();
  // Both properties can only be set while the context is being constructed, so the data manager
  // and the memory settings have to exist before it. The context keeps its own hold on them, which
  // is why the local ones are released right after.
  auto* context = WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", data_manager,
                                                  "memory-pressure-settings", memory, nullptr));
  webkit_memory_pressure_settings_free(memory);
  g_object_unref(data_manager);
  // The schemes are registered before the context is returned, so they are in place before
  // create_main_window loads the interface.
  register_schemes(shell, context);
  if (shell.automation) {
    webkit_web_context_set_automation_allowed(context, TRUE);
    g_signal_connect(context, "automation-started", G_CALLBACK(on_automation_started), &shell);
  }
  return context;
}

// The main view never leaves the application's origin: a dropped file or a
// stray link would otherwise replace the interface.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer) {
  // A request for a new window is refused whatever its address. TRUE tells WebKit the decision has
  // been made here; FALSE leaves it to WebKit's default handling, as for response decisions and
  // for navigation within the app's origin.
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  WebKitURIRequest* request = webkit_navigation_action_get_request(action);
  const char* uri = webkit_uri_request_get_uri(request);
  if (is_app_origin(uri)) return FALSE;
  // A std::string must not be built from a null pointer, so a missing URI is logged as an empty
  // one.
  guarded("logging a refused navigation", [&] { kLog.warn(std::string("refused navigation to ") + (uri ? uri : "")); });
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

// An allowlist: an action not named here counts as non-editing, so on_context_menu removes
// navigation entries, the inspector, custom items and whatever a newer WebKit may add.
bool is_editing_action(WebKitContextMenuAction action) {
  switch (action) {
    case WEBKIT_CONTEXT_MENU_ACTION_CUT:
    case WEBKIT_CONTEXT_MENU_ACTION_COPY:
    case WEBKIT_CONTEXT_MENU_ACTION_PASTE:
    case WEBKIT_CONTEXT_MENU_ACTION_PASTE_AS_PLAIN_TEXT:
    case WEBKIT_CONTEXT_MENU_ACTION_DELETE:
    case WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL:
    case WEBKIT_CONTEXT_MENU_ACTION_INPUT_METHODS:
    case WEBKIT_CONTEXT_MENU_ACTION_UNICODE:
    case WEBKIT_CONTEXT_MENU_ACTION_SPELLING_GUESS:
    case WEBKIT_CONTEXT_MENU_ACTION_NO_GUESSES_FOUND:
    case WEBKIT_CONTEXT_MENU_ACTION_IGNORE_SPELLING:
    case WEBKIT_CONTEXT_MENU_ACTION_LEARN_SPELLING:
    case WEBKIT_CONTEXT_MENU_ACTION_IGNORE_GRAMMAR:
      return true;
    default:
      return false;
  }
}

// Filters WebKit's proposed menu in place, in two passes: first the entries that do not edit text,
// then surplus separators. Each pass walks a copy of the item list, because removing an item from
// the menu changes the list WebKit owns. The copy is shallow, so only its list nodes are freed.
gboolean on_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult*, gpointer) {
  GList* items = g_list_copy(webkit_context_menu_get_items(menu));
  for (GList* l = items; l; l = l->next) {
    auto* item = static_cast<WebKitContextMenuItem*>(l->data);
    if (webkit_context_menu_item_is_separator(item)) continue;
    if (!is_editing_action(webkit_context_menu_item_get_stock_action(item))) webkit_context_menu_remove(menu, item);
  }
  g_list_free(items);
  // Drop separators left at the ends or doubled.
  bool previous_separator = true;
  // Copied afresh because the first pass may have removed items. The flag starts out true so that
  // a separator at the very top is treated like one that follows another.
  items = g_list_copy(webkit_context_menu_get_items(menu));
  for (GList* l = items; l; l = l->next) {
    auto* item = static_cast<WebKitContextMenuItem*>(l->data);
    const bool separator = webkit_context_menu_item_is_separator(item);
    if (separator && (previous_separator || !l->next)) webkit_context_menu_remove(menu, item);
    else previous_separator = separator;
  }
  g_list_free(items);
  // TRUE suppresses the menu. A menu that held no editing action loses its separators too, because
  // the flag never turns false, and so nothing pops up instead of an empty box.
  return webkit_context_menu_get_n_items(menu) == 0 ? TRUE : FALSE;
}

// alert shows a native message without blocking the page; confirm and prompt
// are refused: the interface has its own confirmation dialog.
gboolean on_script_dialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer data) {
  auto& shell = *static_cast<Shell*>(data);
  switch (webkit_script_dialog_get_dialog_type(dialog)) {
    case WEBKIT_SCRIPT_DIALOG_ALERT: {
      // Without the dialog component the alert is swallowed: TRUE reports it as handled, so WebKit
      // does not show a dialog of its own either.
      if (!shell.has_component(ComponentId::dialog)) return TRUE;
      // The page's text goes in as an argument to "%s", not as the format itself, so a percent
      // sign in it, as in "50% done", is shown literally.
      GtkWidget* message = gtk_message_dialog_new(GTK_WINDOW(shell.window), GTK_DIALOG_DESTROY_WITH_PARENT,
                                                  GTK_MESSAGE_INFO, GTK_BUTTONS_OK, "%s",
                                                  webkit_script_dialog_get_message(dialog));
      // The response signal passes the dialog as its first argument, so gtk_widget_destroy serves
      // directly as the handler and the message cleans itself up. Using gtk_dialog_run instead
      // would hold this handler in a nested loop until the user answered.
      g_signal_connect(message, "response", G_CALLBACK(gtk_widget_destroy), nullptr);
      gtk_widget_show(message);
      return TRUE;
    }
    case WEBKIT_SCRIPT_DIALOG_CONFIRM:
    case WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM:
      // For confirm() this answers as Cancel does; for a beforeunload question it means staying on
      // the page.
      webkit_script_dialog_confirm_set_confirmed(dialog, FALSE);
      return TRUE;
    case WEBKIT_SCRIPT_DIALOG_PROMPT:
      webkit_script_dialog_prompt_set_text(dialog, nullptr);
      return TRUE;
  }
  return TRUE;
}

// Remembers the latest primary press in root-window coordinates along with its event time. The
// extra events GDK sends for double and triple clicks have other types and are skipped. FALSE lets
// the press travel on to the page.
gboolean on_button_press(GtkWidget*, GdkEventButton* event, gpointer data) {
  auto& shell = *static_cast<Shell*>(data);
  if (event->type == GDK_BUTTON_PRESS && event->button == GDK_BUTTON_PRIMARY) {
    shell.last_press = {.down = true,
                        .button = static_cast<int>(event->button),
                        .root_x = static_cast<int>(event->x_root),
                        .root_y = static_cast<int>(event->y_root),
                        .time = event->time};
  }
  return FALSE;
}

// Only the down flag is cleared; the position and time of the press stay readable after the
// release.
gboolean on_button_release(GtkWidget*, GdkEventButton* event, gpointer data) {
  if (event->button == GDK_BUTTON_PRIMARY) static_cast<Shell*>(data)->last_press.down = false;
  return FALSE;
}

// The work areas of the monitors, the primary first.
std::vector<ScreenArea> monitor_work_areas(GtkWidget* window) {
  std::vector<ScreenArea> areas;
  GdkDisplay* display = gtk_widget_get_display(window);
  GdkMonitor* primary = gdk_display_get_primary_monitor(display);
  const auto add = [&](GdkMonitor* monitor) {
    GdkRectangle r;
    gdk_monitor_get_workarea(monitor, &r);
    // A monitor that reports an empty work area is left out, so the result may be empty.
    if (r.width > 0 && r.height > 0) areas.push_back({r.x, r.y, r.width, r.height});
  };
  if (primary) add(primary);
  // The primary was added above and is skipped here to avoid listing it twice. Where the display
  // names no primary, the pointer is null, matches no monitor, and all are taken in display order.
  for (int i = 0; i < gdk_display_get_n_monitors(display); ++i)
    if (GdkMonitor* monitor = gdk_display_get_monitor(display, i); monitor != primary) add(monitor);
  return areas;
}

// Applies the geometry stored under the first window's label, after fit_to_screens has adjusted it
// to the present monitors. Values that are absent leave the configured defaults alone, and size
// and position each need both of their halves. It needs shell.window to exist and must run after
// the defaults are set, or they would override the stored values.
void restore_geometry(Shell& shell) {
  const auto states = load_window_states(shell.window_state_file, shell.window_state_flags);
  const auto it = states.find(shell.context.windows.front().label);
  if (it == states.end()) return;
  const WindowState s = fit_to_screens(it->second, monitor_work_areas(shell.window));
  GtkWindow* window = GTK_WINDOW(shell.window);
  if (s.width && s.height && *s.width > 0 && *s.height > 0) gtk_window_set_default_size(window, *s.width, *s.height);
  if (s.x && s.y) gtk_window_move(window, *s.x, *s.y);
  if (s.decorated) gtk_window_set_decorated(window, *s.decorated ? TRUE : FALSE);
  if (s.maximized && *s.maximized) gtk_window_maximize(window);
  if (s.fullscreen && *s.fullscreen) gtk_window_fullscreen(window);
  // Seeds the live record, so a save that happens before any configure event writes these values
  // back rather than blanks. Visibility is not carried over.
  shell.window_geometry = s;
  shell.window_geometry.visible.reset();
}

// Size and position are recorded only while the window is in its normal state,
// so quitting maximized restores the size it had before.
gboolean on_configure(GtkWidget* widget, GdkEventConfigure*, gpointer data) {
  auto& shell = *static_cast<Shell*>(data);
  GdkWindow* gdk = gtk_widget_get_window(widget);
  // Before the window is realized it has no GdkWindow, and so no state to read.
  if (!gdk) return FALSE;
  const GdkWindowState state = gdk_window_get_state(gdk);
  shell.window_geometry.maximized = (state & GDK_WINDOW_STATE_MAXIMIZED) != 0;
  shell.window_geometry.fullscreen = (state & GDK_WINDOW_STATE_FULLSCREEN) != 0;
  // The two flags above are updated in every state, the size and position only past this point. A
  // 1200x800 window maximized to 1920x1080 is thus recorded as 1200x800 with maximized set. Tiled
  // windows are skipped as well, since their size comes from the tiling.
  if (state & (GDK_WINDOW_STATE_MAXIMIZED | GDK_WINDOW_STATE_FULLSCREEN | GDK_WINDOW_STATE_TILED)) return FALSE;
  int width = 0, height = 0, x = 0, y = 0;
  // GTK's own getters are used because their values fit gtk_window_set_default_size and
  // gtk_window_move, through which restore_geometry puts them back.
  gtk_window_get_size(GTK_WINDOW(widget), &width, &height);
  gtk_window_get_position(GTK_WINDOW(widget), &x, &y);
  shell.window_geometry.width = width;
  shell.window_geometry.height = height;
  shell.window_geometry.x = x;
  shell.window_geometry.y = y;
  return FALSE;
}

// Catches state changes that arrive without a configure event. Passing null is fine because
// on_configure ignores its event and reads everything from the widget.
gboolean on_window_state(GtkWidget* widget, GdkEventWindowState*, gpointer data) {
  return on_configure(widget, nullptr, data);
}

// Wraps 8-bit RGBA pixels, four bytes each, and returns a reference the caller must drop, or null
// if the data does not match the dimensions. A 32x32 icon needs 4096 bytes in rows of 128.
// g_bytes_new copies the pixels, so the pixbuf does not depend on the Icon staying alive.
GdkPixbuf* icon_pixbuf(const Icon& icon) {
  if (icon.rgba.size() != static_cast<std::size_t>(icon.width * icon.height * 4)) return nullptr;
  GBytes* bytes = g_bytes_new(icon.rgba.data(), icon.rgba.size());
  GdkPixbuf* pixbuf =
      gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, icon.width, icon.height, icon.width * 4);
  g_bytes_unref(bytes);
  return pixbuf;
}

}  // namespace

// Writes the record kept in shell.window_geometry; only the decoration is read from the window,
// and only while that is realized. It therefore still works after the destroy handler has cleared
// shell.window, using the last values recorded. A failed write is logged and otherwise ignored.
void save_window_state(Shell& shell) {
  if (!shell.has_component(ComponentId::window_state) || shell.window_state_file.empty()) return;
  if (shell.window && gtk_widget_get_realized(shell.window)) {
    shell.window_geometry.decorated = gtk_window_get_decorated(GTK_WINDOW(shell.window)) != FALSE;
  }
  WindowStates states;
  states[shell.context.windows.front().label] = shell.window_geometry;
  if (auto saved = save_window_states(shell.window_state_file, states, shell.window_state_flags); !saved)
    kLog.error("could not save the window state: " + saved.error());
}

// Expects at least one configured window, because front() on an empty list is undefined. Fills in
// shell.content_manager, shell.view and shell.window, which the handlers connected here read
// through the Shell pointer; the Shell must therefore outlive the view and the window.
void create_main_window(Shell& shell) {
  const WindowConfig& config = shell.context.windows.front();
  WebKitWebContext* context = create_web_context(shell);
  shell.content_manager = webkit_user_content_manager_new();
  // These three properties are construct-only, so the context, the content manager and the
  // automation flag must be settled before the view is made. The view holds its own reference to
  // the context, and the local one is dropped below.
  shell.view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager",
                                            shell.content_manager, "is-controlled-by-automation",
                                            shell.automation ? TRUE : FALSE, nullptr));
  g_object_unref(context);
  // Installed before load_interface runs, so the bridge is set up by the time the page starts.
  install_bridge(shell);

  WebKitSettings* settings = webkit_web_view_get_settings(shell.view);
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);

  g_signal_connect(shell.view, "decide-policy", G_CALLBACK(on_decide_policy), &shell);
  g_signal_connect(shell.view, "context-menu", G_CALLBACK(on_context_menu), &shell);
  g_signal_connect(shell.view, "script-dialog", G_CALLBACK(on_script_dialog), &shell);
  // The page's own print() is refused; printing goes through the print command.
  g_signal_connect(shell.view, "print", G_CALLBACK(+[](WebKitWebView*, WebKitPrintOperation*, gpointer) -> gboolean {
                     return TRUE;
                   }),
                   nullptr);
  g_signal_connect(shell.view, "notify::is-web-process-responsive", G_CALLBACK(+[](GObject*, GParamSpec*, gpointer data) {
                     on_responsiveness_changed(*static_cast<Shell*>(data));
                   }),
                   &shell);
  g_signal_connect(shell.view, "button-press-event", G_CALLBACK(on_button_press), &shell);
  g_signal_connect(shell.view, "button-release-event", G_CALLBACK(on_button_release), &shell);
  // The driver ends a session by closing the view: that quits the app. Only
  // under automation (a page's window.close() must not quit), and after
  // WebKit has finished handling the close.
  if (shell.automation) {
    g_signal_connect(shell.view, "close", G_CALLBACK(+[](WebKitWebView*, gpointer data) {
                       g_idle_add(+[](gpointer d) -> gboolean {
                         auto* s = static_cast<Shell*>(d);
                         // The window may have been destroyed between the close signal and this
                         // idle call; the destroy handler then left the pointer null.
                         if (s->window) gtk_widget_destroy(s->window);
                         return G_SOURCE_REMOVE;
                       }, data);
                     }),
                     &shell);
  }
  if (config.drag_drop_enabled) install_file_drop(shell);
  // First of all the window's parts: the web process starts with this load.
  load_interface(shell);

  shell.window = gtk_application_window_new(shell.app);
  GtkWindow* window = GTK_WINDOW(shell.window);
  // The header bar keeps the window buttons but draws no title text.
  GtkWidget* header = gtk_header_bar_new();
  gtk_header_bar_set_show_close_button(GTK_HEADER_BAR(header), TRUE);
  // An empty label as custom title takes the place of the title text the bar would otherwise draw.
  gtk_header_bar_set_custom_title(GTK_HEADER_BAR(header), gtk_label_new(nullptr));
  gtk_window_set_titlebar(window, header);
  // After the header bar: taking it on gives the window the bar's own (empty) title, and the window
  // manager would then fall back to the program's name.
  gtk_window_set_title(window, config.title.c_str());

  const int width = static_cast<int>(config.width), height = static_cast<int>(config.height);
  gtk_window_set_default_size(window, width, height);
  // The interface lays itself out for at least this much web content; the
  // header bar and the menu bar come on top, as the default size does.
  if (config.min_width && config.min_height)
    gtk_widget_set_size_request(GTK_WIDGET(shell.view), static_cast<int>(*config.min_width),
                                static_cast<int>(*config.min_height));
  if (config.center) gtk_window_set_position(window, GTK_WIN_POS_CENTER);
  if (GdkPixbuf* icon = icon_pixbuf(shell.context.default_window_icon)) {
    gtk_window_set_icon(window, icon);
    g_object_unref(icon);
  }
  gtk_container_add(GTK_CONTAINER(shell.window), build_window_content(shell));
  // Connected before the geometry is restored and the window shown, so the first size and state
  // changes are already recorded.
  g_signal_connect(shell.window, "configure-event", G_CALLBACK(on_configure), &shell);
  g_signal_connect(shell.window, "window-state-event", G_CALLBACK(on_window_state), &shell);
  // Closing the only window ends the app: it goes the way Quit does.
  g_signal_connect(shell.window, "delete-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer data) -> gboolean {
                     auto& s = *static_cast<Shell*>(data);
                     // FALSE lets GTK go on to destroy the window, which happens only once
                     // quitting is confirmed. Until then the close is turned into a quit request,
                     // and TRUE keeps the window open meanwhile.
                     if (quit_confirmed(s)) return FALSE;
                     request_quit(s, true);
                     return TRUE;
                   }),
                   &shell);
  g_signal_connect(shell.window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) {
                     auto* s = static_cast<Shell*>(data);
                     // The watch is ended while both pointers are still set. Clearing them
                     // afterwards is what lets save_window_state and the automation close handler
                     // notice that the window is gone.
                     end_web_process_watch(*s);
                     s->window = nullptr;
                     s->view = nullptr;
                   }),
                   &shell);

  // Comes after the default size and centring so that stored values win, and before the window is
  // realized and shown so that it first appears with them.
  if (shell.has_component(ComponentId::window_state)) restore_geometry(shell);

  // Created hidden, yet rendering: a mapped window at opacity 0 still runs the
  // page's animation frames, which the interface waits for before showing it.
  // Opacity only applies once the window is realized.
  gtk_widget_realize(shell.window);
  if (!config.visible) gtk_widget_set_opacity(shell.window, 0.0);
  gtk_widget_show_all(shell.window);
}

}  // namespace vorlane::framework::gtk
