#pragma once

#include <any>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <typeindex>
#include <unordered_map>
#include <vector>

#include "base/result.h"
#include "framework/invocation.h"
#include "framework/json.h"
#include "framework/menu.h"

// What the program sees of the running shell. The GTK shell and the headless
// command host each implement it, so commands and the setup hook run the same
// in both.
namespace vorlane::framework {

enum class MessageKind { info, warning, error };

// A file-type filter of a file panel: its shown name and the extensions it
// lets through (without the dot, matched ignoring ASCII case).
struct FileFilter {
  std::string name;
  std::vector<std::string> extensions;
};

// What a file panel asks for. Nothing set means the platform's plain panel:
// its own title, any file, one choice, opening where the platform puts it.
struct FilePanel {
  enum class Target { files, folder };  // what the user picks
  Target target = Target::files;
  std::string title;
  std::vector<FileFilter> filters;  // the first is selected
  bool multiple = false;
  std::string start_folder;  // an existing folder to open in, or empty
};

// What a print is of: `selection` when the document holds the pages the user
// selected, so the print dialog's range says "Selection".
struct PrintRequest {
  bool selection = false;
};

class AppHandle {
 public:
  virtual ~AppHandle() = default;

  // Sends an event to every web view. Callable from any thread.
  virtual void emit(std::string_view event, const Json& payload) = 0;

  // Shows the main window (asynchronously, on the main thread); `focus` also
  // raises it and gives it the keyboard focus.
  virtual void show_main_window(bool focus) = 0;
  virtual bool has_main_window() const = 0;
  // Whether the main window is on screen already. Main thread only.
  virtual bool is_main_window_shown() const { return false; }

  // A modal message dialog with one OK button and no parent; returns when it is
  // dismissed. Main thread only.
  virtual void show_message_dialog(MessageKind kind, std::string_view title, std::string_view text) = 0;

  // Shows a file panel (or, with Target::folder, a folder panel) on the main
  // thread and waits until it closes: the chosen paths in the panel's order,
  // none when the user cancels, or a failure text. It blocks its caller, so
  // never call it on the main thread.
  virtual Result<std::vector<std::string>> show_file_panel(const FilePanel& panel) = 0;

  // The URLs the system handed over at launch ("Open With"), and the listener
  // for later requests, which gets the notification payload as JSON text.
  virtual std::vector<std::string> launch_urls() = 0;
  virtual void on_open_urls(std::function<void(std::string_view payload)> listener) = 0;

  // Calls `listener` on the main thread each time the interface starts to
  // load anew (after its web process ended, or on any new load), before the
  // new page can send a command. Main thread only. A handle without a page
  // (the headless host) never calls it.
  virtual void on_page_load(std::function<void()> /*listener*/) {}

  // Enables or disables the current menu's item `id` when it is a plain custom
  // item. Main thread only. A shell without a menu (the headless host) has
  // nothing to change; a failure carries the platform's message.
  virtual Result<MenuLookup> set_menu_item_enabled(std::string_view /*id*/, bool /*enabled*/) {
    return MenuLookup::no_menu;
  }

  // Prints the PDF file at `path` (bytes, not necessarily UTF-8) through the
  // platform's print dialog, modal over the main window, and returns once the
  // print has ended with the number of the document's pages handed to the
  // printer: 0 when the dialog was cancelled. A failure carries the message
  // to show. Main thread only.
  virtual Result<std::size_t> print_pdf_file(const std::string& path, const PrintRequest& request) = 0;

  // Ends the program through its normal shutdown (stores saved, the loop
  // left), and only then calls `restart`, which replaces the process. Any
  // thread. A handle without a loop of its own calls it at once.
  virtual void request_restart(std::function<void()> restart) {
    if (restart) restart();
  }

  // The interface's theme setting ("light", "dark" or "system"): the window's
  // own toolkit parts (header bar, menu bar) take the same look. Any thread.
  virtual void follow_app_theme(std::string_view /*theme*/) {}

  // One value per type, registered once and shared by every command.
  template <typename T>
  void manage(std::shared_ptr<T> value) {
    std::lock_guard lock(states_mutex_);
    states_.try_emplace(std::type_index(typeid(T)), std::move(value));
  }
  template <typename T>
  std::shared_ptr<T> state() const {
    std::lock_guard lock(states_mutex_);
    const auto it = states_.find(std::type_index(typeid(T)));
    if (it == states_.end()) return nullptr;
    return std::any_cast<std::shared_ptr<T>>(it->second);
  }

 private:
  mutable std::mutex states_mutex_;
  std::unordered_map<std::type_index, std::any> states_;
};

// Handed every application command; returns false when the name is not one,
// leaving the answer to the shell.
using InvokeHandler = std::function<bool(AppHandle&, Invocation&)>;
using SetupHook = std::function<Status(AppHandle&)>;
using MenuEventHandler = std::function<void(AppHandle&, std::string_view item_id)>;
// Called once while the application is built; a failure ends start-up.
using MenuBuilder = std::function<Result<MenuBar>(AppHandle&)>;

}  // namespace vorlane::framework
