#include "framework/main_queue.h"

#include <exception>
#include <string>

#include "base/log.h"

namespace vorlane::framework {

void MainLoopQueue::post(Task task) {
  {
    std::lock_guard lock(mutex_);
    tasks_.push_back(std::move(task));
    if (wake_pending_) return;
    wake_pending_ = true;
  }
  wake_();
}

void MainLoopQueue::drain() {
  {
    // From here on a new post wakes the loop again, in case a task below runs a
    // nested loop; a wake that finds the queue empty costs nothing.
    std::lock_guard lock(mutex_);
    wake_pending_ = false;
  }
  for (;;) {
    Task task;
    {
      std::lock_guard lock(mutex_);
      if (tasks_.empty()) return;
      task = std::move(tasks_.front());
      tasks_.pop_front();
    }
    // Nothing may leave a GLib callback by a throw.
    try {
      task();
    } catch (const std::exception& e) {
      log::core.error(std::string("a main-loop task failed: ") + e.what());
    }
  }
}

}  // namespace vorlane::framework
