/*
 * Keeps source records in insertion order beside an index from id to position. Lookups by id use
 * the index, while lookups by path scan the records; insertion, eviction and removal keep both in
 * step.
 */
#include "state/source_registry.h"

#include <algorithm>
#include <iterator>
#include <utility>

namespace vorlane {

void SourceRegistry::insert(RegisteredSourceRecord record, Eviction eviction) {
  const bool exempt = eviction == Eviction::exempt;
  if (const auto it = index_.find(record.source_id); it != index_.end()) {
    // Exemption is only ever added here: a later non-exempt insert does not withdraw it. The
    // replaced record also keeps its place in the eviction order.
    if (exempt) exempt_ids_.insert(record.source_id);
    *it->second = std::move(record);
    return;
  }
  // Insert before evicting, so a failed insertion leaves the registry as it was.
  records_.push_back(std::move(record));
  const std::string& id = records_.back().source_id;
  try {
    index_.emplace(id, std::prev(records_.end()));
    if (exempt) exempt_ids_.insert(id);
  } catch (...) {
    // The index entry goes first because id refers to text inside the record popped next.
    index_.erase(id);
    records_.pop_back();
    throw;
  }
  if (records_.size() <= kMaxEntries) return;
  // The newest entry is the one just inserted; it is never the one given up.
  const auto newest = std::prev(records_.end());
  const auto oldest = std::find_if(records_.begin(), newest, [&](const RegisteredSourceRecord& r) {
    return !exempt_ids_.contains(r.source_id);
  });
  // When every older record is exempt, nothing is evicted and the registry grows past its limit.
  if (oldest == newest) return;
  index_.erase(oldest->source_id);
  records_.erase(oldest);
}

// The pointer refers to the stored record, which a later insert may overwrite or evict.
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
  // Copied out because erasing the index entry invalidates it.
  const auto record = it->second;
  exempt_ids_.erase(it->first);
  index_.erase(it);
  records_.erase(record);
  return true;
}

}  // namespace vorlane
