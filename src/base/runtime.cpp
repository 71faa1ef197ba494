/*
 * Runs tasks on detached threads from two pools: a fixed one for ordinary tasks and a growing one
 * for tasks that block. Both use the same Pool, whose queue and thread counts are shared under one
 * mutex; push() either starts a thread or wakes a waiting one, and work() takes tasks in queue
 * order. Tasks for the main thread go through an installable poster and fall back to the fixed
 * pool without one.
 */
#include "base/runtime.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <string>
#include <thread>

#include "base/log.h"

namespace vorlane::runtime {
namespace {

constexpr log::Channel kLog{"vorlane_desktop_lib::runtime"};

void run_guarded(const Task& task) {
  // A task that throws must not take its pool thread (or the process) with it.
  try {
    task();
  } catch (const std::exception& e) {
    kLog.error(std::string("task failed: ") + e.what());
  } catch (...) {
    kLog.error("task failed with an unknown exception");
  }
}

class Pool {
 public:
  Pool(std::size_t fixed, std::size_t max, std::chrono::seconds idle) : fixed_(fixed), max_(max), idle_(idle) {}

  void push(Task task) {
    std::unique_lock lock(mutex_);
    queue_.push_back(std::move(task));
    // Every queued task needs a thread of its own that is not already promised
    // to an earlier one.
    if (queue_.size() > idle_threads_ && threads_ < std::max(max_, fixed_)) {
      // Counted before the thread starts, under the lock, so that pushes close together cannot
      // exceed the cap.
      ++threads_;
      const bool permanent = threads_ <= fixed_;
      std::thread([this, permanent] { work(permanent); }).detach();
    } else {
      cv_.notify_one();
    }
  }

 private:
  void work(bool permanent) {
    std::unique_lock lock(mutex_);
    for (;;) {
      ++idle_threads_;
      // A new thread finds its task queued and passes straight through. A timed wait answers false
      // only if the queue is still empty when time runs out, so no task is left behind by a thread
      // that ends.
      const bool woke = permanent ? (cv_.wait(lock, [this] { return !queue_.empty(); }), true)
                                  : cv_.wait_for(lock, idle_, [this] { return !queue_.empty(); });
      --idle_threads_;
      if (!woke) {
        --threads_;
        return;
      }
      Task task = std::move(queue_.front());
      queue_.pop_front();
      // Released while the task runs, so other threads can take work and the task itself can spawn
      // more.
      lock.unlock();
      run_guarded(task);
      lock.lock();
    }
  }

  const std::size_t fixed_;
  const std::size_t max_;
  const std::chrono::seconds idle_;
  std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<Task> queue_;
  std::size_t threads_ = 0;
  std::size_t idle_threads_ = 0;
};

Pool& workers() {
  // With a max of 0 the cap is the fixed count, so these threads are all permanent and the idle
  // time is not used.
  static Pool* pool = new Pool(std::max(2u, std::thread::hardware_concurrency()), 0, std::chrono::seconds(0));
  return *pool;  // never destroyed: detached threads may still use it at exit
}

Pool& blocking() {
  // No permanent threads: up to 512 at once, each ending after 10 idle seconds; a 513th blocked
  // task would wait in the queue.
  static Pool* pool = new Pool(0, 512, std::chrono::seconds(10));
  return *pool;
}

std::mutex poster_mutex;
std::function<void(Task)> main_poster;

}  // namespace

void spawn(Task task) { workers().push(std::move(task)); }

void spawn_blocking(Task task) { blocking().push(std::move(task)); }

void post_to_main(Task task) {
  std::function<void(Task)> poster;
  {
    std::lock_guard lock(poster_mutex);
    // Copied so that the poster is called without the mutex, which it may need itself if it posts
    // or replaces the poster.
    poster = main_poster;
  }
  if (poster) {
    poster(std::move(task));
    return;
  }
  spawn(std::move(task));
}

void set_main_thread_poster(std::function<void(Task)> poster) {
  std::lock_guard lock(poster_mutex);
  main_poster = std::move(poster);
}

}  // namespace vorlane::runtime
