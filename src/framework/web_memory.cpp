#include "framework/web_memory.h"

#include <algorithm>

namespace vorlane::framework {

// WebKit measures its footprint as the anonymous memory it has written to, so
// the process's resident size is that plus ~200 MB of mapped libraries. With a
// 1 GB limit it collects garbage and drops caches from ~510 MB, and from
// ~770 MB also throws compiled script away, which keeps the resident size under
// 1 GB through a long scroll of the grid. From 0.65 it stays lower still, but
// then the script is thrown away and compiled again every few seconds.
// Half the memory on a small machine, so the window leaves the rest of the
// desktop the other half. Looked at every 10 s: a look reads and parses
// /proc/self/smaps on the page's own thread, and once a long workspace has
// been scrolled the process has thousands of mappings, so each look holds the
// page for 50-190 ms. Every 5 s kept the scroll's plateau no lower, and at
// WebKit's 30 s it grew from pass to pass.
WebMemoryPressure web_memory_pressure(std::uint64_t ram_mb) {
  constexpr std::uint64_t kLimitMb = 1024;
  constexpr std::uint64_t kFloorMb = 256;
  // Memory not known: as on any machine with 2 GB or more.
  const std::uint64_t limit = ram_mb == 0 ? kLimitMb : std::clamp<std::uint64_t>(ram_mb / 2, kFloorMb, kLimitMb);
  return {static_cast<std::uint32_t>(limit), 0.5, 0.75, 0.0, 10.0};
}

}  // namespace vorlane::framework
