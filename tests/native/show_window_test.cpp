/*
 * Checks that the start-up fallback leaves an already shown main window alone and logs nothing,
 * and that otherwise it shows the window once and leaves a log record.
 */
#include "lib/show_window.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "recording_app.h"
#include "temp_home.h"

namespace vorlane {
namespace {

using testing_support::RecordingApp;
using testing_support::TempHome;

bool logged_fallback(const TempHome& home) {
  return std::ranges::any_of(home.log_records(), [](const std::string& r) {
    return r.find("main window shown by the start-up fallback") != std::string::npos;
  });
}

TEST(StartupFallback, ShowsAndLogsOnlyWhenThePageHasNotShownTheWindow) {
  TempHome home;
  RecordingApp app;
  app.main_window_shown = true;
  show_main_window_by_fallback(app);
  EXPECT_EQ(app.shows, 0);
  EXPECT_FALSE(logged_fallback(home));

  // The quiet half has to come first: both halves share one log.
  app.main_window_shown = false;
  show_main_window_by_fallback(app);
  EXPECT_EQ(app.shows, 1);
  EXPECT_TRUE(logged_fallback(home));
}

}  // namespace
}  // namespace vorlane
