/*
 * Caches image bytes within a byte budget. The map holds the entries, the deque orders the same
 * keys by use, and the total tracks their sizes; all three must change together, because eviction
 * uses the deque's front key without checking for a map miss.
 */
#include "state/preview_jpeg_cache.h"

#include <algorithm>

namespace vorlane {

SharedBytes SharedBytes::from(std::vector<std::uint8_t> bytes) {
  auto owner = std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes));
  const std::size_t size = owner->size();
  // Moving the owner leaves the vector's buffer in place, so this pointer stays valid.
  const std::uint8_t* data = owner->data();
  return {std::shared_ptr<const std::uint8_t[]>(std::move(owner), data), size};
}

std::optional<SharedBytes> PreviewJpegCache::find(const std::string& key) {
  const auto it = entries_.find(key);
  if (it == entries_.end()) return std::nullopt;
  erase_from_order(key);
  order_.push_back(key);
  return it->second;
}

bool PreviewJpegCache::store(const std::string& key, SharedBytes jpeg) {
  if (jpeg.size() > budget_bytes_) return false;
  if (const auto it = entries_.find(key); it != entries_.end()) {
    total_bytes_ -= it->second.size();
    entries_.erase(it);
    erase_from_order(key);
  }
  total_bytes_ += jpeg.size();
  entries_.insert_or_assign(key, std::move(jpeg));
  order_.push_back(key);
  // With a budget of 10 and entries of 6 and 3, storing 4 makes 13; dropping the 6 leaves 7.
  while (total_bytes_ > budget_bytes_ && !order_.empty()) {
    const auto oldest = entries_.find(order_.front());
    total_bytes_ -= oldest->second.size();
    entries_.erase(oldest);
    order_.pop_front();
  }
  return true;
}

void PreviewJpegCache::erase_from_order(const std::string& key) {
  if (const auto it = std::ranges::find(order_, key); it != order_.end()) order_.erase(it);
}

}  // namespace vorlane
