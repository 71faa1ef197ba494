/*
 * Keeps one shared in-memory JSON object per file and writes it back lazily. A registry of weak
 * pointers hands out the stores; accessors lock the store, load the file if needed, then read or
 * change the object. Changes mark it dirty and schedule one delayed save, and the exit flush
 * writes whatever is still dirty. Methods ending in _locked expect the store's mutex to be held.
 */
#include "framework/store.h"

#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include "base/atomic_file.h"
#include "base/log.h"
#include "base/runtime.h"

namespace vorlane::framework {
namespace {

constexpr log::Channel kLog{"vorlane_desktop_lib::framework::store"};

std::mutex registry_mutex;
std::map<std::filesystem::path, std::weak_ptr<JsonStore>>& registry() {
  // Never deleted, so the map stays valid while other static objects are destroyed.
  static auto* stores = new std::map<std::filesystem::path, std::weak_ptr<JsonStore>>();
  return *stores;
}

}  // namespace

std::shared_ptr<JsonStore> JsonStore::open(const std::filesystem::path& file) {
  std::lock_guard lock(registry_mutex);
  // Keyed by the path as given: two spellings of one file would get two stores. A slot whose store
  // is gone is filled again.
  auto& slot = registry()[file];
  if (auto existing = slot.lock()) return existing;
  auto store = std::make_shared<JsonStore>(file);
  slot = store;
  return store;
}

void JsonStore::flush_all() {
  // Strong references are collected first, so the registry lock is not held during disk writes.
  std::vector<std::shared_ptr<JsonStore>> stores;
  {
    std::lock_guard lock(registry_mutex);
    for (auto& [path, weak] : registry())
      if (auto s = weak.lock()) stores.push_back(std::move(s));
  }
  for (auto& s : stores) {
    std::lock_guard lock(s->mutex_);
    if (!s->dirty_) continue;
    if (auto saved = s->save_locked(); !saved) kLog.error("could not save " + s->file_.string() + ": " + saved.error());
  }
}

void JsonStore::load_locked() {
  if (loaded_) return;
  // Set before reading, so a file that fails to load is not tried again on each access.
  loaded_ = true;
  // What a writer killed mid-save left beside the file goes first.
  remove_leftover_temporaries(file_);
  // A missing or invalid file is rewritten as the empty object at exit.
  dirty_ = true;
  std::ifstream in(file_, std::ios::binary);
  if (!in) return;
  std::stringstream text;
  text << in.rdbuf();
  Json parsed = Json::parse(text.str(), nullptr, /*allow_exceptions=*/false);
  if (!parsed.is_object()) return;
  data_ = std::move(parsed);
  dirty_ = false;
}

std::optional<Json> JsonStore::get(const std::string& key) {
  std::lock_guard lock(mutex_);
  load_locked();
  const auto it = data_.find(key);
  if (it == data_.end()) return std::nullopt;
  return *it;
}

void JsonStore::set(const std::string& key, Json value) {
  std::lock_guard lock(mutex_);
  load_locked();
  data_[key] = std::move(value);
  changed_locked();
}

bool JsonStore::erase(const std::string& key) {
  std::lock_guard lock(mutex_);
  load_locked();
  const bool removed = data_.erase(key) > 0;
  if (removed) changed_locked();
  return removed;
}

Json JsonStore::entries() {
  std::lock_guard lock(mutex_);
  load_locked();
  return data_;
}

void JsonStore::replace(Json object) {
  std::lock_guard lock(mutex_);
  // Marks the store loaded without reading, or a later access would load the old file over the new
  // object.
  loaded_ = true;
  data_ = object.is_object() ? std::move(object) : Json::object();
  changed_locked();
}

void JsonStore::update(const std::function<void(Json&)>& change) {
  std::lock_guard lock(mutex_);
  load_locked();
  // Runs with the mutex held, so the callback must not call this store's own methods.
  change(data_);
  changed_locked();
}

Status JsonStore::save() {
  std::lock_guard lock(mutex_);
  load_locked();
  return save_locked();
}

Status JsonStore::save_locked() {
  std::error_code ec;
  std::filesystem::create_directories(file_.parent_path(), ec);
  auto written = write_file_atomically(file_, to_json_text(data_, 2));
  // After a failed write the store stays dirty, and the flush at exit tries again.
  if (written) dirty_ = false;
  return written;
}

void JsonStore::changed_locked() {
  dirty_ = true;
  // Changes at 0, 40 and 90 ms share the save scheduled by the first.
  if (save_scheduled_) return;
  save_scheduled_ = true;
  runtime::spawn_blocking([weak = weak_from_this()] {
    std::this_thread::sleep_for(kSaveDelay);  // coalesces a burst of changes into one write
    auto self = weak.lock();
    if (!self) return;
    std::lock_guard lock(self->mutex_);
    // Cleared under the lock before writing, so a change made after this save schedules its own.
    self->save_scheduled_ = false;
    if (!self->dirty_) return;
    if (auto saved = self->save_locked(); !saved)
      kLog.error("could not save " + self->file_.string() + ": " + saved.error());
  });
}

}  // namespace vorlane::framework
