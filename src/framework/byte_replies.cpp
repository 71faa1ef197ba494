/*
 * Keeps reply bodies under random tokens until they are taken, expire or are pushed out by newer
 * ones. Adding and taking both sweep expired entries first, so no timer is needed for correct
 * answers. The map and its running byte total change together under one mutex, and the helpers
 * ending in _locked expect the caller to hold it already. Slices are bodies themselves: they share
 * ownership of the whole body and translate offsets into it.
 */
#include "framework/byte_replies.h"

#include <algorithm>

#include "base/random.h"

namespace vorlane::framework {
namespace {

// The range must lie within the body, since nothing here checks it and `subspan` requires it.
class SliceBody final : public UriBodySource {
 public:
  SliceBody(std::shared_ptr<const UriBodySource> body, std::uint64_t offset, std::uint64_t length)
      : body_(std::move(body)), offset_(offset), length_(length) {}
  std::uint64_t size() const override { return length_; }
  Result<std::size_t> read(std::uint64_t offset, std::span<std::uint8_t> out) const override {
    if (offset >= length_) return 0;
    // Clamps the read to the slice: with offset_ 100 and length_ 50, reading 64 bytes at 40 asks
    // the body for 10 bytes at 140. The check above keeps the subtraction from wrapping.
    const auto count = static_cast<std::size_t>(std::min<std::uint64_t>(out.size(), length_ - offset));
    return body_->read(offset_ + offset, out.first(count));
  }
  std::optional<std::span<const std::uint8_t>> memory() const override {
    const auto whole = body_->memory();
    if (!whole) return std::nullopt;
    return whole->subspan(static_cast<std::size_t>(offset_), static_cast<std::size_t>(length_));
  }

 private:
  std::shared_ptr<const UriBodySource> body_;
  std::uint64_t offset_;
  std::uint64_t length_;
};

}  // namespace

std::shared_ptr<const UriBodySource> slice_body(std::shared_ptr<const UriBodySource> body, std::uint64_t offset,
                                                std::uint64_t length) {
  return std::make_shared<SliceBody>(std::move(body), offset, length);
}

Result<std::string> ByteReplies::add(Body body, Clock::time_point now) {
  const std::size_t held = body->memory() ? body->memory()->size() : 0;
  if (held > max_held_bytes_) return fail("The reply is too large.");
  std::lock_guard lock(mutex_);
  sweep_locked(now);
  // With a cap of 100, entries of 60 and 30 and a new reply of 20, the 60 goes and 50 are held. A
  // body that holds no memory skips the loop and evicts nothing.
  while (held > 0 && !held_.empty() && held_bytes_ + held > max_held_bytes_) {
    erase_locked(std::ranges::min_element(held_, {}, [](const auto& entry) { return entry.second.order; }));
  }
  std::string token = random::secure_hex(16);
  held_bytes_ += held;
  held_.emplace(token, Held{.body = std::move(body), .held = held, .expires = now + lifetime_, .order = next_order_++});
  return token;
}

std::optional<ByteReplies::Body> ByteReplies::take(std::string_view token, Clock::time_point now) {
  std::lock_guard lock(mutex_);
  sweep_locked(now);
  const auto it = held_.find(token);
  if (it == held_.end()) return std::nullopt;
  // The body is moved out first because erasing destroys the entry.
  Body body = std::move(it->second.body);
  erase_locked(it);
  return body;
}

void ByteReplies::sweep(Clock::time_point now) {
  std::lock_guard lock(mutex_);
  sweep_locked(now);
}

void ByteReplies::clear() {
  std::lock_guard lock(mutex_);
  held_.clear();
  held_bytes_ = 0;
}

std::size_t ByteReplies::held_bytes() const {
  std::lock_guard lock(mutex_);
  return held_bytes_;
}

std::size_t ByteReplies::count() const {
  std::lock_guard lock(mutex_);
  return held_.size();
}

void ByteReplies::sweep_locked(Clock::time_point now) {
  for (auto it = held_.begin(); it != held_.end();) {
    // The successor is fetched before the erase, which invalidates only the erased iterator in a
    // std::map.
    const auto next = std::next(it);
    if (it->second.expires <= now) erase_locked(it);
    it = next;
  }
}

void ByteReplies::erase_locked(std::map<std::string, Held, std::less<>>::iterator it) {
  // Subtracts the size recorded when the entry was added, so the total does not depend on asking
  // the body again.
  held_bytes_ -= it->second.held;
  held_.erase(it);
}

}  // namespace vorlane::framework
