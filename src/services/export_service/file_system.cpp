/*
 * Makes the system calls behind FileSystem's replaceable functions and builds loops on them that
 * move an exact number of bytes. copy_fully lets the kernel copy and hands over to
 * copy_through_buffer only while nothing has been copied yet; that path writes through
 * write_fully. Output goes to the descriptor's current position, so a failure part-way leaves the
 * bytes written so far in place.
 */
#include "services/export_service/file_system.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>

namespace vorlane::export_service {

int FileSystem::system_rename_noreplace(const char* from, const char* to) {
  return ::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE);
}

int FileSystem::system_link(const char* from, const char* to) { return ::link(from, to); }

ssize_t FileSystem::system_write(int fd, const void* data, std::size_t size) { return ::write(fd, data, size); }

// The null output offset makes the call use and advance the file position of `out`, while that of
// `in` stays untouched.
ssize_t FileSystem::system_copy_range(int in, off_t* in_offset, int out, std::size_t size) {
  return ::copy_file_range(in, in_offset, out, nullptr, size, 0);
}

const FileSystem& system_file_system() {
  static const FileSystem fs;
  return fs;
}

int write_fully(const FileSystem& fs, int fd, const void* data, std::size_t size) {
  const auto* bytes = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t written = fs.write(fd, bytes, size);
    if (written < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    // A write that takes nothing would loop for ever; the disk is as good as full.
    if (written == 0) return ENOSPC;
    // After a short write, say 60 of 100 bytes, the next round offers the remaining 40.
    bytes += written;
    size -= static_cast<std::size_t>(written);
  }
  return 0;
}

namespace {

int copy_through_buffer(const FileSystem& fs, int in, std::uint64_t offset, int out, std::uint64_t size) {
  constexpr std::size_t kPiece = 1 << 20;
  // No larger than the copy itself, so a small one does not take a full piece.
  const auto room = static_cast<std::size_t>(std::min<std::uint64_t>(size, kPiece));
  const auto buffer = std::make_unique_for_overwrite<char[]>(room);
  while (size > 0) {
    const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(size, kPiece));
    // pread leaves the file position of `in` alone, as the kernel copy does.
    const ssize_t got = ::pread(in, buffer.get(), want, static_cast<off_t>(offset));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return errno;
    if (got == 0) return ENODATA;
    if (const int failure = write_fully(fs, out, buffer.get(), static_cast<std::size_t>(got))) return failure;
    offset += static_cast<std::uint64_t>(got);
    size -= static_cast<std::uint64_t>(got);
  }
  return 0;
}

}  // namespace

int copy_fully(const FileSystem& fs, int in, std::uint64_t offset, int out, std::uint64_t size) {
  // The kernel call moves this on, so the loop only counts `size` down.
  auto at = static_cast<off_t>(offset);
  bool copied_any = false;
  while (size > 0) {
    // Pieces well under 2 GiB, which is all one call copies.
    const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(size, std::uint64_t{1} << 30));
    const ssize_t copied = fs.copy_range(in, &at, out, want);
    if (copied < 0) {
      if (errno == EINTR) continue;
      // File systems (and kernels) that cannot copy between these two files.
      if (!copied_any && (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP)) {
        return copy_through_buffer(fs, in, static_cast<std::uint64_t>(at), out, size);
      }
      return errno;
    }
    if (copied == 0) return ENODATA;
    copied_any = true;
    size -= static_cast<std::uint64_t>(copied);
  }
  return 0;
}

}  // namespace vorlane::export_service
