#pragma once

#include <cstdint>

// How hard the web process works to stay small. WebKit's own defaults (a
// limit of the machine's memory capped at 3 GB, looked at every 30 s) let a
// long scroll of the page grid pile up collectable garbage (dropped cards,
// decoded thumbnails) past 1.5 GB before anything is given back.
namespace vorlane::framework {

struct WebMemoryPressure {
  std::uint32_t limit_mb = 0;
  // Fractions of the limit: past the first WebKit drops its caches and
  // collects garbage, past the second it also throws away compiled script
  // and hands freed memory back to the system. Never killed for memory.
  double conservative = 0;
  double strict = 0;
  double kill = 0;
  double poll_seconds = 0;
};

// The settings for a machine with `ram_mb` of memory.
WebMemoryPressure web_memory_pressure(std::uint64_t ram_mb);

}  // namespace vorlane::framework
