#include "platform/folders.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace vorlane::platform {
namespace {

// An XDG variable counts only when it holds an absolute path.
std::filesystem::path xdg_base(const char* variable, const char* fallback_below_home) {
  if (const char* value = std::getenv(variable); value && value[0] == '/') return value;
  return home_folder() / fallback_below_home;
}

// The current user's entry in the password database, through a buffer of
// the caller's: commands read it on worker threads, and getpwuid's shared
// buffer would race.
const passwd* user_entry(passwd& entry, std::vector<char>& buffer) {
  const long suggested = sysconf(_SC_GETPW_R_SIZE_MAX);
  buffer.resize(suggested > 0 ? static_cast<std::size_t>(suggested) : 16384);
  passwd* found = nullptr;
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) != 0) return nullptr;
  return found;
}

}  // namespace

std::optional<std::filesystem::path> find_home_folder() {
  if (const char* home = std::getenv("HOME"); home && home[0] != '\0') return home;
  passwd entry{};
  std::vector<char> buffer;
  const passwd* found = user_entry(entry, buffer);
  if (!found || !found->pw_dir || found->pw_dir[0] == '\0') return std::nullopt;
  return found->pw_dir;
}

std::vector<std::filesystem::path> removable_media_folders() {
  // The desktop mounts under the login name of the user the process runs as.
  passwd entry{};
  std::vector<char> buffer;
  const passwd* found = user_entry(entry, buffer);
  std::string user = found && found->pw_name ? found->pw_name : "";
  if (user.empty())
    if (const char* named = std::getenv("USER")) user = named;
  if (user.empty() || user == "." || user == ".." || user.find('/') != std::string::npos) return {};
  return {std::filesystem::path("/media") / user, std::filesystem::path("/run/media") / user};
}

std::filesystem::path home_folder() { return find_home_folder().value_or("/"); }

std::filesystem::path app_data_folder() { return xdg_base("XDG_DATA_HOME", ".local/share") / kBundleIdentifier; }

std::filesystem::path cache_root() { return xdg_base("XDG_CACHE_HOME", ".cache"); }

std::filesystem::path app_cache_folder() { return cache_root() / kBundleIdentifier; }

std::filesystem::path app_log_folder() {
  return xdg_base("XDG_STATE_HOME", ".local/state") / kBundleIdentifier / "logs";
}

std::filesystem::path temporary_folder() {
  const char* tmpdir = std::getenv("TMPDIR");
  if (tmpdir && *tmpdir) return tmpdir;
  return "/tmp";
}

}  // namespace vorlane::platform
