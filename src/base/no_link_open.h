#pragma once

#include <string>

namespace vorlane {

// Opens `path` with `flags` without following a symbolic link anywhere on the
// way (openat2 RESOLVE_NO_SYMLINKS; the last component only, with O_NOFOLLOW,
// on kernels without it). A link met fails with ELOOP. Answers the descriptor
// or -1 with errno set.
int open_without_links(const std::string& path, int flags);

// Opens a registered source for reading. Its path was canonical when it was
// registered, so a link met on the way was swapped in since: that reads as the
// registered file being gone (ENOENT), never as the link's target. O_NONBLOCK
// keeps a FIFO swapped in from stalling the open.
int open_registered_source(const std::string& path);

}  // namespace vorlane
