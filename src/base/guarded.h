#pragma once

#include <atomic>
#include <exception>
#include <functional>
#include <mutex>
#include <string>
#include <type_traits>
#include <utility>

#include "base/log.h"
#include "base/result.h"

// A value behind its own mutex. When code holding it throws, the value may be
// half-updated, so the guard marks itself broken for the rest of the run and
// every later user gets the owner's "unavailable" text instead of the value.
namespace vorlane {

namespace guarded_detail {
template <typename R>
struct Lifted {
  using type = Result<R>;
};
template <typename R>
struct Lifted<std::expected<R, std::string>> {
  using type = std::expected<R, std::string>;
};
}  // namespace guarded_detail

template <typename T>
class Guarded {
 public:
  // Holds the mutex; marks the guard broken if it is destroyed by a throw that
  // began while it was held.
  class Lock {
   public:
    Lock(Lock&& other) noexcept
        : owner_(std::exchange(other.owner_, nullptr)),
          lock_(std::move(other.lock_)),
          exceptions_at_entry_(other.exceptions_at_entry_) {}
    Lock& operator=(Lock&&) = delete;
    Lock(const Lock&) = delete;
    ~Lock() {
      if (owner_ && std::uncaught_exceptions() > exceptions_at_entry_) owner_->broken_ = true;
    }
    T& operator*() const { return owner_->value_; }
    T* operator->() const { return &owner_->value_; }

   private:
    friend class Guarded;
    explicit Lock(Guarded& owner, std::unique_lock<std::mutex> lock)
        : owner_(&owner), lock_(std::move(lock)), exceptions_at_entry_(std::uncaught_exceptions()) {}
    Guarded* owner_;
    std::unique_lock<std::mutex> lock_;
    int exceptions_at_entry_;
  };

  explicit Guarded(std::string unavailable_text, T initial = T{})
      : unavailable_text_(std::move(unavailable_text)), value_(std::move(initial)) {}
  Guarded(const Guarded&) = delete;
  Guarded& operator=(const Guarded&) = delete;

  Result<Lock> lock() {
    std::unique_lock held(mutex_);
    if (broken_) return fail(unavailable_text_);
    return Lock(*this, std::move(held));
  }

  // Runs `fn(value)` under the lock. A throw from `fn` breaks the guard and
  // comes back as the unavailable text. If `fn` returns a Result it is passed
  // through as is, otherwise its value is wrapped.
  template <typename Fn>
  auto with(Fn&& fn) -> typename guarded_detail::Lifted<std::invoke_result_t<Fn, T&>>::type {
    auto held = lock();
    if (!held) return fail(held.error());
    try {
      if constexpr (std::is_void_v<std::invoke_result_t<Fn, T&>>) {
        std::invoke(std::forward<Fn>(fn), **held);
        return {};
      } else {
        return std::invoke(std::forward<Fn>(fn), **held);
      }
    } catch (const std::exception& e) {
      break_after_failure(e.what());
    } catch (...) {
      break_after_failure("unknown exception");
    }
    return fail(unavailable_text_);
  }

  bool is_broken() const { return broken_; }
  const std::string& unavailable_text() const { return unavailable_text_; }

 private:
  void break_after_failure(std::string_view what) {
    broken_ = true;
    log::core.error("A lock holder failed (" + std::string(what) + "); from now on: " + unavailable_text_);
  }

  std::mutex mutex_;
  std::atomic<bool> broken_ = false;
  const std::string unavailable_text_;
  T value_;
};

}  // namespace vorlane
