#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "framework/uri_scheme.h"

namespace vorlane::framework {

// Raw byte replies waiting for the page to fetch them, each once, by token.
// A reply the page never fetches must not stay for the rest of the run: each
// expires after a while, the total held is capped (the oldest go first), and
// the owner drops them all when the page that asked for them goes away. A
// reply is a body: bytes in memory (counted against the cap) or a file read as
// it is sent (not counted: it holds no memory).
class ByteReplies {
 public:
  using Clock = std::chrono::steady_clock;
  using Bytes = std::vector<std::uint8_t>;
  using Body = std::shared_ptr<const UriBodySource>;

  // Long enough for the last part of a 500 MB answer, which the page reads
  // only after the parts before it.
  static constexpr Clock::duration kLifetime = std::chrono::seconds(300);
  static constexpr std::size_t kMaxHeldBytes = std::size_t{1} << 30;

  explicit ByteReplies(std::size_t max_held_bytes = kMaxHeldBytes, Clock::duration lifetime = kLifetime)
      : max_held_bytes_(max_held_bytes), lifetime_(lifetime) {}

  // Holds `body` and answers its token; a reply in memory larger than the
  // whole cap is refused.
  Result<std::string> add(Body body, Clock::time_point now = Clock::now());
  // The reply for `token`, once; nothing when unknown, taken or expired.
  std::optional<Body> take(std::string_view token, Clock::time_point now = Clock::now());
  // Drops the expired replies.
  void sweep(Clock::time_point now = Clock::now());
  void clear();

  std::size_t held_bytes() const;
  std::size_t count() const;

 private:
  struct Held {
    Body body;
    std::size_t held;
    Clock::time_point expires;
    std::uint64_t order;
  };
  void sweep_locked(Clock::time_point now);
  void erase_locked(std::map<std::string, Held, std::less<>>::iterator it);

  const std::size_t max_held_bytes_;
  const Clock::duration lifetime_;
  mutable std::mutex mutex_;
  std::map<std::string, Held, std::less<>> held_;
  std::size_t held_bytes_ = 0;
  std::uint64_t next_order_ = 0;
};

// `length` bytes of `body` from `offset`, read from it as they are asked for:
// a long reply goes as several, fetched at once.
std::shared_ptr<const UriBodySource> slice_body(std::shared_ptr<const UriBodySource> body, std::uint64_t offset,
                                                std::uint64_t length);

}  // namespace vorlane::framework
