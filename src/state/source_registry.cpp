#include "state/source_registry.h"

#include <algorithm>
#include <iterator>
#include <utility>

namespace vorlane {

void SourceRegistry::insert(RegisteredSourceRecord record) {
  if (const auto it = index_.find(record.source_id); it != index_.end()) {
    *it->second = std::move(record);
    return;
  }
  // Insert before evicting, so a failed insertion leaves the registry as it was.
  records_.push_back(std::move(record));
  try {
    index_.emplace(records_.back().source_id, std::prev(records_.end()));
  } catch (...) {
    records_.pop_back();
    throw;
  }
  if (records_.size() <= kMaxEntries) return;
  index_.erase(records_.front().source_id);
  records_.pop_front();
}

const RegisteredSourceRecord* SourceRegistry::find(std::string_view source_id) const {
  const auto it = index_.find(source_id);
  return it == index_.end() ? nullptr : &*it->second;
}

const RegisteredSourceRecord* SourceRegistry::find_by_path(std::string_view file_path) const {
  const auto it = std::ranges::find(records_, file_path, &RegisteredSourceRecord::file_path);
  return it == records_.end() ? nullptr : &*it;
}

bool SourceRegistry::remove(std::string_view source_id) {
  const auto it = index_.find(source_id);
  if (it == index_.end()) return false;
  const auto record = it->second;
  index_.erase(it);
  records_.erase(record);
  return true;
}

}  // namespace vorlane
