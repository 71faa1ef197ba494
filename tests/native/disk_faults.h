#pragma once

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <memory>

#include "services/export_service/file_system.h"

namespace vorlane::testing_support {

// A file system whose disk fills up after `room` more bytes: writes take what
// still fits, then fail with ENOSPC.
inline export_service::FileSystem disk_with_room(std::size_t room) {
  export_service::FileSystem fs;
  fs.write = [left = std::make_shared<std::size_t>(room)](int fd, const void* data, std::size_t size) -> ssize_t {
    if (*left == 0) {
      errno = ENOSPC;
      return -1;
    }
    const std::size_t take = std::min(*left, size);
    *left -= take;
    return export_service::FileSystem::system_write(fd, data, take);
  };
  return fs;
}

}  // namespace vorlane::testing_support
