#include "platform/folders.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace vorlane::platform {
namespace {

// An XDG variable counts only when it holds an absolute path.
std::filesystem::path xdg_base(const char* variable, const char* fallback_below_home) {
  if (const char* value = std::getenv(variable); value && value[0] == '/') return value;
  return home_folder() / fallback_below_home;
}

}  // namespace

std::filesystem::path home_folder() {
  if (const char* home = std::getenv("HOME"); home && home[0] != '\0') return home;
  if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) return pw->pw_dir;
  return "/";
}

std::filesystem::path app_data_folder() { return xdg_base("XDG_DATA_HOME", ".local/share") / kBundleIdentifier; }

std::filesystem::path cache_root() { return xdg_base("XDG_CACHE_HOME", ".cache"); }

std::filesystem::path app_cache_folder() { return cache_root() / kBundleIdentifier; }

std::filesystem::path app_log_folder() {
  return xdg_base("XDG_STATE_HOME", ".local/state") / kBundleIdentifier / "logs";
}

}  // namespace vorlane::platform
