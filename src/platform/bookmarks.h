#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// Security-scoped bookmarks: bytes that let a sandboxed app reach a file the
// user granted it again in a later run. A Linux desktop app has no sandbox
// grant to keep, so the system provider creates nothing and resolves nothing,
// and callers go on with the stored path; tests hand in a provider of their own.
namespace vorlane::platform {

using BookmarkData = std::vector<std::uint8_t>;

// A bookmark resolved to the file it leads to now. The file's access has been
// started; calling `stop_access` ends it.
struct ResolvedBookmark {
  std::string path;
  std::function<void()> stop_access;
};

class BookmarkProvider {
 public:
  virtual ~BookmarkProvider() = default;
  // The bookmark of `file`, or nothing when the system gives none.
  virtual std::optional<BookmarkData> create(const std::filesystem::path& file) const = 0;
  // The file `bookmark` leads to, with its access started, or nothing when it
  // does not resolve, its access cannot be started or it names no path.
  virtual std::optional<ResolvedBookmark> resolve(const BookmarkData& bookmark) const = 0;
};

// The provider of this platform.
const BookmarkProvider& system_bookmark_provider();

}  // namespace vorlane::platform
