/*
 * Counts the web process's recent ends and turns the count into a reload delay or a stop.
 */
#include "framework/web_process_ends.h"

#include <algorithm>

namespace vorlane::framework {

namespace {
constexpr std::chrono::milliseconds kFirstPause{1000};
constexpr int kPauseGrowth = 4;
}  // namespace

WebProcessEnds::Decision WebProcessEnds::record(Clock::time_point now) {
  std::erase_if(ends_, [&](Clock::time_point end) { return now - end >= kWindow; });
  ends_.push_back(now);
  const int recent = static_cast<int>(ends_.size());
  if (recent >= kEndsThatStop) return {.reload = false};
  auto pause = kFirstPause;
  // The first end waits 1 s, a second within the window 4 s; the third stops above.
  for (int i = 1; i < recent; ++i) pause *= kPauseGrowth;
  return {.reload = true, .delay = pause};
}

}  // namespace vorlane::framework
