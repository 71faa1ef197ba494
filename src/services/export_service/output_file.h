#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "base/result.h"
#include "services/export_service/file_system.h"

namespace vorlane::export_service {

class TemporaryJournal;

// Gives the finished file at `temporary` the first free candidate of `target`
// from `first_candidate` on, and answers that candidate. A name is free only
// when nothing at all is there: a folder or a dangling link counts as taken and
// is never followed, and an existing file is never replaced. Fails with
// "Could not find an available output file name." when every candidate up to
// the last is taken, or with the system's text. The temporary name is gone
// afterwards in every case.
Result<std::filesystem::path> claim_free_name(const std::filesystem::path& temporary,
                                              const std::filesystem::path& target, unsigned first_candidate,
                                              const FileSystem& fs = system_file_system());

// The part of a temporary's name before its UUID: the target's name, cut at a
// character boundary where needed so that the whole temporary name still fits
// the 255 bytes a folder entry may have ("Report.pdf" gives "Report.pdf.part-").
// A name the target can have never fails for want of room for its temporary.
std::string temporary_name_prefix(const std::filesystem::path& target, std::string_view tag);

// Whether `name` is a temporary this core made for `target` under `tag`: the
// prefix above followed by a lower-case UUID and nothing else.
bool is_temporary_name_of(std::string_view name, const std::filesystem::path& target, std::string_view tag);

// A new file beside an output target, written before the target's name is
// claimed. Whatever happens, the temporary name does not outlive the owner.
class TemporaryFile {
 public:
  // Creates temporary_name_prefix() and a UUID in the target's folder, as a new
  // file (never an existing one, never through a link), mode 0666 before the
  // umask, noted first in this run's temporary journal when one was started.
  // `fs` must outlive the file.
  static Result<TemporaryFile> create_beside(const std::filesystem::path& target, std::string_view tag,
                                             const FileSystem& fs = system_file_system());

  TemporaryFile(TemporaryFile&& other) noexcept;
  TemporaryFile& operator=(TemporaryFile&&) = delete;
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;
  ~TemporaryFile();

  const std::filesystem::path& path() const { return path_; }

  // Appends all of `bytes`.
  Status write(std::string_view bytes);
  // Appends `length` bytes of the file `fd` from `offset`, copied inside the kernel.
  Status copy_from(int fd, std::uint64_t offset, std::uint64_t length);
  // Overwrites bytes already written at `offset`.
  Status write_at(std::uint64_t offset, std::string_view bytes);
  // Closes the file and claims a name for it as claim_free_name does.
  Result<std::filesystem::path> claim(const std::filesystem::path& target, unsigned first_candidate);

 private:
  TemporaryFile(std::filesystem::path path, int fd, const FileSystem& fs, std::shared_ptr<TemporaryJournal> journal)
      : path_(std::move(path)), fd_(fd), fs_(&fs), journal_(std::move(journal)) {}
  Status close();

  std::filesystem::path path_;
  int fd_ = -1;
  const FileSystem* fs_ = nullptr;
  std::shared_ptr<TemporaryJournal> journal_;  // where it was noted, struck once its name is gone
  bool owns_name_ = true;
};

}  // namespace vorlane::export_service
