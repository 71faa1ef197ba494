#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "base/guarded.h"
#include "state/preview_jpeg_cache.h"
#include "state/source_registry.h"
#include "state/update_status.h"

namespace vorlane {

namespace db {
class Pool;
}

// A file whose security-scoped access is open until the handle goes away. Linux
// grants no such access, so nothing creates one yet; the part exists so the
// workspace commands keep one shape across platforms.
class SecurityScopedUrl {
 public:
  SecurityScopedUrl(std::filesystem::path path, std::function<void()> stop_access)
      : path_(std::move(path)), stop_access_(std::move(stop_access)) {}
  SecurityScopedUrl(SecurityScopedUrl&& other) noexcept
      : path_(std::move(other.path_)), stop_access_(std::exchange(other.stop_access_, nullptr)) {}
  SecurityScopedUrl& operator=(SecurityScopedUrl&& other) noexcept {
    if (this == &other) return *this;
    stop();
    path_ = std::move(other.path_);
    stop_access_ = std::exchange(other.stop_access_, nullptr);
    return *this;
  }
  ~SecurityScopedUrl() { stop(); }

  const std::filesystem::path& path() const { return path_; }

 private:
  void stop() {
    if (auto stop_access = std::exchange(stop_access_, nullptr)) stop_access();
  }

  std::filesystem::path path_;
  std::function<void()> stop_access_;
};

using CancelFlag = std::shared_ptr<std::atomic<bool>>;

// A file the interface writes in pieces over several commands (commands/export_artifacts.cpp).
struct ArtifactStream;

// The identity a file claimed for the interface had when it was written.
struct WrittenFile {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
};

// The native core's one shared mutable state, created once by setup_app and
// alive until the process ends. Each part but the pool has its own lock; a part
// whose lock holder failed stays unavailable with the text given here.
struct AppState {
  explicit AppState(std::shared_ptr<db::Pool> pool) : db_pool(std::move(pool)) {}
  AppState(const AppState&) = delete;
  AppState& operator=(const AppState&) = delete;

  Guarded<std::set<std::filesystem::path>> output_directories{"Output directory registry is unavailable."};
  Guarded<SourceRegistry> source_registry{"Source registry is unavailable."};
  Guarded<std::map<std::string, std::vector<std::uint8_t>>> security_bookmarks{"Bookmark registry is unavailable."};
  Guarded<std::map<std::string, SecurityScopedUrl>> security_scoped_urls{"Security-scoped access is unavailable."};
  Guarded<PreviewJpegCache> preview_jpeg_cache{"Preview cache is unavailable."};
  const std::shared_ptr<db::Pool> db_pool;  // shared by every thread; the pool locks itself
  Guarded<std::vector<std::string>> pending_open_paths{"State unavailable"};
  Guarded<std::map<std::string, CancelFlag>> export_jobs{"State unavailable"};
  Guarded<std::optional<AvailableUpdate>> available_update{"State unavailable"};
  Guarded<std::optional<PendingUpdate>> pending_update{"State unavailable"};
  Guarded<UpdateStatus> update_status{"State unavailable"};
  // Files write_export_artifact claimed in this run, by canonical path: the
  // only ones delete_export_artifacts may remove.
  Guarded<std::map<std::filesystem::path, WrittenFile>> written_artifacts{"Written file registry is unavailable."};
  // Files begun with begin_export_artifact and not yet finished or discarded, by stream id.
  Guarded<std::map<std::string, std::shared_ptr<ArtifactStream>>> artifact_streams{"Written file registry is unavailable."};
};

}  // namespace vorlane
