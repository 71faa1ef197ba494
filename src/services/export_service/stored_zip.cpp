/*
 * Writes a ZIP archive of uncompressed entries, front to back, into a temporary file. The order is
 * create(), add_file() for each entry, finish() once, then claim(), which hands the target path to
 * the temporary file. All bytes go through put(), whose running offset_ gives each entry its
 * place, and entries_ remembers what finish() needs to write the directory. An entry's check sum
 * is known only after its data has been copied, so it follows the data instead of standing in the
 * header.
 */
#include "services/export_service/stored_zip.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <memory>

#include "base/os_error.h"

namespace vorlane::export_service {
namespace {

constexpr std::uint16_t kVersion = 20;
constexpr std::uint8_t kMadeOnUnix = 3;
// Tells readers that the check sum and sizes come after the data.
constexpr std::uint16_t kDataDescriptorFlag = 0x0008;
constexpr std::uint16_t kUtf8Flag = 0x0800;
// The upper half holds the Unix file mode, here a regular file with permissions 0644, which goes
// with kMadeOnUnix.
constexpr std::uint32_t kRegularFileAttributes = 0100644u << 16;
constexpr std::size_t kCopyBytes = 1 << 20;

void put16(std::string& out, std::uint16_t value) {
  // ZIP numbers are stored low byte first whatever the machine's own order: 0x04034b50 comes out
  // as 50 4b 03 04.
  out += static_cast<char>(value & 0xff);
  out += static_cast<char>(value >> 8);
}

void put32(std::string& out, std::uint32_t value) {
  put16(out, static_cast<std::uint16_t>(value & 0xffff));
  put16(out, static_cast<std::uint16_t>(value >> 16));
}

bool needs_utf8_flag(std::string_view name) {
  for (const char c : name)
    if (static_cast<unsigned char>(c) >= 0x80) return true;
  return false;
}

// MS-DOS date and time of `at` in local time, as the interface's writer stamps them.
std::uint32_t dos_time_of(std::time_t at) {
  std::tm local{};
  localtime_r(&at, &local);
  // The year counts from 1980 in the top seven bits and seconds are kept in steps of two. A time
  // of 14:30:10 makes the low half 14, 30 and 5, or 0x73C5.
  const auto year = static_cast<std::uint32_t>(local.tm_year + 1900 - 1980);
  return (year << 25) | (static_cast<std::uint32_t>(local.tm_mon + 1) << 21) |
         (static_cast<std::uint32_t>(local.tm_mday) << 16) | (static_cast<std::uint32_t>(local.tm_hour) << 11) |
         (static_cast<std::uint32_t>(local.tm_min) << 5) | (static_cast<std::uint32_t>(local.tm_sec) >> 1);
}

}  // namespace

Result<StoredZipWriter> StoredZipWriter::create(const std::filesystem::path& target, std::time_t modified_at,
                                                std::uint64_t max_bytes, const FileSystem& fs) {
  auto file = VORLANE_TRY(TemporaryFile::create_beside(target, "tmp", fs));
  // The one time is worked out here and stamped on every entry.
  return StoredZipWriter(target, std::move(file), dos_time_of(modified_at), max_bytes);
}

Status StoredZipWriter::put(std::string_view bytes) {
  VORLANE_TRY(file_.write(bytes));
  // Moves only after a write that succeeded, so it stays the offset of the next byte in the
  // archive.
  offset_ += bytes.size();
  return {};
}

Status StoredZipWriter::add_file(std::string_view name, const std::filesystem::path& path, std::string_view too_large) {
  // O_NOFOLLOW makes the open fail when the last part of the path is a symbolic link.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return fail(os_error_text(errno));
  // Closes the descriptor on every return below, the early failures included.
  const std::unique_ptr<int, void (*)(int*)> closer(new int(fd), [](int* held) {
    ::close(*held);
    delete held;
  });
  struct stat status{};
  if (::fstat(fd, &status) != 0) return fail(os_error_text(errno));
  const auto size = static_cast<std::uint64_t>(status.st_size);
  // The local header is 30 bytes and the name. A 100-byte "a.txt" takes 35 + 100 + 16 = 151 bytes
  // here and 46 + 5 in the directory.
  const std::uint64_t header = 30 + name.size();
  // The entry, its descriptor, and the central record and end record it will need.
  if (offset_ + header + size + 16 + 46 + name.size() + 22 > max_bytes_) return fail(std::string(too_large));

  // Offsets and sizes are kept in 32 bits, so the archive's limit has to stay below 4 GiB.
  Entry entry{.name = std::string(name), .offset = static_cast<std::uint32_t>(offset_)};
  const std::uint16_t flags = kDataDescriptorFlag | (needs_utf8_flag(name) ? kUtf8Flag : 0);
  std::string local;
  put32(local, 0x04034b50);
  put16(local, kVersion);
  put16(local, flags);
  put16(local, 0);  // stored
  // Fills two 16-bit fields at once, the time in the low half and then the date.
  put32(local, dos_time_);
  put32(local, 0);  // check sum and sizes follow the data
  put32(local, 0);
  put32(local, 0);
  put16(local, static_cast<std::uint16_t>(name.size()));
  put16(local, 0);
  local += name;
  VORLANE_TRY(put(local));

  auto buffer = std::make_unique_for_overwrite<char[]>(kCopyBytes);
  uLong crc = crc32(0, nullptr, 0);
  std::uint64_t copied = 0;
  for (;;) {
    const ssize_t got = ::read(fd, buffer.get(), kCopyBytes);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return fail(os_error_text(errno));
    if (got == 0) break;
    copied += static_cast<std::uint64_t>(got);
    // The file has grown since its size was checked against the limit, so the copy stops before
    // the extra bytes are written.
    if (copied > size) return fail(std::string(too_large));
    crc = crc32(crc, reinterpret_cast<const Bytef*>(buffer.get()), static_cast<uInt>(got));
    VORLANE_TRY(put(std::string_view(buffer.get(), static_cast<std::size_t>(got))));
  }
  entry.crc = static_cast<std::uint32_t>(crc);
  // What was really copied, which is less than `size` if the file shrank meanwhile.
  entry.size = static_cast<std::uint32_t>(copied);
  std::string descriptor;
  put32(descriptor, 0x08074b50);
  put32(descriptor, entry.crc);
  // Written twice, as the compressed and the full size, which are equal for stored data.
  put32(descriptor, entry.size);
  put32(descriptor, entry.size);
  VORLANE_TRY(put(descriptor));
  // Recorded only after the data and descriptor are written, so the directory never lists a
  // partial entry.
  entries_.push_back(std::move(entry));
  return {};
}

Status StoredZipWriter::finish() {
  std::string directory;
  for (const auto& entry : entries_) {
    put32(directory, 0x02014b50);
    directory += static_cast<char>(kVersion);
    directory += static_cast<char>(kMadeOnUnix);
    put16(directory, kVersion);
    put16(directory, needs_utf8_flag(entry.name) ? kUtf8Flag : 0);
    put16(directory, 0);
    put32(directory, dos_time_);
    put32(directory, entry.crc);
    put32(directory, entry.size);
    put32(directory, entry.size);
    put16(directory, static_cast<std::uint16_t>(entry.name.size()));
    put16(directory, 0);  // extra
    put16(directory, 0);  // comment
    put16(directory, 0);  // disk
    put16(directory, 0);  // internal attributes
    put32(directory, kRegularFileAttributes);
    put32(directory, entry.offset);
    directory += entry.name;
  }
  // The directory is still in memory, so offset_ is the end of the last entry and the place where
  // the directory will begin.
  const auto directory_at = static_cast<std::uint32_t>(offset_);
  // Taken before the end record is added to the same string, since that record is not part of the
  // directory's length.
  const auto records = static_cast<std::uint32_t>(directory.size());
  put32(directory, 0x06054b50);
  put16(directory, 0);
  put16(directory, 0);
  put16(directory, static_cast<std::uint16_t>(entries_.size()));
  put16(directory, static_cast<std::uint16_t>(entries_.size()));
  put32(directory, records);
  put32(directory, directory_at);
  put16(directory, 0);
  return put(directory);
}

// Call after finish(): without the directory and end record, readers cannot find the entries.
Result<std::filesystem::path> StoredZipWriter::claim() { return file_.claim(target_, 0); }

}  // namespace vorlane::export_service
