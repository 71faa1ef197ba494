/*
 * Feeds chosen times to the counter of web process ends and checks whether it wants a reload and
 * after what pause.
 */
#include "framework/web_process_ends.h"

#include <gtest/gtest.h>

#include <chrono>

namespace vorlane::framework {
namespace {

using namespace std::chrono_literals;
using Clock = WebProcessEnds::Clock;

struct Step {
  std::chrono::seconds at;  // since the first end
  bool reload;
  std::chrono::milliseconds delay;
};

TEST(WebProcessEnds, PausesGrowUntilTheThirdEndInAMinuteStops) {
  struct Case {
    const char* name;
    std::vector<Step> steps;
  };
  // An end exactly 60s old no longer counts, but a refused one does: at 65s the end at 5s has left
  // and the one at 6s remains, hence the second pause of 4000ms.
  const Case cases[] = {
      {"three quick ends", {{0s, true, 1000ms}, {2s, true, 4000ms}, {10s, false, 0ms}}},
      {"ends a minute apart never stop", {{0s, true, 1000ms}, {60s, true, 1000ms}, {120s, true, 1000ms}}},
      {"the oldest leaves the minute", {{0s, true, 1000ms}, {30s, true, 4000ms}, {61s, true, 4000ms}}},
      {"stopped, then asked again", {{0s, true, 1000ms}, {1s, true, 4000ms}, {5s, false, 0ms}, {6s, false, 0ms},
                                     {65s, true, 4000ms}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WebProcessEnds ends;
    const auto start = Clock::now();
    for (const auto& step : c.steps) {
      const auto decision = ends.record(start + step.at);
      EXPECT_EQ(decision.reload, step.reload) << step.at.count();
      // The delay is compared only where a reload follows.
      if (step.reload) {
        EXPECT_EQ(decision.delay, step.delay) << step.at.count();
      }
    }
  }
}

}  // namespace
}  // namespace vorlane::framework
