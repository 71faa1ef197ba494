#pragma once

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <memory>

#include "services/export_service/file_system.h"

namespace vorlane::testing_support {

// A file system whose disk fills up after `room` more bytes: writes and
// copies take what still fits, then fail with ENOSPC.
inline export_service::FileSystem disk_with_room(std::size_t room) {
  export_service::FileSystem fs;
  const auto left = std::make_shared<std::size_t>(room);
  const auto take = [left](std::size_t size) -> std::size_t {
    const std::size_t taken = std::min(*left, size);
    *left -= taken;
    return taken;
  };
  fs.write = [left, take](int fd, const void* data, std::size_t size) -> ssize_t {
    if (*left == 0) {
      errno = ENOSPC;
      return -1;
    }
    return export_service::FileSystem::system_write(fd, data, take(size));
  };
  fs.copy_range = [left, take](int in, off_t* in_offset, int out, std::size_t size) -> ssize_t {
    if (*left == 0) {
      errno = ENOSPC;
      return -1;
    }
    return export_service::FileSystem::system_copy_range(in, in_offset, out, take(size));
  };
  return fs;
}

}  // namespace vorlane::testing_support
