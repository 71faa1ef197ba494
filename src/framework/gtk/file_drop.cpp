// File drags from outside the app. WebKitGTK gives the page neither files nor
// paths for them, so the four drag signals of the web view are taken over for
// drags that offer a URI list and do not start inside the app; in-page drags
// stay WebKit's. The page hears "drag-enter", "drag-drop" and "drag-leave".
#include "framework/gtk/shell_internal.h"

namespace vorlane::framework::gtk {
namespace {

constexpr const char* kUriList = "text/uri-list";

struct DropState {
  Shell* shell = nullptr;
  bool active = false;    // a foreign file drag is over the view
  bool dropping = false;  // its drop is waiting for the data
  int requests = 0;       // data requests of ours still unanswered
};

bool offers_uri_list(GdkDragContext* context) {
  const GdkAtom uri_list = gdk_atom_intern_static_string(kUriList);
  for (GList* t = gdk_drag_context_list_targets(context); t; t = t->next)
    if (GDK_POINTER_TO_ATOM(t->data) == uri_list) return true;
  return false;
}

// The local paths among the URIs; a web address or a remote file has none.
Json paths_payload(GtkSelectionData* data) {
  Json paths = Json::array();
  if (gchar** uris = gtk_selection_data_get_uris(data)) {
    for (gchar** uri = uris; *uri; ++uri) {
      if (gchar* path = g_filename_from_uri(*uri, nullptr, nullptr)) {
        if (g_utf8_validate(path, -1, nullptr)) paths.push_back(path);
        g_free(path);
      }
    }
    g_strfreev(uris);
  }
  return Json{{"paths", std::move(paths)}};
}

void request_data(GtkWidget* widget, DropState& state, GdkDragContext* context, guint time) {
  ++state.requests;
  gtk_drag_get_data(widget, context, gdk_atom_intern_static_string(kUriList), time);
}

gboolean on_motion(GtkWidget* widget, GdkDragContext* context, gint, gint, guint time, gpointer data) {
  auto& state = *static_cast<DropState*>(data);
  if (gtk_drag_get_source_widget(context) || !offers_uri_list(context)) return FALSE;
  if (!state.active) {
    state.active = true;
    state.dropping = false;
    request_data(widget, state, context, time);
  }
  gdk_drag_status(context, GDK_ACTION_COPY, time);
  return TRUE;  // WebKit never sees it, so it cannot load the file
}

gboolean leave_later(gpointer data) {
  auto& state = *static_cast<DropState*>(data);
  if (state.active && !state.dropping) {
    state.active = false;
    state.shell->emit("drag-leave", nullptr);
  }
  return G_SOURCE_REMOVE;
}

void on_leave(GtkWidget* widget, GdkDragContext*, guint, gpointer data) {
  auto& state = *static_cast<DropState*>(data);
  if (!state.active) return;
  g_signal_stop_emission_by_name(widget, "drag-leave");
  // GTK sends drag-leave right before drag-drop: wait to see which it is.
  g_idle_add(leave_later, &state);
}

gboolean on_drop(GtkWidget* widget, GdkDragContext* context, gint, gint, guint time, gpointer data) {
  auto& state = *static_cast<DropState*>(data);
  if (!state.active) return FALSE;
  state.dropping = true;
  request_data(widget, state, context, time);
  return TRUE;
}

void on_data(GtkWidget* widget, GdkDragContext* context, gint, gint, GtkSelectionData* selection, guint, guint time,
             gpointer data) {
  auto& state = *static_cast<DropState*>(data);
  if (state.requests == 0) return;  // WebKit's own request
  --state.requests;
  g_signal_stop_emission_by_name(widget, "drag-data-received");
  if (!state.active) return;  // an answer that a drop or leave overtook
  if (!state.dropping) {
    guarded("a file drag", [&] { state.shell->emit("drag-enter", paths_payload(selection)); });
    return;
  }
  state.active = false;
  state.dropping = false;
  const bool sent = guarded("a file drop", [&] { state.shell->emit("drag-drop", paths_payload(selection)); });
  gtk_drag_finish(context, sent ? TRUE : FALSE, FALSE, time);
}

}  // namespace

void install_file_drop(Shell& shell) {
  auto* state = new DropState{.shell = &shell};
  GtkWidget* view = GTK_WIDGET(shell.view);
  g_signal_connect(view, "drag-motion", G_CALLBACK(on_motion), state);
  g_signal_connect(view, "drag-leave", G_CALLBACK(on_leave), state);
  g_signal_connect(view, "drag-drop", G_CALLBACK(on_drop), state);
  g_signal_connect(view, "drag-data-received", G_CALLBACK(on_data), state);
  // The idle leave check may still be queued when the view goes; the state
  // therefore lives as long as the shell.
}

}  // namespace vorlane::framework::gtk
