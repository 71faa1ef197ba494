// Quitting and closing the window: the page is asked first, so it can keep
// what it still holds (the pending autosave, stored preferences) and, when
// asked to, let the person keep working changes nothing else keeps.
#include "base/log.h"
#include "framework/gtk/shell_internal.h"

namespace vorlane::framework::gtk {
namespace {

constexpr log::Channel kLog{"vorlane_desktop_lib::framework::quit"};

// Without an answer (a hung page) a quit nobody can be asked about still ends.
constexpr guint kUnaskedQuitWaitMs = 3000;

// The page's answer: true to go on, false when the person chose to stay.
// (WebKit passes no boolean arguments: the two calls are spelled out.)
constexpr const char* kBeforeQuitAsking =
    "return typeof window.__vorlaneBeforeQuit === 'function' ? await window.__vorlaneBeforeQuit(true) : true;";
constexpr const char* kBeforeQuitUnasked =
    "return typeof window.__vorlaneBeforeQuit === 'function' ? await window.__vorlaneBeforeQuit(false) : true;";

// The quit goes ahead: nothing asks again, and the window's place is kept.
void quit_now(Shell& shell) {
  shell.quit_state = QuitState::confirmed;
  if (shell.quit_timeout) g_source_remove(shell.quit_timeout);
  shell.quit_timeout = 0;
  save_window_state(shell);
  g_application_quit(G_APPLICATION(shell.app));
}

void finish_quit(Shell& shell) {
  if (shell.quit_state == QuitState::asking) quit_now(shell);
}

void on_answer(GObject* source, GAsyncResult* result, gpointer data) {
  auto& shell = *static_cast<Shell*>(data);
  GError* error = nullptr;
  JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
  const bool stay = value && jsc_value_is_boolean(value) && !jsc_value_to_boolean(value);
  if (error) {
    // A page that cannot answer (gone, still loading) holds nothing to lose.
    kLog.warn(std::string("the page did not answer the quit request: ") + error->message);
    g_error_free(error);
  }
  if (value) g_object_unref(value);
  if (stay && shell.quit_state == QuitState::asking) {
    kLog.info("quit cancelled in the page");
    shell.quit_state = QuitState::running;
    if (shell.quit_timeout) g_source_remove(shell.quit_timeout);
    shell.quit_timeout = 0;
    return;
  }
  finish_quit(shell);
}

}  // namespace

void request_quit(Shell& shell, bool ask) {
  if (shell.quit_state == QuitState::confirmed) return g_application_quit(G_APPLICATION(shell.app));
  if (shell.quit_state == QuitState::asking) return;  // the first request's answer decides
  if (!shell.view) return g_application_quit(G_APPLICATION(shell.app));
  // A hung page can neither ask nor answer: the quit goes on without it.
  if (!webkit_web_view_get_is_web_process_responsive(shell.view)) {
    kLog.warn("quitting without the page: it does not respond");
    return quit_now(shell);
  }
  shell.quit_state = QuitState::asking;
  if (!ask) {
    shell.quit_timeout = g_timeout_add(kUnaskedQuitWaitMs, +[](gpointer data) -> gboolean {
      auto& s = *static_cast<Shell*>(data);
      s.quit_timeout = 0;
      kLog.warn("the page took too long to answer the quit request");
      finish_quit(s);
      return G_SOURCE_REMOVE;
    }, &shell);
  }
  webkit_web_view_call_async_javascript_function(shell.view, ask ? kBeforeQuitAsking : kBeforeQuitUnasked, -1, nullptr,
                                                 nullptr, nullptr, nullptr, on_answer, &shell);
}

// A page that stops responding while it is being asked will not answer.
void on_responsiveness_changed(Shell& shell) {
  if (shell.quit_state != QuitState::asking || !shell.view) return;
  if (webkit_web_view_get_is_web_process_responsive(shell.view)) return;
  kLog.warn("the page stopped responding while asked to quit");
  finish_quit(shell);
}

bool quit_confirmed(const Shell& shell) { return shell.quit_state == QuitState::confirmed; }

}  // namespace vorlane::framework::gtk
