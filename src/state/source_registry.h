#pragma once

#include <cstddef>
#include <cstdint>
#include <list>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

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

// The registered sources by id, bounded. Iteration runs from the oldest
// registration to the newest, so the entry a full registry gives up is always
// the one registered longest ago.
class SourceRegistry {
 public:
  static constexpr std::size_t kMaxEntries = 1024;

  using const_iterator = std::list<RegisteredSourceRecord>::const_iterator;

  // Stores a copy under `record.source_id`. A known id is replaced in place and
  // keeps its age; a new id in a full registry first pushes out the oldest.
  void insert(RegisteredSourceRecord record);

  const RegisteredSourceRecord* find(std::string_view source_id) const;
  const RegisteredSourceRecord* find_by_path(std::string_view file_path) const;
  bool remove(std::string_view source_id);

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
};

}  // namespace vorlane
