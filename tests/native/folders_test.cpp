#include "platform/folders.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "temp_home.h"

namespace vorlane::platform {
namespace {

// Only an absolute XDG value counts; anything else falls back below HOME.
TEST(Folders, UnsetEmptyOrRelativeXdgValuesFallBackBelowHome) {
  testing_support::TempHome home;
  ::setenv("HOME", "/home/u", 1);
  for (const char* value : {"", "relative/cache", "~/.cache"}) {
    ::setenv("XDG_CACHE_HOME", value, 1);
    ::setenv("XDG_STATE_HOME", value, 1);
    EXPECT_EQ(app_cache_folder(), "/home/u/.cache/com.dralix.vorlane") << '"' << value << '"';
    EXPECT_EQ(cache_root(), "/home/u/.cache") << '"' << value << '"';
    EXPECT_EQ(app_log_folder(), "/home/u/.local/state/com.dralix.vorlane/logs") << '"' << value << '"';
  }
  ::unsetenv("XDG_CACHE_HOME");
  ::unsetenv("XDG_STATE_HOME");
  EXPECT_EQ(app_cache_folder(), "/home/u/.cache/com.dralix.vorlane");
  EXPECT_EQ(app_log_folder(), "/home/u/.local/state/com.dralix.vorlane/logs");
  ::setenv("XDG_CACHE_HOME", "/var/cache/u", 1);
  ::setenv("XDG_STATE_HOME", "/var/state/u", 1);
  EXPECT_EQ(app_cache_folder(), "/var/cache/u/com.dralix.vorlane");
  EXPECT_EQ(app_log_folder(), "/var/state/u/com.dralix.vorlane/logs");
}

}  // namespace
}  // namespace vorlane::platform
