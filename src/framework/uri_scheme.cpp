/*
 * Provides response bodies backed by memory and the guard around a request's responder. The
 * guard's copies share one atomic flag: the first answer to flip it goes through, and if none has
 * by the time the last copy is destroyed, the destructor sends the fallback.
 */
#include "framework/uri_scheme.h"

#include <atomic>
#include <algorithm>
#include <cassert>
#include <cstring>

#include "base/log.h"

namespace vorlane::framework {
namespace {

constexpr log::Channel kLog{"vorlane_desktop_lib::framework::assets"};

// Shared by every copy of one responder; the last copy to go answers a request
// nobody answered, so the load never hangs.
struct Once {
  explicit Once(UriResponder f) : finish(std::move(f)) {}
  ~Once() {
    // The fallback runs on whichever thread releases the last copy.
    if (!answered.exchange(true))
      finish({.status = 500, .content_type = "text/plain", .headers = {}, .body = {}, .stream = nullptr});
  }
  UriResponder finish;
  std::atomic<bool> answered = false;
};

class MemoryBody final : public UriBodySource {
 public:
  MemoryBody(std::shared_ptr<const void> owner, std::span<const std::uint8_t> bytes)
      : owner_(std::move(owner)), bytes_(bytes) {}
  std::uint64_t size() const override { return bytes_.size(); }
  Result<std::size_t> read(std::uint64_t offset, std::span<std::uint8_t> out) const override {
    if (offset >= bytes_.size()) return 0;
    // Cut to what is left: 10 bytes read from offset 8 into a 4-byte buffer give 2.
    const auto count = std::min<std::size_t>(out.size(), bytes_.size() - static_cast<std::size_t>(offset));
    std::memcpy(out.data(), bytes_.data() + offset, count);
    return count;
  }
  std::optional<std::span<const std::uint8_t>> memory() const override { return bytes_; }

 private:
  // Never read; it only keeps the memory behind the span alive.
  std::shared_ptr<const void> owner_;
  std::span<const std::uint8_t> bytes_;
};

}  // namespace

std::shared_ptr<const UriBodySource> memory_body(std::shared_ptr<const void> owner, std::span<const std::uint8_t> bytes) {
  return std::make_shared<MemoryBody>(std::move(owner), bytes);
}

std::shared_ptr<const UriBodySource> memory_body(std::vector<std::uint8_t> bytes) {
  auto owner = std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes));
  // Taken before the owner is moved. Moving the shared pointer leaves the vector where it is, so
  // the view stays valid.
  const std::span<const std::uint8_t> view(*owner);
  return memory_body(std::move(owner), view);
}

UriResponder answer_once(UriResponder finish) {
  auto once = std::make_shared<Once>(std::move(finish));
  return [once](UriResponse response) {
    // The exchange lets one of several racing threads through. Where asserts are enabled a second
    // answer aborts; elsewhere it is logged and dropped.
    if (once->answered.exchange(true)) {
      assert(!"a scheme request was answered twice");
      kLog.warn("dropped a second answer to one scheme request");
      return;
    }
    once->finish(std::move(response));
  };
}

}  // namespace vorlane::framework
