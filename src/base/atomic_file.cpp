/*
 * Replaces a file's content in one step and clears up after writers that died midway. A save goes
 * to a randomly numbered temporary in the target's own folder, is synced and closed, and is then
 * renamed over the target; a failure after the temporary exists, up to the rename itself, unlinks
 * it. The clean-up side finds leftovers by parsing the same mark and digits, so the naming in the
 * writer and the parser must change together.
 */
#include "base/atomic_file.h"

#include "base/os_error.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include <cerrno>
#include <cstring>
#include <random>
#include <string>

namespace vorlane {
namespace {

// A file system that cannot sync a folder (EINVAL) has nothing more to offer.
Status sync_folder(const std::filesystem::path& folder) {
  const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return fail(os_error_text(errno));
  // errno is copied before close() can overwrite it.
  const int synced = ::fsync(fd) == 0 || errno == EINVAL ? 0 : errno;
  ::close(fd);
  if (synced) return fail(os_error_text(synced));
  return {};
}

}  // namespace

Status write_file_atomically(const std::filesystem::path& path, std::string_view bytes) {
  std::random_device rd;
  std::filesystem::path tmp = path;
  tmp += std::string(kTemporaryMark) + std::to_string(rd());
  // O_EXCL makes a name that is already taken fail with EEXIST instead of writing into another
  // writer's temporary.
  const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) return fail(os_error_text(errno));
  std::size_t written = 0;
  while (written < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int err = errno;
      ::close(fd);
      ::unlink(tmp.c_str());
      return fail(os_error_text(err));
    }
    // write() may take fewer bytes than asked: with 4 of 10 taken, the next round sends the other
    // 6 from offset 4.
    written += static_cast<std::size_t>(n);
  }
  // Closed whatever fsync answers; the first failure is the one reported.
  const int synced = ::fsync(fd) == 0 ? 0 : errno;
  const int closed = ::close(fd) == 0 ? 0 : errno;
  if (const int err = synced ? synced : closed) {
    ::unlink(tmp.c_str());
    return fail(os_error_text(err));
  }
  if (::rename(tmp.c_str(), path.c_str()) != 0) {
    const int err = errno;
    ::unlink(tmp.c_str());
    return fail(os_error_text(err));
  }
  // The new content is already in place here, so a failure from this call does not mean the old
  // file is still there.
  return sync_folder(path.parent_path());
}

std::optional<std::string_view> temporary_base_name(std::string_view name) {
  // The last mark counts: "a.tmp-1.tmp-2" stands for "a.tmp-1".
  const std::size_t mark = name.rfind(kTemporaryMark);
  if (mark == std::string_view::npos) return std::nullopt;
  const std::string_view digits = name.substr(mark + kTemporaryMark.size());
  if (digits.empty() || !std::ranges::all_of(digits, [](char c) { return c >= '0' && c <= '9'; })) return std::nullopt;
  return name.substr(0, mark);
}

// The name alone cannot tell a dead writer's temporary from one still being written, so no writer
// of `path` may be running.
std::size_t remove_leftover_temporaries(const std::filesystem::path& path) {
  const std::string target = path.filename().string();
  const std::filesystem::path folder = path.parent_path().empty() ? "." : path.parent_path();
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return 0;
  std::size_t removed = 0;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name = entry->d_name;
    // An empty optional never equals a string, so names without mark and digits are skipped here
    // too.
    if (temporary_base_name(name) != target) continue;
    // Only files and links are ours to remove; a folder of that name is left alone.
    struct stat st {};
    const std::filesystem::path entry_path = folder / std::string(name);
    if (::lstat(entry_path.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) continue;
    if (::unlink(entry_path.c_str()) == 0) ++removed;
  }
  ::closedir(dir);
  return removed;
}

}  // namespace vorlane
