#include "framework/web_memory.h"

#include <algorithm>

namespace vorlane::framework {

// WebKit measures its footprint as the anonymous memory it has written to, so
// the process's resident size is that plus ~200 MB of mapped libraries: a 1 GB
// limit with these fractions starts collecting at ~550 MB and releasing hard at
// ~750 MB, which keeps the resident size under 1 GB. Half the memory on a
// small machine, so the window never competes with the rest of the desktop for
// its last half. Looked at every 5 s: one pass over the grid lasts minutes,
// and a look costs one read of /proc/self/smaps.
WebMemoryPressure web_memory_pressure(std::uint64_t ram_mb) {
  constexpr std::uint64_t kLimitMb = 1024;
  constexpr std::uint64_t kFloorMb = 256;
  // Memory not known: as on any machine with 2 GB or more.
  const std::uint64_t limit = ram_mb == 0 ? kLimitMb : std::clamp<std::uint64_t>(ram_mb / 2, kFloorMb, kLimitMb);
  return {static_cast<std::uint32_t>(limit), 0.55, 0.75, 0.0, 5.0};
}

}  // namespace vorlane::framework
