#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "lib/app_context.h"
#include "state/app_state.h"

namespace vorlane {

inline constexpr std::string_view kStartupErrorTitle = "Vorlane couldn't start";
inline constexpr std::string_view kStartupErrorAdvice =
    "Vorlane can't start because its local store could not be opened. Please relaunch the app; if this keeps "
    "happening, contact support.";

// What setup_app needs from the running shell. The GTK shell implements it; tests
// pass a fake. Every call comes on the main thread.
class SetupHost {
 public:
  virtual ~SetupHost() = default;

  // A modal error dialog with one OK button and no parent; returns once dismissed.
  virtual void show_startup_error(std::string_view title, std::string_view text) = 0;
  // Registers the state with the framework, once, so every command reaches it.
  virtual void manage_state(std::shared_ptr<AppState> state) = 0;
  // The local file paths of the documents the system asked the app to open at
  // launch, already turned from URLs into path texts. setup_app parks them.
  virtual std::vector<std::string> take_launch_paths() = 0;
  // Starts listening for "Open With" requests that arrive while running.
  virtual void subscribe_open_requests(std::shared_ptr<AppState> state) = 0;
  // Lets go of what the interface left behind each time it loads anew.
  virtual void subscribe_page_loads(std::shared_ptr<AppState> /*state*/) {}
  // Starts the fallback that shows the main window 5 seconds from now, when
  // there is a main window with its web view.
  virtual void show_main_window_later() = 0;
  // Whether the registered update configuration lets the program update
  // itself: the initial update status says so.
  virtual bool updates_supported() { return build_supports_updates(); }
};

// The setup hook: prepares the data folder, workbench.db and AppState. On a
// failure it logs, shows the start-up error dialog, waits for it to be
// dismissed and answers the failure text, which ends the process.
Result<std::shared_ptr<AppState>> setup_app(SetupHost& host);

}  // namespace vorlane
