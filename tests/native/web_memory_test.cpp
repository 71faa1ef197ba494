#include "framework/web_memory.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace vorlane::framework {
namespace {

// WebKit ignores a setting it finds out of range and keeps its default, so every machine must get values it takes:
// thresholds in (0, 1) rising from conservative to strict, never a kill, a limit no more than half the memory.
TEST(WebMemoryPressure, EveryMachineGetsValuesWebKitAccepts) {
  struct Case {
    std::uint64_t ram_mb;
    std::uint32_t limit_mb;
  };
  const Case cases[] = {{0, 1024}, {256, 256}, {1024, 512}, {2048, 1024}, {4096, 1024}, {65536, 1024}};
  for (const auto& [ram_mb, limit_mb] : cases) {
    SCOPED_TRACE(ram_mb);
    const WebMemoryPressure values = web_memory_pressure(ram_mb);
    EXPECT_EQ(values.limit_mb, limit_mb);
    EXPECT_GT(values.conservative, 0.0);
    EXPECT_LT(values.conservative, values.strict);
    EXPECT_LT(values.strict, 1.0);
    EXPECT_EQ(values.kill, 0.0);
    EXPECT_GT(values.poll_seconds, 0.0);
  }
}

}  // namespace
}  // namespace vorlane::framework
