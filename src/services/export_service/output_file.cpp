#include "services/export_service/output_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <stdio.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <string>
#include <utility>

#include "base/log.h"
#include "base/os_error.h"
#include "base/random.h"
#include "base/text.h"
#include "services/export_service/output_paths.h"
#include "services/export_service/temporary_journal.h"

namespace vorlane::export_service {
namespace {

constexpr log::Channel kLog{"vorlane_desktop_lib::services::export_service"};

// New files only: never truncate what is there, never follow a planted link.
constexpr int kCreateNewFlags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
constexpr mode_t kNewFileMode = 0666;

void remove_name(const std::filesystem::path& path) {
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
    kLog.warn("Could not remove " + text::to_valid_utf8(path.native()) + ": " + os_error_text(errno));
  }
}

// Copies `from` into a new file `to`; 0, or the errno of the failure (EEXIST:
// the name is taken). A half-made copy is removed again.
int copy_into_new_file(const char* from, const char* to, const FileSystem& fs) {
  const int out = ::open(to, kCreateNewFlags, kNewFileMode);
  if (out < 0) return errno;
  int failure = 0;
  const int in = ::open(from, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (in < 0) failure = errno;
  std::array<char, 65'536> chunk;
  while (failure == 0) {
    const ssize_t got = ::read(in, chunk.data(), chunk.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) failure = errno;
    if (got <= 0) break;
    failure = write_fully(fs, out, chunk.data(), static_cast<std::size_t>(got));
  }
  if (in >= 0) ::close(in);
  if (::close(out) != 0 && failure == 0) failure = errno;
  if (failure != 0) ::unlink(to);
  return failure;
}

// How a finished file gets its name. Each step down is taken once, when the
// file system refuses the one above, and kept for the remaining candidates.
enum class Placement { rename_noreplace, link, copy };

// Puts the temporary file's data under `candidate`; 0, or the errno of the
// failure (EEXIST: the name is taken).
int place(const std::filesystem::path& temporary, const std::filesystem::path& candidate, Placement& how,
          const FileSystem& fs) {
  if (how == Placement::rename_noreplace) {
    if (fs.rename_noreplace(temporary.c_str(), candidate.c_str()) == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS) return errno;
    how = Placement::link;
  }
  if (how == Placement::link) {
    if (fs.link(temporary.c_str(), candidate.c_str()) == 0) {
      remove_name(temporary);
      return 0;
    }
    if (errno != EPERM && errno != EOPNOTSUPP) return errno;
    how = Placement::copy;
  }
  const int failure = copy_into_new_file(temporary.c_str(), candidate.c_str(), fs);
  if (failure == 0) remove_name(temporary);
  return failure;
}

constexpr std::size_t kMaxNameBytes = 255;
constexpr std::size_t kUuidLength = 36;

}  // namespace

std::string temporary_name_prefix(const std::filesystem::path& target, std::string_view tag) {
  std::string suffix = ".";
  suffix.append(tag).append("-");
  std::string name = target.filename().native();
  const std::size_t room = kMaxNameBytes - std::min(kMaxNameBytes, suffix.size() + kUuidLength);
  if (name.size() > room) {
    std::size_t cut = room;
    // Never split a UTF-8 sequence: back up over continuation bytes.
    while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
    name.resize(cut);
  }
  return name + suffix;
}

bool is_temporary_name_of(std::string_view name, const std::filesystem::path& target, std::string_view tag) {
  const std::string prefix = temporary_name_prefix(target, tag);
  return name.starts_with(prefix) && is_lower_uuid(name.substr(prefix.size()));
}

Result<std::filesystem::path> claim_free_name(const std::filesystem::path& temporary,
                                              const std::filesystem::path& target, unsigned first_candidate,
                                              const FileSystem& fs) {
  Placement how = Placement::rename_noreplace;
  for (unsigned n = first_candidate; n <= kLastOutputCandidate; ++n) {
    auto candidate = numbered_output_path(target, n);
    if (!candidate) {
      remove_name(temporary);
      return fail(candidate.error());
    }
    const int failure = place(temporary, *candidate, how, fs);
    if (failure == 0) return *candidate;
    if (failure == EEXIST) continue;
    remove_name(temporary);
    return fail(os_error_text(failure));
  }
  remove_name(temporary);
  return fail("Could not find an available output file name.");
}

Result<TemporaryFile> TemporaryFile::create_beside(const std::filesystem::path& target, std::string_view tag,
                                                   const FileSystem& fs) {
  if (!target.has_filename()) return fail("Invalid output path.");
  const auto path = target.parent_path() / (temporary_name_prefix(target, tag) + random::uuid_v4());
  // Written down first, so that a kill at any later moment leaves it listed
  // for the next start's sweep.
  auto journal = current_temporary_journal();
  if (journal && !journal->note(path)) return fail("The app is quitting.");
  const int fd = ::open(path.c_str(), kCreateNewFlags, kNewFileMode);
  if (fd < 0) {
    const int error = errno;
    if (journal) journal->strike(path);
    return fail(os_error_text(error));
  }
  // Held while the file is written: the start-up sweep removes only
  // temporaries that no live writer holds.
  (void)::flock(fd, LOCK_EX | LOCK_NB);
  return TemporaryFile(std::move(path), fd, fs, std::move(journal));
}

TemporaryFile::TemporaryFile(TemporaryFile&& other) noexcept
    : path_(std::move(other.path_)),
      fd_(std::exchange(other.fd_, -1)),
      fs_(other.fs_),
      journal_(std::move(other.journal_)),
      owns_name_(std::exchange(other.owns_name_, false)) {}

TemporaryFile::~TemporaryFile() {
  if (fd_ >= 0) ::close(fd_);
  if (!owns_name_) return;
  remove_name(path_);
  if (journal_) journal_->strike(path_);
}

Status TemporaryFile::write(std::string_view bytes) {
  if (fd_ < 0) return fail(os_error_text(EBADF));
  if (const int failure = write_fully(*fs_, fd_, bytes.data(), bytes.size())) return fail(os_error_text(failure));
  return {};
}

Status TemporaryFile::copy_from(int fd, std::uint64_t offset, std::uint64_t length) {
  if (fd_ < 0) return fail(os_error_text(EBADF));
  if (const int failure = copy_fully(*fs_, fd, offset, fd_, length)) return fail(os_error_text(failure));
  return {};
}

Status TemporaryFile::write_at(std::uint64_t offset, std::string_view bytes) {
  if (fd_ < 0) return fail(os_error_text(EBADF));
  while (!bytes.empty()) {
    const ssize_t written = ::pwrite(fd_, bytes.data(), bytes.size(), static_cast<off_t>(offset));
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return fail(os_error_text(written < 0 ? errno : ENOSPC));
    bytes.remove_prefix(static_cast<std::size_t>(written));
    offset += static_cast<std::uint64_t>(written);
  }
  return {};
}

Status TemporaryFile::close() {
  if (fd_ < 0) return {};
  const int fd = std::exchange(fd_, -1);
  if (::close(fd) != 0) return fail(os_error_text(errno));
  return {};
}

Result<std::filesystem::path> TemporaryFile::claim(const std::filesystem::path& target, unsigned first_candidate) {
  VORLANE_TRY(close());
  owns_name_ = false;  // the claim removes the temporary name on every road
  auto claimed = claim_free_name(path_, target, first_candidate, *fs_);
  if (auto journal = std::exchange(journal_, nullptr)) journal->strike(path_);
  return claimed;
}

}  // namespace vorlane::export_service
