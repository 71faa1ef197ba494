#pragma once

#include <chrono>
#include <vector>

// What the shell does each time the web process ends on its own: load the
// interface again after a pause that grows with each recent end, or, once it
// has ended too often in a short time, stop and leave the retry to the user
// rather than loop.
namespace vorlane::framework {

class WebProcessEnds {
 public:
  using Clock = std::chrono::steady_clock;

  // Ends counted together, and how many of them stop the reloads.
  static constexpr auto kWindow = std::chrono::minutes(1);
  static constexpr int kEndsThatStop = 3;

  struct Decision {
    bool reload = false;
    std::chrono::milliseconds delay{0};  // before the reload
  };

  // Records an end at `now` and says what to do about it.
  Decision record(Clock::time_point now);

 private:
  std::vector<Clock::time_point> ends_;
};

}  // namespace vorlane::framework
