#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>

#include "base/result.h"
#include "framework/json.h"
#include "state/app_state.h"

// What the program keeps on disk, measured and cleared for the Storage pane.
namespace vorlane::commands {

// Opens the folder `name` below `parent_fd` for listing, never through a link;
// a descriptor, or -1 with errno set. The size walk takes it as a seam.
using OpenFolder = std::function<int(int parent_fd, const char* name)>;
int open_folder_nofollow(int parent_fd, const char* name);

// The sum of the sizes of everything below `folder`, no link ever followed (not
// even `folder` itself): a sub-folder adds what lies below it, any other entry
// its own size. A folder that cannot be listed counts 0; an entry that cannot
// be examined adds nothing.
std::uint64_t folder_size(const std::filesystem::path& folder, const OpenFolder& open_folder = open_folder_nofollow);

// Only the application's own cache folder may be cleared: an absolute path
// named after the bundle identifier that is none of "/", the home folder and
// the cache root that every program shares.
Status check_own_cache_folder(const std::filesystem::path& folder, const std::filesystem::path& home,
                              const std::filesystem::path& cache_root);

// StorageInfo: dbBytes, cacheBytes, workspaceCount, recentFileCount, jobCount.
// Anything that cannot be measured or counted is 0.
Json get_storage_info(AppState& state);

// Empties the application cache folder (removes it and makes it again);
// answers its size measured first.
Result<std::uint64_t> clear_app_cache();

// Deletes every workspace, with its source and page rows, then the export
// history. The first statement that fails stops it. Recent files stay.
Status clear_all_history(AppState& state);

}  // namespace vorlane::commands
