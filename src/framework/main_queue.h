#pragma once

#include <deque>
#include <functional>
#include <mutex>

// One queue of work for the main loop, kept free of GTK. Command replies and
// events both pass through it, so the page gets them in the order they were
// produced, whichever thread produced them, the main thread included.
namespace vorlane::framework {

class MainLoopQueue {
 public:
  using Task = std::function<void()>;

  // `wake` asks the loop to call drain() soon. It is called from any thread and
  // must never run drain() itself: a post made on the main thread would then
  // overtake the tasks queued before it.
  explicit MainLoopQueue(std::function<void()> wake) : wake_(std::move(wake)) {}
  MainLoopQueue(const MainLoopQueue&) = delete;
  MainLoopQueue& operator=(const MainLoopQueue&) = delete;

  // Any thread.
  void post(Task task);

  // Runs the queued tasks in order until none is left, the ones posted while it
  // runs included. Main thread only. A task that runs a nested loop (a modal
  // dialog) does not hold up the rest: the loop is woken again, and the nested
  // drain goes on from the next task.
  void drain();

 private:
  std::function<void()> wake_;
  std::mutex mutex_;
  std::deque<Task> tasks_;
  bool wake_pending_ = false;
};

}  // namespace vorlane::framework
