/*
 * Waits out the start-up delay on a detached thread, then hands the check to the main thread,
 * which shows the window only if it is still hidden.
 */
#include "lib/show_window.h"

#include <chrono>
#include <thread>

#include "base/log.h"
#include "base/runtime.h"

namespace vorlane {

void show_main_window_later(framework::AppHandle& app) {
  // Nothing joins this thread and both lambdas hold app by reference, so app must outlive the
  // wait.
  std::thread([&app] {
    // sleep_until resumes after interruptions until the full time has passed.
    std::this_thread::sleep_until(std::chrono::steady_clock::now() + std::chrono::seconds(kFallbackShowSeconds));
    runtime::post_to_main([&app] { show_main_window_by_fallback(app); });
  }).detach();
}

void show_main_window_by_fallback(framework::AppHandle& app) {
  if (app.is_main_window_shown()) {
    log::core.info("the start-up fallback found the main window already shown");
    return;
  }
  log::core.info("main window shown by the start-up fallback");
  app.show_main_window(false);
}

}  // namespace vorlane
