#pragma once

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "services/export_service/file_system.h"
#include "services/export_service/output_file.h"

namespace vorlane::export_service {

// One zip archive of stored (uncompressed) entries, written beside its target
// as entries are added and given a free name when finished. The layout is the
// one the interface's zip writer makes: each entry made on Unix with mode
// 0644, the same local time stamp on every entry, sizes and check sum in a
// data descriptor after the data, the UTF-8 flag on names that need it, no
// folder entries. An archive that is not claimed leaves no file behind.
class StoredZipWriter {
 public:
  static Result<StoredZipWriter> create(const std::filesystem::path& target, std::time_t modified_at,
                                        std::uint64_t max_bytes, const FileSystem& fs = system_file_system());

  // Appends the bytes of the file at `path` as the entry `name`. Fails with
  // `too_large` once the archive would pass its limit.
  Status add_file(std::string_view name, const std::filesystem::path& path, std::string_view too_large);
  // Writes the central directory and the end record.
  Status finish();
  // Claims the first free candidate of the target, as write_export_artifact does.
  Result<std::filesystem::path> claim();

  std::uint64_t size() const { return offset_; }

 private:
  struct Entry {
    std::string name;
    std::uint32_t crc = 0;
    std::uint32_t size = 0;
    std::uint32_t offset = 0;
  };

  StoredZipWriter(std::filesystem::path target, TemporaryFile file, std::uint32_t dos_time, std::uint64_t max_bytes)
      : target_(std::move(target)), file_(std::move(file)), dos_time_(dos_time), max_bytes_(max_bytes) {}
  Status put(std::string_view bytes);

  std::filesystem::path target_;
  TemporaryFile file_;
  std::uint32_t dos_time_;
  std::uint64_t max_bytes_;
  std::uint64_t offset_ = 0;
  std::vector<Entry> entries_;
};

}  // namespace vorlane::export_service
