#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <functional>

namespace vorlane::export_service {

// The few system calls whose failures the output files must survive, so tests
// can answer them with an error. Each behaves like the POSIX call: -1 and errno
// on failure. A default-made value calls the system.
struct FileSystem {
  // renameat2 with RENAME_NOREPLACE: fails with EEXIST instead of replacing.
  std::function<int(const char* from, const char* to)> rename_noreplace = system_rename_noreplace;
  std::function<int(const char* from, const char* to)> link = system_link;
  std::function<ssize_t(int fd, const void* data, std::size_t size)> write = system_write;
  // copy_file_range from `in` at `*in_offset` (moved on) to `out` at its file offset.
  std::function<ssize_t(int in, off_t* in_offset, int out, std::size_t size)> copy_range = system_copy_range;

  static int system_rename_noreplace(const char* from, const char* to);
  static int system_link(const char* from, const char* to);
  static ssize_t system_write(int fd, const void* data, std::size_t size);
  static ssize_t system_copy_range(int in, off_t* in_offset, int out, std::size_t size);
};

// The shared default, for callers that have no seam of their own.
const FileSystem& system_file_system();

// Writes all of `size` bytes, going on after short writes and EINTR; 0, or the
// errno of the failure.
int write_fully(const FileSystem& fs, int fd, const void* data, std::size_t size);

// Appends `size` bytes of `in` from `offset` to `out` inside the kernel, or
// through a buffer where the file systems cannot; 0, or the errno of the
// failure (ENODATA: `in` ended first).
int copy_fully(const FileSystem& fs, int in, std::uint64_t offset, int out, std::uint64_t size);

}  // namespace vorlane::export_service
