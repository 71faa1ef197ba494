/*
 * Supplies a bookmark provider that answers nothing to both requests, which callers must treat as
 * a normal result.
 */
#include "platform/bookmarks.h"

namespace vorlane::platform {
namespace {

class NoBookmarks final : public BookmarkProvider {
 public:
  std::optional<BookmarkData> create(const std::filesystem::path&) const override { return std::nullopt; }
  std::optional<ResolvedBookmark> resolve(const BookmarkData&) const override { return std::nullopt; }
};

}  // namespace

const BookmarkProvider& system_bookmark_provider() {
  // Holds no state, so all callers can share one instance.
  static const NoBookmarks provider;
  return provider;
}

}  // namespace vorlane::platform
