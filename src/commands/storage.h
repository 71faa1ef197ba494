#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "framework/invocation.h"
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

// ---- the thumbnail cache ----
// Bytes under text keys in `thumbnails` of the cache folder, the core never
// looking inside them: an entry is `<hex of the key's part before its first
// "::">/<hex of the whole key>.bin`, lower-case hex of the UTF-8 bytes. Every
// function blocks on the file system; "unknown path" when the cache folder
// cannot be resolved.

// The `bytes` argument: an array of whole numbers 0 to 255.
Result<std::vector<std::uint8_t>> parse_byte_array(const Json& value);
// The `dataBase64` argument: standard base64 text, as the bridge's upload road carries bytes.
Result<std::vector<std::uint8_t>> parse_base64_bytes(const Json& value);

// The entry's bytes; nothing when its file does not exist.
Result<std::optional<framework::ByteList>> thumb_get(std::string_view key);
// Creates the entry's folders and writes the file, replacing an older entry.
Status thumb_put(std::string_view key, std::span<const std::uint8_t> bytes);
// Removes the folder of one source's entries; a missing folder is no error.
// An empty id names no source and removes nothing.
Status thumb_evict(std::string_view source_id);
// Removes the whole thumbnail folder; a missing one is no error.
Status thumb_clear();

// Removes the temporaries of puts a killed process left in the thumbnail
// cache, those last written before `older_than`; run once at start-up.
// Answers how many.
std::size_t remove_thumbnail_leftovers(std::filesystem::file_time_type older_than);

}  // namespace vorlane::commands
