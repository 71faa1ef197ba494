#include "services/export_service/file_system.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>

namespace vorlane::export_service {

int FileSystem::system_rename_noreplace(const char* from, const char* to) {
  return ::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE);
}

int FileSystem::system_link(const char* from, const char* to) { return ::link(from, to); }

ssize_t FileSystem::system_write(int fd, const void* data, std::size_t size) { return ::write(fd, data, size); }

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
    bytes += written;
    size -= static_cast<std::size_t>(written);
  }
  return 0;
}

}  // namespace vorlane::export_service
