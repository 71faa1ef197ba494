#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "base/result.h"
#include "framework/json.h"

// The key-value store component: one JSON object per file, opened once per
// path, loaded on first use, saved shortly after a change and at exit, always
// written atomically.
namespace vorlane::framework {

class JsonStore : public std::enable_shared_from_this<JsonStore> {
 public:
  // The one store for `file`; later calls with the same path get the same store.
  static std::shared_ptr<JsonStore> open(const std::filesystem::path& file);

  // Saves every store that has unsaved changes (called at exit).
  static void flush_all();

  std::optional<Json> get(const std::string& key);
  void set(const std::string& key, Json value);
  bool erase(const std::string& key);
  // The whole object as stored (an unreadable or invalid file reads as {}).
  Json entries();
  // Replaces the whole object.
  void replace(Json object);
  // Changes the object in place as one step: readers and the delayed save see
  // all of the change or none of it.
  void update(const std::function<void(Json& object)>& change);

  // Writes now; a failure leaves the previous file untouched.
  Status save();

  const std::filesystem::path& file() const { return file_; }

  explicit JsonStore(std::filesystem::path file) : file_(std::move(file)) {}

 private:
  void load_locked();
  void changed_locked();
  Status save_locked();

  static constexpr std::chrono::milliseconds kSaveDelay{100};

  const std::filesystem::path file_;
  std::mutex mutex_;
  bool loaded_ = false;
  bool dirty_ = false;
  bool save_scheduled_ = false;
  Json data_ = Json::object();
};

}  // namespace vorlane::framework
