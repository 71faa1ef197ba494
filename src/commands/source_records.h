#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/result.h"
#include "framework/json.h"
#include "platform/bookmarks.h"
#include "platform/images/image_format.h"
#include "state/app_state.h"

// Source records and the source registry: how a path the user brought in
// becomes a registered source, and how commands find it again by id. Every
// road that registers files (the open panel, drops, "Open With", recent files,
// stored workspaces) goes through these steps.
namespace vorlane::commands {

// The largest source or payload, "500 MB" in messages.
inline constexpr std::uint64_t kMaxSourceBytes = 524'288'000;
inline constexpr std::uint64_t kMaxSourceMegabytes = 500;

// The image extensions accepted as sources, compared ignoring ASCII case; the
// open panel's "Images" filter uses the same list.
inline constexpr std::array<std::string_view, 11> kImageExtensions = {
    "jpg", "jpeg", "png", "webp", "gif", "tif", "tiff", "avif", "heic", "heif", "bmp"};

using FileHeader = images::FormatHeader;

// The first 12 bytes of the file, zero-filled past its end. Nothing when it
// cannot be opened, is empty, or a read fails.
std::optional<FileHeader> read_file_header(const std::filesystem::path& file);
// The format the file's first bytes show, or nothing.
std::optional<images::ImageFormat> image_format_of_file(const std::filesystem::path& file);
// The same as records name it ("bmp", "gif", "tiff", "webp", "png", "jpeg",
// "avif", "heic").
std::optional<std::string> sniff_image_format(const std::filesystem::path& file);

// RFC 3339 in UTC with +00:00 and 0, 3, 6 or 9 fraction digits, as few as the
// nanoseconds need.
std::string format_modified_at(std::int64_t seconds, std::uint32_t nanoseconds);

// Tests the file at `path` and describes it under `source_id`. Reads only the
// file system; the registry is not touched.
Result<RegisteredSourceRecord> build_source_record(const std::filesystem::path& path, std::string source_id);

// The record's JSON object, keys in field order, `image_format` null when absent.
Json registered_source_to_json(const RegisteredSourceRecord& record);
Json registered_sources_to_json(std::span<const RegisteredSourceRecord> records);

// Gives `record` the id of a registered source with the same canonical path,
// if there is one. An unavailable registry leaves the record as it is.
void reuse_source_id_for_path(AppState& state, RegisteredSourceRecord& record);

// Stores a copy of `record` under its id. Fails only with "Source registry is
// unavailable.". Filled copies pass Eviction::exempt.
Status insert_source_record(AppState& state, const RegisteredSourceRecord& record,
                            Eviction eviction = Eviction::allowed);

// The canonical path of a registered source, or "Source id is required.",
// "Source registry is unavailable." or "Source is not registered in this
// session.". The id is looked up exactly as given.
Result<std::string> lookup_registered_source(AppState& state, std::string_view source_id);

// Puts `bookmark` under `source_id`, replacing what was there. A broken map
// drops the bytes: the stored path still reaches the file.
void insert_bookmark(Guarded<std::map<std::string, platform::BookmarkData>>& bookmarks, const std::string& source_id,
                     platform::BookmarkData bookmark);

// Keeps a bookmark of the record's file under its id when the provider gives
// one. Every failure is passed over.
void create_security_bookmark(AppState& state, const RegisteredSourceRecord& record,
                              const platform::BookmarkProvider& provider = platform::system_bookmark_provider());

// The registration steps for one path: a new id, build_source_record,
// reuse_source_id_for_path, insert_source_record, create_security_bookmark.
// The answer is the record as inserted.
Result<RegisteredSourceRecord> register_source(
    AppState& state, const std::filesystem::path& path,
    const platform::BookmarkProvider& provider = platform::system_bookmark_provider());

enum class UserPathRule {
  applied,      // the path came from the page (dropped files)
  not_applied,  // the path came from the system or from our own rows
};

// One path's turn on the roads that are handed path texts: the file must exist
// ("Path does not exist: {path}"), pass the user-path rule when it applies,
// then register_source.
Result<RegisteredSourceRecord> register_existing_path(
    AppState& state, std::string_view path, UserPathRule rule,
    const platform::BookmarkProvider& provider = platform::system_bookmark_provider());

}  // namespace vorlane::commands
