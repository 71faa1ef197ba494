#pragma once

#include "framework/app.h"

namespace vorlane {

inline constexpr int kFallbackShowSeconds = 5;

// Shows the main window after five seconds whether or not the interface has
// shown it already, so a page that never draws still leaves a visible window.
void show_main_window_later(framework::AppHandle& app);

}  // namespace vorlane
