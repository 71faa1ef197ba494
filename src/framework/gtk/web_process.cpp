/*
 * Recovers the window when WebKit's web process ends. A stack holds the web view and a notice
 * page; each end that the application did not ask for is recorded, and the verdict leads either to
 * a delayed reload of the page that was showing or to the notice, whose button loads that page at
 * once. The steps meet in the Shell's stack, timer id and saved address, so the view must exist
 * before the content is built, and the pending timer must be cancelled before the window goes.
 */
#include <chrono>
#include <exception>
#include <string>

#include "base/log.h"
#include "framework/gtk/shell_internal.h"

namespace vorlane::framework::gtk {
namespace {

constexpr log::Channel kLog{"vorlane_desktop_lib::framework::window"};
constexpr const char* kViewPage = "interface";
constexpr const char* kNoticePage = "stopped";

// The page that was showing, route included, so a reload comes back to it.
std::string page_to_reload(Shell& shell) {
  const char* uri = shell.view ? webkit_web_view_get_uri(shell.view) : nullptr;
  if (is_app_origin(uri)) return uri;
  return std::string(kAppOrigin) + "/" + shell.context.windows.front().url;
}

void load_page(Shell& shell, const std::string& uri) {
  if (!shell.view) return;
  // Brings the view back in front when the notice was showing; with the view already visible this
  // changes nothing.
  gtk_stack_set_visible_child_name(GTK_STACK(shell.content), kViewPage);
  webkit_web_view_load_uri(shell.view, uri.c_str());
}

void cancel_reload(Shell& shell) {
  // Zero means no timer is pending; GLib complains when asked to remove a source that does not
  // exist.
  if (shell.reload_timer == 0) return;
  g_source_remove(shell.reload_timer);
  shell.reload_timer = 0;
}

void schedule_reload(Shell& shell, std::chrono::milliseconds delay, std::string uri) {
  // At most one reload is pending: a later end replaces the earlier timer, with its delay and
  // page.
  cancel_reload(shell);
  struct Reload {
    Shell* shell;
    std::string uri;
  };
  // GLib owns the Reload and calls the last function to delete it, both after the timer has fired
  // and when cancel_reload removes it.
  shell.reload_timer = g_timeout_add_full(
      G_PRIORITY_DEFAULT, static_cast<guint>(delay.count()),
      +[](gpointer data) -> gboolean {
        auto& reload = *static_cast<Reload*>(data);
        // The source goes away on return, so its id is forgotten first; otherwise a later
        // cancel_reload would remove a source already gone.
        reload.shell->reload_timer = 0;
        try {
          load_page(*reload.shell, reload.uri);
        } catch (const std::exception& e) {
          kLog.error(std::string("could not load the interface again: ") + e.what());
        }
        return G_SOURCE_REMOVE;
      },
      new Reload{&shell, std::move(uri)}, +[](gpointer data) { delete static_cast<Reload*>(data); });
}

// Shown in the view's place: the window stays usable, and the user decides
// when to try again.
void show_notice(Shell& shell, std::string uri) {
  shell.notice_uri = std::move(uri);
  gtk_stack_set_visible_child_name(GTK_STACK(shell.content), kNoticePage);
  // The interface may have died before it showed the window.
  gtk_widget_set_opacity(shell.window, 1.0);
  gtk_widget_show(shell.window);
  // So the keyboard reaches it at once.
  gtk_widget_grab_focus(shell.retry_button);
}

void on_try_again(GtkButton*, gpointer data) {
  auto& shell = *static_cast<Shell*>(data);
  try {
    kLog.info("loading the interface again at the user's request at " + shell.notice_uri);
    load_page(shell, shell.notice_uri);
  } catch (const std::exception& e) {
    kLog.error(std::string("could not load the interface again: ") + e.what());
  }
}

// The stores and the database hold the state, so a dead web process is
// replaced by loading the interface again rather than leaving its last frame;
// one that keeps dying is not reloaded in a loop.
void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer data) {
  // The application ended the process itself, so this neither counts as a failure nor brings a
  // reload.
  if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
  auto& shell = *static_cast<Shell*>(data);
  try {
    const std::string cause = reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT
                                  ? "the web process exceeded its memory limit"
                                  : "the web process ended unexpectedly";
    const auto decision = shell.web_process_ends.record(WebProcessEnds::Clock::now());
    std::string page = page_to_reload(shell);
    if (!decision.reload) {
      kLog.error(cause + "; it ended too often, so the interface waits for the user to try again");
      // A reload still pending from an earlier end would switch the stack back to the view behind
      // the user's back.
      cancel_reload(shell);
      show_notice(shell, std::move(page));
      return;
    }
    kLog.error(cause + "; loading the interface again in " + std::to_string(decision.delay.count()) + " ms at " + page);
    schedule_reload(shell, decision.delay, std::move(page));
  } catch (const std::exception& e) {
    kLog.error(std::string("could not handle the end of the web process: ") + e.what());
  }
}

GtkWidget* build_notice(Shell& shell) {
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 12);
  gtk_widget_set_halign(box, GTK_ALIGN_CENTER);
  gtk_widget_set_valign(box, GTK_ALIGN_CENTER);
  GtkWidget* heading = gtk_label_new(nullptr);
  gtk_label_set_markup(GTK_LABEL(heading), "<big><b>The interface stopped working</b></big>");
  // The count and the period are fixed text, not read from WebProcessEnds, so a change of limit
  // there needs a change here.
  GtkWidget* text = gtk_label_new("It ended unexpectedly three times within a minute.");
  GtkWidget* button = shell.retry_button = gtk_button_new_with_label("Try again");
  gtk_widget_set_halign(button, GTK_ALIGN_CENTER);
  g_signal_connect(button, "clicked", G_CALLBACK(on_try_again), &shell);
  gtk_box_pack_start(GTK_BOX(box), heading, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(box), text, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(box), button, FALSE, FALSE, 0);
  return box;
}

}  // namespace

GtkWidget* build_window_content(Shell& shell) {
  shell.content = gtk_stack_new();
  gtk_stack_add_named(GTK_STACK(shell.content), GTK_WIDGET(shell.view), kViewPage);
  gtk_stack_add_named(GTK_STACK(shell.content), build_notice(shell), kNoticePage);
  g_signal_connect(shell.view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), &shell);
  return shell.content;
}

void end_web_process_watch(Shell& shell) {
  // Comes first because the timer holds a plain pointer to the Shell, and load_page checks the
  // view but not the stack, which is null from here on.
  cancel_reload(shell);
  shell.content = nullptr;
  shell.retry_button = nullptr;
}

}  // namespace vorlane::framework::gtk
