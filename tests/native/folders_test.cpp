/*
 * Checks where the cache, log and removable media folders are looked for, by changing environment
 * variables and reading the paths that come back. The variables belong to the whole process, so
 * what one test sets stays visible to later code until it is set again or removed.
 */
#include "platform/folders.h"

#include <gtest/gtest.h>

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "temp_home.h"

namespace vorlane::platform {
namespace {

// Only an absolute XDG value counts; anything else falls back below HOME.
TEST(Folders, UnsetEmptyOrRelativeXdgValuesFallBackBelowHome) {
  testing_support::TempHome home;
  ::setenv("HOME", "/home/u", 1);
  // "~/.cache" counts as relative too: only a shell expands the tilde, and the text does not begin
  // with a slash.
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

// The desktop mounts a user's media under the login name, whatever USER says.
TEST(Folders, RemovableMediaAreTheLoginUsers) {
  const passwd* entry = ::getpwuid(::getuid());
  if (!entry || !entry->pw_name) GTEST_SKIP() << "no entry in the password database";
  const std::string user = entry->pw_name;
  const char* saved = std::getenv("USER");
  // The value is copied because `setenv` may invalidate the pointer that `getenv` returned.
  const std::string kept = saved ? saved : "";
  ::setenv("USER", "someone-else", 1);
  // The order of the two folders is part of the expectation. A mismatch does not end the test, so
  // USER is still put back below.
  EXPECT_EQ(removable_media_folders(),
            (std::vector<std::filesystem::path>{"/media/" + user, "/run/media/" + user}));
  // A variable that was not set has to be removed again, since an empty value is not the same as
  // none.
  if (saved) {
    ::setenv("USER", kept.c_str(), 1);
  } else {
    ::unsetenv("USER");
  }
}

}  // namespace
}  // namespace vorlane::platform
