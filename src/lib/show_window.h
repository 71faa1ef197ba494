#pragma once

#include "framework/app.h"

namespace vorlane {

inline constexpr int kFallbackShowSeconds = 5;

// Shows the main window after five seconds unless the interface has shown it
// already, so a page that never draws still leaves a visible window.
void show_main_window_later(framework::AppHandle& app);

// The fallback's step once its time is up, on the main thread.
void show_main_window_by_fallback(framework::AppHandle& app);

}  // namespace vorlane
