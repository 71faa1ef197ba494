#pragma once

#include <cstddef>
#include <cstdint>
#include <list>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace vorlane {

// One file the user brought in during this run.
struct RegisteredSourceRecord {
  std::string source_id;
  std::string file_name;
  std::string file_path;  // canonical
  std::string file_kind;  // "pdf" or "image"
  std::string mime_type;
  std::string modified_at;  // RFC 3339
  std::uint64_t size_bytes = 0;
  std::optional<std::string> image_format;

  bool operator==(const RegisteredSourceRecord&) const = default;
};

// Whether a full registry may give an entry up. A filled copy is exempt: its
// temporary file is removed only through its entry, so evicting it would
// orphan the file.
enum class Eviction {
  allowed,
  exempt,
};

// The registered sources by id, bounded. Iteration runs from the oldest
// registration to the newest, so the entry a full registry gives up is always
// the oldest one that is not exempt.
class SourceRegistry {
 public:
  static constexpr std::size_t kMaxEntries = 1024;

  using const_iterator = std::list<RegisteredSourceRecord>::const_iterator;

  // Stores a copy under `record.source_id`. A known id is replaced in place and
  // keeps its age (and stays exempt once it was); a new id in a full registry
  // first pushes out the oldest entry that is not exempt. When every entry is
  // exempt nothing is pushed out and the registry grows past kMaxEntries.
  void insert(RegisteredSourceRecord record, Eviction eviction = Eviction::allowed);

  const RegisteredSourceRecord* find(std::string_view source_id) const;
  const RegisteredSourceRecord* find_by_path(std::string_view file_path) const;
  bool remove(std::string_view source_id);
  bool is_exempt(std::string_view source_id) const { return exempt_ids_.contains(source_id); }

  std::size_t size() const { return records_.size(); }
  bool empty() const { return records_.empty(); }
  const_iterator begin() const { return records_.begin(); }
  const_iterator end() const { return records_.end(); }

 private:
  struct TextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };

  std::list<RegisteredSourceRecord> records_;
  std::unordered_map<std::string, std::list<RegisteredSourceRecord>::iterator, TextHash, std::equal_to<>> index_;
  std::unordered_set<std::string, TextHash, std::equal_to<>> exempt_ids_;
};

}  // namespace vorlane
