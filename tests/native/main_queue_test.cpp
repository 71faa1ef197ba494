#include "framework/main_queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vorlane::framework {
namespace {

// A stand-in main loop: wake() only marks work, and the loop's own thread
// drains, as the shell's idle source does.
class FakeLoop {
 public:
  FakeLoop() : queue([this] { wake(); }) {}

  void wake() {
    std::lock_guard lock(mutex_);
    ++wakes;
    woken_ = true;
    cv_.notify_one();
  }

  // Drains each time it is woken until `done` says so.
  template <typename Done>
  void run_until(Done done) {
    for (;;) {
      {
        std::unique_lock lock(mutex_);
        if (!cv_.wait_for(lock, std::chrono::seconds(20), [&] { return woken_; })) return;
        woken_ = false;
      }
      queue.drain();
      if (done()) return;
    }
  }

  MainLoopQueue queue;
  int wakes = 0;

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  bool woken_ = false;
};

// Replies and events posted from several workers and from the main thread
// itself come out in the order they were produced.
TEST(MainLoopQueue, RunsTasksInTheOrderTheyWerePosted) {
  FakeLoop loop;
  std::mutex produce;  // taking a number and posting are one step, so the numbers are the produced order
  int next = 0;
  int from_workers = 0;
  std::vector<int> ran;  // touched on the loop's thread only
  constexpr int kWorkers = 6, kEach = 400;
  auto post_numbered = [&](auto&& self, bool by_worker, bool follow_up) -> void {
    std::lock_guard lock(produce);
    const int number = next++;
    if (by_worker) ++from_workers;
    loop.queue.post([&, number, follow_up, self] {
      ran.push_back(number);
      // An answer produced on the main thread waits behind what is queued.
      if (follow_up) self(self, false, false);
    });
  };
  std::vector<std::thread> workers;
  for (int w = 0; w < kWorkers; ++w)
    workers.emplace_back([&, w] {
      for (int i = 0; i < kEach; ++i) post_numbered(post_numbered, true, (i + w) % 7 == 0);
    });
  std::thread main_thread([&] {
    loop.run_until([&] {
      std::lock_guard lock(produce);
      return from_workers == kWorkers * kEach && static_cast<int>(ran.size()) == next;
    });
  });
  for (auto& t : workers) t.join();
  main_thread.join();
  ASSERT_EQ(static_cast<int>(ran.size()), next);
  for (int i = 0; i < next; ++i) ASSERT_EQ(ran[i], i) << "position " << i;
  EXPECT_LT(loop.wakes, next);  // woken once per idle stretch, not per task
}

TEST(MainLoopQueue, APostNeverRunsInsideTheCall) {
  int wakes = 0;
  MainLoopQueue queue([&] { ++wakes; });
  std::vector<std::string> ran;
  queue.post([&] {
    ran.push_back("first");
    queue.post([&] { ran.push_back("third"); });
    ran.push_back("second");  // the post above has not run yet
  });
  EXPECT_TRUE(ran.empty());
  EXPECT_EQ(wakes, 1);
  queue.post([&] { ran.push_back("queued"); });
  EXPECT_EQ(wakes, 1);  // one wake is pending already
  queue.drain();
  EXPECT_EQ(ran, (std::vector<std::string>{"first", "second", "queued", "third"}));
}

// A task that spins a nested loop (a modal dialog) does not hold the rest
// back; they still run in order, once each.
TEST(MainLoopQueue, ANestedLoopGoesOnFromTheNextTask) {
  int wakes = 0;
  MainLoopQueue queue([&] { ++wakes; });
  std::vector<int> ran;
  queue.post([&] {
    ran.push_back(1);
    queue.post([&] { ran.push_back(3); });
    EXPECT_EQ(wakes, 2);  // woken again while the first drain runs
    queue.drain();        // what the nested loop's idle source does
    ran.push_back(4);
  });
  queue.post([&] { ran.push_back(2); });
  queue.drain();
  EXPECT_EQ(ran, (std::vector<int>{1, 2, 3, 4}));
}

TEST(MainLoopQueue, AThrowingTaskDoesNotStopTheOthers) {
  MainLoopQueue queue([] {});
  std::vector<int> ran;
  queue.post([] { throw std::runtime_error("broken"); });
  queue.post([&] { ran.push_back(1); });
  queue.drain();
  EXPECT_EQ(ran, std::vector<int>{1});
}

}  // namespace
}  // namespace vorlane::framework
