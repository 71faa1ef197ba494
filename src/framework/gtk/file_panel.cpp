// The open and folder panels: a GtkFileChooserNative shown on the main loop
// while the command that asked for it waits on its blocking-pool thread.
#include <future>
#include <memory>

#include "framework/file_panel.h"
#include "framework/gtk/gobject_ptr.h"
#include "framework/gtk/shell_internal.h"

namespace vorlane::framework::gtk {
namespace {

using PanelAnswer = Result<std::vector<std::string>>;

GtkFileFilter* make_filter(const FileFilter& filter) {
  GtkFileFilter* gtk_filter = gtk_file_filter_new();
  gtk_file_filter_set_name(gtk_filter, filter.name.c_str());
  for (const auto& extension : filter.extensions)
    gtk_file_filter_add_pattern(gtk_filter, case_insensitive_glob(extension).c_str());
  return gtk_filter;
}

// Local paths of the chosen files in the panel's order; a choice with no local
// path (a remote location) fails the whole answer.
PanelAnswer chosen_paths(GtkFileChooser* chooser) {
  std::vector<std::string> paths;
  GSList* files = gtk_file_chooser_get_files(chooser);
  bool all_local = true;
  for (GSList* item = files; item; item = item->next) {
    char* path = g_file_get_path(G_FILE(item->data));
    if (path)
      paths.emplace_back(path);
    else
      all_local = false;
    g_free(path);
  }
  g_slist_free_full(files, g_object_unref);
  if (!all_local) return fail("URL is not a valid path");
  return paths;
}

struct PendingPanel {
  std::promise<PanelAnswer> answer;
  GtkFileChooserNative* chooser = nullptr;
};

void on_response(GtkNativeDialog* dialog, gint response, gpointer data) {
  std::unique_ptr<PendingPanel> pending(static_cast<PendingPanel*>(data));
  pending->answer.set_value(response == GTK_RESPONSE_ACCEPT ? chosen_paths(GTK_FILE_CHOOSER(dialog))
                                                            : PanelAnswer(std::vector<std::string>{}));
  gtk_native_dialog_destroy(dialog);
  g_object_unref(pending->chooser);
}

void open_panel(Shell& shell, const FilePanel& panel, std::unique_ptr<PendingPanel> pending) {
  expect_main_thread("the file panel");
  GtkWindow* parent = shell.window ? GTK_WINDOW(shell.window) : nullptr;
  const auto action = panel.target == FilePanel::Target::folder ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                                                : GTK_FILE_CHOOSER_ACTION_OPEN;
  // Without a title of its own GTK would show the program's file name.
  const std::string& title = panel.title.empty() ? shell.context.product_name : panel.title;
  pending->chooser = gtk_file_chooser_native_new(title.c_str(), parent, action, nullptr, nullptr);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(pending->chooser);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(pending->chooser), TRUE);
  gtk_file_chooser_set_select_multiple(chooser, panel.multiple);
  gtk_file_chooser_set_local_only(chooser, FALSE);  // a remote choice is answered, not hidden
  if (!panel.start_folder.empty()) {
    gtk_file_chooser_set_current_folder(chooser, panel.start_folder.c_str());
  } else if (panel.target == FilePanel::Target::folder) {
    // GTK would open on Recent, where a typed folder cannot be chosen and Open stays greyed out.
    gtk_file_chooser_set_current_folder(chooser, g_get_home_dir());
  }
  for (const auto& filter : panel.filters) gtk_file_chooser_add_filter(chooser, make_filter(filter));
  GtkNativeDialog* dialog = GTK_NATIVE_DIALOG(pending->chooser);
  g_signal_connect(dialog, "response", G_CALLBACK(on_response), pending.release());
  gtk_native_dialog_show(dialog);
}

}  // namespace

Result<std::vector<std::string>> Shell::show_file_panel(const FilePanel& panel) {
  if (g_main_context_is_owner(g_main_context_default())) return fail("The file panel cannot wait on the main thread.");
  auto pending = std::make_unique<PendingPanel>();
  auto answer = pending->answer.get_future();
  on_main([this, panel, pending = std::shared_ptr<PendingPanel>(std::move(pending))]() mutable {
    open_panel(*this, panel, std::make_unique<PendingPanel>(std::move(*pending)));
  });
  try {
    // The calling command waits for the user by design: it runs on the blocking pool.
    return answer.get();
  } catch (const std::future_error&) {
    return fail("The file panel closed without an answer.");  // the main loop ended first
  }
}

}  // namespace vorlane::framework::gtk
