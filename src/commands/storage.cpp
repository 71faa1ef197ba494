#include "commands/storage.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "base/atomic_file.h"
#include "base/base64.h"
#include "base/log.h"
#include "base/make_folders.h"
#include "base/os_error.h"
#include "base/text.h"
#include "base/unique_fd.h"
#include "lib/arguments.h"
#include "lib/database.h"
#include "platform/folders.h"

namespace vorlane::commands {
namespace {

namespace fs = std::filesystem;

constexpr log::Channel kLog{"vorlane_desktop_lib::commands::storage"};
// A multiple of 3, as the decoder takes it; a thumbnail is decoded in a chunk or two.
constexpr std::size_t kBase64ChunkBytes = 96 * 1'024;

struct DirCloser {
  void operator()(DIR* dir) const { closedir(dir); }
};

// The names in the open folder `fd`, without "." and "..".
std::vector<std::string> folder_names(int fd) {
  std::vector<std::string> names;
  const int listed = ::dup(fd);
  if (listed < 0) return names;
  const std::unique_ptr<DIR, DirCloser> dir(fdopendir(listed));
  if (!dir) {
    ::close(listed);
    return names;
  }
  while (const dirent* entry = readdir(dir.get())) {
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
  return names;
}

// A folder resolved from the environment counts only when it is absolute.
bool is_resolved(const fs::path& folder) { return !folder.empty() && folder.is_absolute(); }

// Takes ownership of `folder_fd`.
std::uint64_t size_below(int folder_fd, const OpenFolder& open_folder) {
  const std::unique_ptr<DIR, DirCloser> dir(fdopendir(folder_fd));
  if (!dir) {
    close(folder_fd);
    return 0;
  }
  const int fd = dirfd(dir.get());
  std::uint64_t total = 0;
  while (const dirent* entry = readdir(dir.get())) {
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    struct stat info {};
    if (fstatat(fd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (!S_ISDIR(info.st_mode)) {
      total += static_cast<std::uint64_t>(info.st_size);
      continue;
    }
    const int child = open_folder(fd, entry->d_name);
    if (child >= 0) total += size_below(child, open_folder);
  }
  return total;
}

std::uint64_t database_bytes() {
  const fs::path folder = platform::app_data_folder();
  if (!is_resolved(folder)) return 0;
  std::error_code ec;
  const auto size = fs::file_size(folder / "workbench.db", ec);  // follows links
  return ec ? 0 : size;
}

std::int64_t count_rows(AppState& state, std::string_view sql) {
  auto connection = state.db_pool->acquire();
  if (!connection) return 0;
  auto statement = (*connection)->prepare(sql);
  if (!statement) return 0;
  const auto row = statement->step();
  if (!row || !*row) return 0;
  return statement->int64(0);
}

// Removes everything below the open folder `fd`, never through a link; 0, or
// the first failure's errno.
int empty_folder_at(int fd) {
  int failure = 0;
  for (const auto& name : folder_names(fd)) {
    struct stat info {};
    if (fstatat(fd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno != ENOENT && failure == 0) failure = errno;
      continue;
    }
    int error = 0;
    if (S_ISDIR(info.st_mode)) {
      const UniqueFd child(open_folder_nofollow(fd, name.c_str()));
      // Swapped for something else meanwhile: that goes as it is.
      if (!child.valid()) {
        if (unlinkat(fd, name.c_str(), 0) != 0 && errno != ENOENT) error = errno;
      } else if ((error = empty_folder_at(child.get())) == 0 && unlinkat(fd, name.c_str(), AT_REMOVEDIR) != 0 &&
                 errno != ENOENT) {
        error = errno;
      }
    } else if (unlinkat(fd, name.c_str(), 0) != 0 && errno != ENOENT) {
      error = errno;
    }
    if (failure == 0) failure = error;
  }
  return failure;
}

// Removes what stands at `name` in the folder `parent`: a folder with
// everything in it, a link as a link; no link is followed on the way. Anything
// else is not a folder and stays.
Status remove_folder_at(int parent, const char* name) {
  struct stat info {};
  if (fstatat(parent, name, &info, AT_SYMLINK_NOFOLLOW) != 0) return errno == ENOENT ? Status{} : fail(os_error_text(errno));
  if (S_ISLNK(info.st_mode)) {
    if (unlinkat(parent, name, 0) != 0 && errno != ENOENT) return fail(os_error_text(errno));
    return {};
  }
  if (!S_ISDIR(info.st_mode)) return fail(os_error_text(ENOTDIR));
  const UniqueFd folder(open_folder_nofollow(parent, name));
  if (!folder.valid()) return errno == ENOENT ? Status{} : fail(os_error_text(errno));
  if (const int error = empty_folder_at(folder.get())) return fail(os_error_text(error));
  if (unlinkat(parent, name, AT_REMOVEDIR) != 0 && errno != ENOENT) return fail(os_error_text(errno));
  return {};
}

// The same for a path: its parent folder is reached as the path says.
Status remove_cache_folder(const fs::path& folder) {
  const UniqueFd parent(::open(folder.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!parent.valid()) return errno == ENOENT ? Status{} : fail(os_error_text(errno));
  return remove_folder_at(parent.get(), folder.filename().c_str());
}

Result<std::uint64_t> clear_cache_folder() {
  const fs::path folder = platform::app_cache_folder();
  if (!is_resolved(folder)) return fail("unknown path");
  VORLANE_TRY(check_own_cache_folder(folder, platform::home_folder(), platform::cache_root()));
  const std::uint64_t size = folder_size(folder);
  VORLANE_TRY(remove_cache_folder(folder));
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return fail(os_error_text(ec));
  return size;
}

constexpr const char* kThumbnailFolder = "thumbnails";

// The thumbnail cache's folders: the cache root is the user's (it may well be
// a link they made) and is reached as its path says; everything below it is
// the program's own and is opened without following a link. A link met there
// was planted: it reads as nothing of ours (ELOOP).
struct CacheFolders {
  fs::path root;
  std::vector<std::string> below;  // the application cache folder, thumbnails, and further
};

Result<CacheFolders> thumbnail_folders(std::vector<std::string> further = {}) {
  const fs::path folder = platform::app_cache_folder();
  if (!is_resolved(folder)) return fail("unknown path");
  CacheFolders folders{folder.parent_path(), {folder.filename(), kThumbnailFolder}};
  // A key whose first piece is empty lies in the thumbnail folder itself.
  for (auto& name : further)
    if (!name.empty()) folders.below.push_back(std::move(name));
  return folders;
}

// The folder `name` below `parent`, never through a link: a link there fails
// with ELOOP (O_DIRECTORY alone would call it ENOTDIR, as for a file).
int open_own_folder(int parent, const char* name) {
  const int fd = open_folder_nofollow(parent, name);
  if (fd >= 0 || errno != ENOTDIR) return fd;
  struct stat info {};
  errno = fstatat(parent, name, &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(info.st_mode) ? ELOOP : ENOTDIR;
  return -1;
}

// Opens the last of `folders` for reading; -1 with errno set.
int open_cache_folder(const CacheFolders& folders, std::size_t depth) {
  UniqueFd fd(::open(folders.root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  for (std::size_t i = 0; fd.valid() && i < depth; ++i) {
    UniqueFd next(open_own_folder(fd.get(), folders.below[i].c_str()));
    const int error = errno;
    fd = std::move(next);
    errno = error;
  }
  return fd.release();
}
int open_cache_folder(const CacheFolders& folders) { return open_cache_folder(folders, folders.below.size()); }

// Opens the last of `folders`, making each one that is missing; fails with
// the system's text (EEXIST where something that is no folder stands).
Result<UniqueFd> make_cache_folders(const CacheFolders& folders) {
  VORLANE_TRY(make_folders(folders.root));
  UniqueFd fd(::open(folders.root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd.valid()) return fail(os_error_text(errno));
  for (const auto& name : folders.below) {
    const bool made = mkdirat(fd.get(), name.c_str(), 0777) == 0;
    const int make_error = made ? 0 : errno;
    if (!made && make_error != EEXIST) return fail(os_error_text(make_error));
    UniqueFd next(open_own_folder(fd.get(), name.c_str()));
    if (!next.valid()) return fail(os_error_text(errno == ENOTDIR ? EEXIST : errno));
    fd = std::move(next);
  }
  return fd;
}

std::string hex_of(std::string_view text) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(text.size() * 2);
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    out += kDigits[byte >> 4];
    out += kDigits[byte & 0xF];
  }
  return out;
}

Result<std::vector<std::uint8_t>> read_whole_fd(int fd) {
  struct stat info {};
  if (::fstat(fd, &info) != 0) return fail(os_error_text(errno));
  std::vector<std::uint8_t> bytes;
  bytes.reserve(static_cast<std::size_t>(std::max<off_t>(info.st_size, 0)));
  std::uint8_t chunk[65'536];
  for (;;) {
    const ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail(os_error_text(errno));
    if (n == 0) return bytes;
    bytes.insert(bytes.end(), chunk, chunk + n);
  }
}

// Every key that shares the part before its first "::" shares one folder.
std::string entry_folder_name(std::string_view key) { return hex_of(key.substr(0, key.find("::"))); }
std::string entry_file_name(std::string_view key) { return hex_of(key) + ".bin"; }

Status write_whole_fd(int fd, std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail(os_error_text(errno));
    bytes = bytes.subspan(static_cast<std::size_t>(n));
  }
  return {};
}

Status run_statement(AppState& state, std::string_view sql) {
  auto connection = VORLANE_TRY(state.db_pool->acquire());
  VORLANE_TRY(connection->execute(sql));
  return {};
}

}  // namespace

Result<std::vector<std::uint8_t>> parse_byte_array(const Json& value) {
  if (!value.is_array()) return fail("invalid type: " + Arguments::describe(value) + ", expected a sequence");
  std::vector<std::uint8_t> bytes;
  bytes.reserve(value.size());
  for (const Json& item : value) {
    if (item.is_number_unsigned() && item.get<std::uint64_t>() <= 255) {
      bytes.push_back(static_cast<std::uint8_t>(item.get<std::uint64_t>()));
    } else if (item.is_number_integer()) {
      return fail("invalid value: " + Arguments::describe(item) + ", expected u8");
    } else {
      return fail("invalid type: " + Arguments::describe(item) + ", expected u8");
    }
  }
  return bytes;
}

Result<std::vector<std::uint8_t>> parse_base64_bytes(const Json& value) {
  if (!value.is_string()) return fail("invalid type: " + Arguments::describe(value) + ", expected a string");
  const std::string& text = value.get_ref<const std::string&>();
  const auto size = VORLANE_TRY(base64::check(text));
  std::vector<std::uint8_t> bytes;
  bytes.reserve(static_cast<std::size_t>(size));
  VORLANE_TRY(base64::decode_checked(text, kBase64ChunkBytes, [&](std::string_view chunk) -> Status {
    bytes.insert(bytes.end(), chunk.begin(), chunk.end());
    return {};
  }));
  return bytes;
}

Result<std::optional<framework::ByteList>> thumb_get(std::string_view key) {
  const auto folders = VORLANE_TRY(thumbnail_folders({entry_folder_name(key)}));
  const UniqueFd folder(open_cache_folder(folders));
  // O_NONBLOCK: a FIFO planted under an entry's name must not stall the read.
  const UniqueFd fd(folder.valid() ? ::openat(folder.get(), entry_file_name(key).c_str(),
                                               O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC)
                                   : -1);
  if (!fd.valid()) {
    if (errno == ENOENT || errno == ELOOP) return std::optional<framework::ByteList>();
    return fail(os_error_text(errno));
  }
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) return fail(os_error_text(errno));
  if (!S_ISREG(info.st_mode)) return std::optional<framework::ByteList>();  // nothing a put wrote
  return framework::ByteList::from(VORLANE_TRY(read_whole_fd(fd.get())));
}

Status thumb_put(std::string_view key, std::span<const std::uint8_t> bytes) {
  const auto folders = VORLANE_TRY(thumbnail_folders({entry_folder_name(key)}));
  const UniqueFd folder = VORLANE_TRY(make_cache_folders(folders));
  const std::string entry = entry_file_name(key);
  // The old entry is unlinked rather than truncated: ext4 flushes a file that
  // was truncated and written again when it is closed, which costs a few
  // milliseconds a thumbnail; and a reader still holding the old file reads
  // it whole.
  // The new bytes go to a temporary renamed onto the free name, so a failed or
  // killed write never leaves a partial entry that a later get would answer.
  if (::unlinkat(folder.get(), entry.c_str(), 0) != 0 && errno != ENOENT) return fail(os_error_text(errno));
  // A short name of its own: the entry's name may already be near the file system's limit.
  const std::string temporary = std::string(kTemporaryMark) + std::to_string(std::random_device{}());
  {
    const UniqueFd fd(::openat(folder.get(), temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (!fd.valid()) return fail(os_error_text(errno));
    if (auto written = write_whole_fd(fd.get(), bytes); !written) {
      ::unlinkat(folder.get(), temporary.c_str(), 0);
      return written;
    }
  }
  if (::renameat(folder.get(), temporary.c_str(), folder.get(), entry.c_str()) != 0) {
    const int err = errno;
    ::unlinkat(folder.get(), temporary.c_str(), 0);
    return fail(os_error_text(err));
  }
  return {};
}

std::size_t remove_thumbnail_leftovers(fs::file_time_type older_than) {
  const auto folders = thumbnail_folders();
  if (!folders) return 0;
  const UniqueFd thumbnails(open_cache_folder(*folders));
  if (!thumbnails.valid()) return 0;
  const auto before = fs::file_time_type::clock::to_sys(older_than);
  std::size_t removed = 0;
  for (const auto& source : folder_names(thumbnails.get())) {
    const UniqueFd folder(open_folder_nofollow(thumbnails.get(), source.c_str()));
    if (!folder.valid()) continue;  // an entry, or a link
    for (const auto& name : folder_names(folder.get())) {
      // A put's temporary stands for no name of its own; one of this run may be written right now.
      struct stat info {};
      if (temporary_base_name(name) != std::string_view() ||
          fstatat(folder.get(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 || S_ISDIR(info.st_mode))
        continue;
      const auto written = std::chrono::system_clock::time_point(std::chrono::seconds(info.st_mtim.tv_sec) +
                                                                 std::chrono::nanoseconds(info.st_mtim.tv_nsec));
      if (written >= before) continue;
      if (::unlinkat(folder.get(), name.c_str(), 0) == 0) ++removed;
    }
  }
  return removed;
}

Status thumb_evict(std::string_view source_id) {
  const auto folders = VORLANE_TRY(thumbnail_folders());
  // Its folder would be the whole cache.
  if (source_id.empty()) return {};
  const UniqueFd thumbnails(open_cache_folder(folders));
  if (!thumbnails.valid()) return errno == ENOENT || errno == ELOOP ? Status{} : fail(os_error_text(errno));
  return remove_folder_at(thumbnails.get(), hex_of(source_id).c_str());
}

Status thumb_clear() {
  const auto folders = VORLANE_TRY(thumbnail_folders());
  const UniqueFd cache(open_cache_folder(folders, folders.below.size() - 1));
  if (!cache.valid()) return errno == ENOENT || errno == ELOOP ? Status{} : fail(os_error_text(errno));
  return remove_folder_at(cache.get(), kThumbnailFolder);
}

int open_folder_nofollow(int parent_fd, const char* name) {
  return openat(parent_fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

std::uint64_t folder_size(const fs::path& folder, const OpenFolder& open_folder) {
  const int fd = open_folder(AT_FDCWD, folder.c_str());
  return fd < 0 ? 0 : size_below(fd, open_folder);
}

Status check_own_cache_folder(const fs::path& folder, const fs::path& home, const fs::path& cache_root) {
  const auto normal = [](const fs::path& path) {
    const fs::path lexical = path.lexically_normal();
    return lexical.has_filename() || lexical == lexical.root_path() ? lexical : lexical.parent_path();
  };
  const fs::path candidate = normal(folder);
  const bool own = candidate.is_absolute() && candidate.filename() == platform::kBundleIdentifier &&
                   candidate != candidate.root_path() && candidate != normal(home) && candidate != normal(cache_root);
  if (!own) {
    return fail("Refusing to clear " + text::to_valid_utf8(folder.native()) + ": not the application's cache folder");
  }
  return {};
}

Json get_storage_info(AppState& state) {
  const fs::path cache = platform::app_cache_folder();
  Json info = Json::object();
  info["dbBytes"] = database_bytes();
  info["cacheBytes"] = is_resolved(cache) ? folder_size(cache) : 0;
  info["workspaceCount"] = count_rows(state, "SELECT COUNT(*) FROM recent_workspaces WHERE is_draft = 0");
  info["recentFileCount"] = count_rows(state, "SELECT COUNT(*) FROM recent_sources");
  info["jobCount"] = count_rows(state, "SELECT COUNT(*) FROM recent_jobs");
  return info;
}

Result<std::uint64_t> clear_app_cache() {
  auto cleared = clear_cache_folder();
  if (!cleared) kLog.error("clear_app_cache failed: " + cleared.error());
  return cleared;
}

Status clear_all_history(AppState& state) {
  // No transaction: what the first statement removed stays removed.
  Status cleared = run_statement(state, "DELETE FROM recent_workspaces");
  if (cleared) cleared = run_statement(state, "DELETE FROM recent_jobs");
  if (!cleared) kLog.error("clear_all_history failed: " + cleared.error());
  return cleared;
}

}  // namespace vorlane::commands
