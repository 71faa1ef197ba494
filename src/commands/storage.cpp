#include "commands/storage.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <system_error>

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

// Removes what stands at the cache folder's path: a folder with everything in
// it, a link as a link. Anything else is not a folder and stays.
Status remove_cache_folder(const fs::path& folder) {
  struct stat info {};
  if (lstat(folder.c_str(), &info) != 0) return errno == ENOENT ? Status{} : fail(os_error_text(errno));
  std::error_code ec;
  if (S_ISLNK(info.st_mode)) {
    fs::remove(folder, ec);
  } else if (S_ISDIR(info.st_mode)) {
    fs::remove_all(folder, ec);
  } else {
    return fail(os_error_text(ENOTDIR));
  }
  if (ec) return fail(os_error_text(ec));
  return {};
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

Result<fs::path> thumbnail_cache_folder() {
  const fs::path folder = platform::app_cache_folder();
  if (!is_resolved(folder)) return fail("unknown path");
  return folder / "thumbnails";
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
fs::path thumbnail_entry_path(const fs::path& thumbnails, std::string_view key) {
  const std::string_view first = key.substr(0, key.find("::"));
  return thumbnails / hex_of(first) / (hex_of(key) + ".bin");
}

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
  const fs::path entry = thumbnail_entry_path(VORLANE_TRY(thumbnail_cache_folder()), key);
  const UniqueFd fd(::open(entry.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.valid()) {
    if (errno == ENOENT) return std::optional<framework::ByteList>();
    return fail(os_error_text(errno));
  }
  return framework::ByteList::from(VORLANE_TRY(read_whole_fd(fd.get())));
}

Status thumb_put(std::string_view key, std::span<const std::uint8_t> bytes) {
  const fs::path entry = thumbnail_entry_path(VORLANE_TRY(thumbnail_cache_folder()), key);
  VORLANE_TRY(make_folders(entry.parent_path()));
  // The old entry is unlinked rather than truncated: ext4 flushes a file that
  // was truncated and written again when it is closed, which costs a few
  // milliseconds a thumbnail; and a reader still holding the old file reads
  // it whole.
  // The new bytes go to a temporary renamed onto the free name, so a failed or
  // killed write never leaves a partial entry that a later get would answer.
  if (::unlink(entry.c_str()) != 0 && errno != ENOENT) return fail(os_error_text(errno));
  // A short name of its own: the entry's name may already be near the file system's limit.
  const fs::path temporary = entry.parent_path() / (std::string(kTemporaryMark) + std::to_string(std::random_device{}()));
  {
    const UniqueFd fd(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
    if (!fd.valid()) return fail(os_error_text(errno));
    if (auto written = write_whole_fd(fd.get(), bytes); !written) {
      ::unlink(temporary.c_str());
      return written;
    }
  }
  if (::rename(temporary.c_str(), entry.c_str()) != 0) {
    const int err = errno;
    ::unlink(temporary.c_str());
    return fail(os_error_text(err));
  }
  return {};
}

std::size_t remove_thumbnail_leftovers(fs::file_time_type older_than) {
  auto folder = thumbnail_cache_folder();
  if (!folder) return 0;
  std::size_t removed = 0;
  std::error_code ec;
  for (fs::directory_iterator source(*folder, ec), end; !ec && source != end; source.increment(ec)) {
    if (!source->is_directory(ec) || source->is_symlink(ec)) continue;
    for (fs::directory_iterator item(source->path(), ec), last; !ec && item != last; item.increment(ec)) {
      const std::string name = item->path().filename();
      // A put's temporary stands for no name of its own; one of this run may be written right now.
      if (temporary_base_name(name) != std::string_view() || item->is_directory(ec) ||
          item->last_write_time(ec) >= older_than)
        continue;
      if (::unlink(item->path().c_str()) == 0) ++removed;
    }
    ec.clear();
  }
  return removed;
}

Status thumb_evict(std::string_view source_id) {
  const fs::path folder = VORLANE_TRY(thumbnail_cache_folder());
  // Its folder would be the whole cache.
  if (source_id.empty()) return {};
  return remove_cache_folder(folder / hex_of(source_id));
}

Status thumb_clear() { return remove_cache_folder(VORLANE_TRY(thumbnail_cache_folder())); }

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
