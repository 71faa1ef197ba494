#include "services/export_service/temporary_journal.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <system_error>
#include <utility>
#include <vector>

#include "base/log.h"
#include "base/os_error.h"
#include "base/random.h"
#include "base/text.h"

namespace vorlane::export_service {
namespace {

namespace fs = std::filesystem;

constexpr log::Channel kLog{"vorlane_desktop_lib::services::export_service"};

// A new run's file may meet a sweep that takes it for a dead run's in the
// instant before it is locked; it then starts again under a new name.
constexpr int kOpenAttempts = 8;

// Records are "+path" (about to be created) and "-path" (gone), each ended by
// a NUL: the one byte no path can hold.
constexpr char kNoted = '+';
constexpr char kStruck = '-';

struct CurrentJournal {
  std::mutex mutex;
  std::shared_ptr<TemporaryJournal> journal;
};

CurrentJournal& current() {
  static auto* instance = new CurrentJournal;  // never destroyed: writers may still note at exit
  return *instance;
}

void remove_open_at_exit() {
  if (auto journal = current_temporary_journal()) journal->remove_open();
}

bool same_file(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// The paths a journal lists as noted and not struck.
std::set<std::string> open_paths(int fd) {
  std::set<std::string> open;
  std::string record;
  std::array<char, 65'536> chunk;
  for (;;) {
    const ssize_t got = ::read(fd, chunk.data(), chunk.size());
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    for (ssize_t i = 0; i < got; ++i) {
      if (chunk[i] != '\0') {
        record += chunk[i];
        continue;
      }
      if (record.size() > 1 && record[0] == kNoted) open.insert(record.substr(1));
      if (record.size() > 1 && record[0] == kStruck) open.erase(record.substr(1));
      record.clear();
    }
  }
  // A record cut short by the kill was never followed by its temporary's creation.
  return open;
}

// Removes one listed temporary; false when it must stay listed (held, or its
// folder cannot be read now).
bool remove_listed(const std::string& listed, std::size_t& removed) {
  const fs::path path(listed);
  const std::string name = path.filename();
  if (!path.is_absolute() || !is_temporary_name(name)) return true;  // never one of ours
  const UniqueFd folder(::open(path.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!folder.valid()) return errno == ENOENT || errno == ENOTDIR;  // the folder is gone, and its files with it
  switch (remove_unless_held(folder.get(), name.c_str())) {
    case Leftover::removed:
      ++removed;
      kLog.info("removed an export temporary a run that ended left: " + text::to_valid_utf8(listed));
      return true;
    case Leftover::not_ours:
      return true;
    case Leftover::held:
      kLog.info("kept an export temporary that is still held: " + text::to_valid_utf8(listed));
      return false;
  }
  return true;
}

}  // namespace

bool is_lower_uuid(std::string_view text) {
  if (text.size() != 36) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    if (dash ? c != '-' : !((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

bool is_temporary_name(std::string_view name) {
  if (name.size() < 36 || !is_lower_uuid(name.substr(name.size() - 36))) return false;
  const std::string_view before = name.substr(0, name.size() - 36);
  return before.ends_with(".tmp-") || before.ends_with(".part-");
}

Leftover remove_unless_held(int folder_fd, const char* name) {
  const UniqueFd fd(::openat(folder_fd, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  if (!fd.valid()) return Leftover::not_ours;  // gone meanwhile, or a link
  struct stat status{};
  if (::fstat(fd.get(), &status) != 0 || !S_ISREG(status.st_mode)) return Leftover::not_ours;
  if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) return Leftover::held;
  // The name must still be the file that was looked at: never remove one that replaced it.
  struct stat now{};
  if (::fstatat(folder_fd, name, &now, AT_SYMLINK_NOFOLLOW) != 0 || !same_file(now, status)) return Leftover::not_ours;
  if (::unlinkat(folder_fd, name, 0) != 0) {
    if (errno != ENOENT) kLog.warn(std::string("could not remove an export temporary ") + name + ": " + os_error_text(errno));
    return Leftover::not_ours;
  }
  return Leftover::removed;
}

Result<std::shared_ptr<TemporaryJournal>> TemporaryJournal::open(const fs::path& folder) {
  std::error_code error;
  fs::create_directories(folder, error);
  if (error) return fail(os_error_text(error));
  for (int attempt = 0; attempt < kOpenAttempts; ++attempt) {
    const fs::path file = folder / random::uuid_v4();
    UniqueFd fd(::open(file.c_str(), O_RDWR | O_APPEND | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd.valid()) {
      if (errno == EEXIST) continue;
      return fail(os_error_text(errno));
    }
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) continue;  // a sweep holds it; it removes it
    struct stat held{}, named{};
    // A sweep that took it before the lock has removed it since.
    if (::fstat(fd.get(), &held) != 0 || ::stat(file.c_str(), &named) != 0 || !same_file(held, named)) continue;
    return std::shared_ptr<TemporaryJournal>(new TemporaryJournal(file, std::move(fd)));
  }
  return fail("Could not start the journal of export temporaries.");
}

TemporaryJournal::~TemporaryJournal() {
  std::lock_guard lock(mutex_);
  if (open_.empty() && !ending_) ::unlink(file_.c_str());
}

void TemporaryJournal::append(char mark, const std::string& path) {
  std::string record(1, mark);
  record += path;
  record += '\0';
  // One write per record: O_APPEND puts it whole at the end.
  const ssize_t written = ::write(fd_.get(), record.data(), record.size());
  if (written == static_cast<ssize_t>(record.size()) || warned_) return;
  warned_ = true;
  kLog.warn("could not note an export temporary in " + text::to_valid_utf8(file_.native()) + ": " +
            os_error_text(written < 0 ? errno : ENOSPC));
}

bool TemporaryJournal::note(const fs::path& temporary) {
  std::lock_guard lock(mutex_);
  if (ending_) return false;
  append(kNoted, temporary.native());
  open_.insert(temporary.native());
  return true;
}

void TemporaryJournal::strike(const fs::path& temporary) {
  std::lock_guard lock(mutex_);
  if (open_.erase(temporary.native()) == 0 || ending_) return;
  if (!open_.empty()) return append(kStruck, temporary.native());
  // Nothing open: nothing in the file is needed any more.
  if (::ftruncate(fd_.get(), 0) != 0) append(kStruck, temporary.native());
}

void TemporaryJournal::remove_open() {
  std::lock_guard lock(mutex_);
  if (ending_) return;
  ending_ = true;
  for (const auto& path : open_)
    if (::unlink(path.c_str()) == 0) kLog.info("removed an unfinished export temporary at exit: " + text::to_valid_utf8(path));
  if (open_.empty()) ::unlink(file_.c_str());
}

Status start_temporary_journal(const fs::path& folder) {
  auto journal = VORLANE_TRY(TemporaryJournal::open(folder));
  static std::once_flag at_exit;
  std::call_once(at_exit, [] { std::atexit(remove_open_at_exit); });
  std::shared_ptr<TemporaryJournal> previous;
  {
    std::lock_guard lock(current().mutex);
    previous = std::exchange(current().journal, std::move(journal));
  }
  return {};
}

std::shared_ptr<TemporaryJournal> current_temporary_journal() {
  std::lock_guard lock(current().mutex);
  return current().journal;
}

std::size_t sweep_temporary_journals(const fs::path& folder) {
  const UniqueFd folder_fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!folder_fd.valid()) return 0;
  std::vector<std::string> names;
  {
    DIR* listing = ::fdopendir(::dup(folder_fd.get()));
    if (!listing) return 0;
    while (const dirent* entry = ::readdir(listing))
      if (is_lower_uuid(entry->d_name)) names.emplace_back(entry->d_name);
    ::closedir(listing);
  }
  std::size_t removed = 0;
  for (const auto& name : names) {
    const UniqueFd fd(::openat(folder_fd.get(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!fd.valid()) continue;
    struct stat status{}, named{};
    if (::fstat(fd.get(), &status) != 0 || !S_ISREG(status.st_mode)) continue;
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) continue;  // its run is alive (this one's included)
    // Removed and made anew between the listing and the lock: that is a live run's.
    if (::fstatat(folder_fd.get(), name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 || !same_file(status, named)) continue;
    bool all_gone = true;
    for (const auto& path : open_paths(fd.get())) all_gone = remove_listed(path, removed) && all_gone;
    if (all_gone) ::unlinkat(folder_fd.get(), name.c_str(), 0);
  }
  return removed;
}

}  // namespace vorlane::export_service
