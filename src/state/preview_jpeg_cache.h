#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

namespace vorlane {

// Immutable bytes shared by reference count: a rendition the cache drops stays
// valid for a request that is still sending it.
class SharedBytes {
 public:
  SharedBytes() = default;
  SharedBytes(std::shared_ptr<const std::uint8_t[]> data, std::size_t size) : data_(std::move(data)), size_(size) {}
  static SharedBytes from(std::vector<std::uint8_t> bytes);

  const std::uint8_t* data() const { return data_.get(); }
  std::size_t size() const { return size_; }
  std::span<const std::uint8_t> span() const { return {data_.get(), size_}; }
  bool shares_with(const SharedBytes& other) const { return data_ == other.data_; }
  // The reference that keeps the bytes alive, for handing them on without a copy.
  const std::shared_ptr<const std::uint8_t[]>& owner() const { return data_; }

 private:
  std::shared_ptr<const std::uint8_t[]> data_;
  std::size_t size_ = 0;
};

// JPEG renditions of image sources by source id, least recently used first out.
class PreviewJpegCache {
 public:
  static constexpr std::uint64_t kBudgetBytes = 268'435'456;

  explicit PreviewJpegCache(std::uint64_t budget_bytes = kBudgetBytes) : budget_bytes_(budget_bytes) {}

  // A hit becomes the most recently used entry.
  std::optional<SharedBytes> find(const std::string& key);

  // Replaces the key's entry, then evicts from the least recently used end
  // until the total fits. A rendition over the budget is not stored and evicts
  // nothing; returns whether it was stored.
  bool store(const std::string& key, SharedBytes jpeg);

  bool contains(const std::string& key) const { return entries_.contains(key); }
  const std::deque<std::string>& order() const { return order_; }
  std::uint64_t budget_bytes() const { return budget_bytes_; }
  std::uint64_t total_bytes() const { return total_bytes_; }

 private:
  void erase_from_order(const std::string& key);

  std::deque<std::string> order_;  // least recently used at the front
  std::unordered_map<std::string, SharedBytes> entries_;
  std::uint64_t budget_bytes_;
  std::uint64_t total_bytes_ = 0;
};

}  // namespace vorlane
