/*
 * Measures, empties and opens the application's log folder. Each command first resolves the folder
 * and stops if that fails. Measuring and clearing hand a callback to one shared walk, which picks
 * the log files and ends at the first callback that fails. A missing folder means zero bytes or
 * nothing to clear, while revealing creates it.
 */
#include "commands/logs.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <filesystem>
#include <functional>
#include <system_error>

#include "base/os_error.h"
#include "base/text.h"
#include "platform/desktop_open.h"
#include "platform/folders.h"

namespace vorlane::commands {
namespace {

namespace fs = std::filesystem;

// A relative path would depend on the working directory, so it is refused like an empty one.
Result<fs::path> log_folder() {
  fs::path folder = platform::app_log_folder();
  if (folder.empty() || !folder.is_absolute()) return fail("unknown path");
  return folder;
}

bool exists_following_links(const fs::path& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0;
}

bool is_log_file(const fs::directory_entry& entry) {
  if (!has_log_extension(entry.path().filename().native())) return false;
  std::error_code ec;
  return entry.is_regular_file(ec);  // links followed
}

// Calls `visit` for each log file directly in `folder`, in listing order,
// until it fails. Entries that cannot be read are skipped.
Status for_each_log_file(const fs::path& folder, const std::function<Status(const fs::path&)>& visit) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return fail(os_error_text(ec));
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    if (is_log_file(*it)) VORLANE_TRY(visit(it->path()));
  }
  return {};
}

}  // namespace

bool has_log_extension(std::string_view name) {
  if (name == "..") return false;
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return false;
  const std::string_view extension = name.substr(dot + 1);
  // The cast to unsigned char is needed because tolower is undefined for negative values, which
  // bytes above 127 can be.
  const auto lower = [](char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); };
  return std::ranges::equal(extension, std::string_view("log"), {}, lower);
}

Result<Json> get_logs_info() {
  const fs::path folder = VORLANE_TRY(log_folder());
  std::uint64_t total = 0;
  if (exists_following_links(folder)) {
    VORLANE_TRY(for_each_log_file(folder, [&](const fs::path& file) -> Status {
      struct stat info {};
      // A link to a log file passes the walk's filter, but here it adds its own small size, not
      // its target's. A file that vanished since the listing adds nothing.
      if (lstat(file.c_str(), &info) == 0) total += static_cast<std::uint64_t>(info.st_size);
      return {};
    }));
  }
  Json info = Json::object();
  info["dir"] = text::to_valid_utf8(folder.native());
  info["size_bytes"] = total;
  return info;
}

Status clear_logs() {
  const fs::path folder = VORLANE_TRY(log_folder());
  if (!exists_following_links(folder)) return {};
  return for_each_log_file(folder, [](const fs::path& file) -> Status {
    // A link planted under a log's name is skipped, never followed: emptying
    // it would empty a file outside the folder. O_NONBLOCK keeps a FIFO from
    // stalling the open; only a regular file is emptied.
    const int fd = open(file.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    // A link, a name that has vanished and a FIFO without a reader are skipped and the walk goes
    // on. Any other error ends it, leaving later files as they were.
    if (fd < 0) return errno == ELOOP || errno == ENOENT || errno == ENXIO ? Status{} : Status(fail(os_error_text(errno)));
    struct stat info {};
    // Checked on the open descriptor, so the file examined is the one emptied even if its name is
    // replaced meanwhile.
    const bool regular = fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    const int truncated = regular ? ftruncate(fd, 0) : 0;
    // Saved before close can overwrite it; it is read only when the truncation failed.
    const int error = errno;
    close(fd);
    if (truncated != 0) return fail(os_error_text(error));
    return {};
  });
}

Status reveal_logs() {
  const fs::path folder = VORLANE_TRY(log_folder());
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return fail(os_error_text(ec));
  return platform::open_with_system(folder);
}

}  // namespace vorlane::commands
