/*
 * Opens files while refusing symbolic links, first through openat2 and otherwise through plain
 * open() with a narrower check.
 */
#include "base/no_link_open.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace vorlane {

int open_without_links(const std::string& path, int flags) {
  // Zeroed because the kernel rejects an open_how with unexpected bits set.
  open_how how{};
  how.flags = static_cast<std::uint64_t>(flags);
  how.resolve = RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
  const long fd = ::syscall(SYS_openat2, AT_FDCWD, path.c_str(), &how, sizeof how);
  if (fd >= 0) return static_cast<int>(fd);
  // Kernels before 5.6 and some sandboxes lack openat2; the last component is
  // still checked then.
  if (errno != ENOSYS && errno != EPERM) return -1;
  // Links in the parent folders are followed here; a link as the last component still gives ELOOP.
  return ::open(path.c_str(), flags | O_NOFOLLOW);
}

int open_registered_source(const std::string& path) {
  const int fd = open_without_links(path, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  // errno means something only after a failure, so it is tested together with `fd`.
  if (fd < 0 && errno == ELOOP) errno = ENOENT;
  return fd;
}

}  // namespace vorlane
