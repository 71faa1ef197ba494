/*
 * Turns a path into a source record and keeps records and bookmarks in the shared application
 * state under an id. Registration resolves the path, checks the file, classifies it by extension,
 * sniffs images by their first bytes, then settles the id and stores the record. The id must be
 * settled before the insertion, and the bookmark comes last so that it sits under the same id.
 * Later commands trade the id for the stored canonical path through lookup_registered_source.
 * State is reached through guarded `with` calls, whose failure is either returned or deliberately
 * dropped.
 */
#include "commands/source_records.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>

#include "base/no_link_open.h"
#include "base/os_error.h"
#include "base/random.h"
#include "base/text.h"
#include "commands/user_path.h"

namespace vorlane::commands {
namespace {

// Only these rows can appear in an accepted record; any other extension is
// refused whatever type a fuller table would give it.
struct MimeRow {
  std::string_view extension;
  std::string_view mime_type;
};
// An image extension needs both a row here and an entry in kImageExtensions; with only one of
// them, build_source_record refuses the file as unsupported.
constexpr MimeRow kMimeTypes[] = {
    {"pdf", "application/pdf"}, {"jpg", "image/jpeg"}, {"jpeg", "image/jpeg"}, {"png", "image/png"},
    {"webp", "image/webp"},     {"gif", "image/gif"},  {"tif", "image/tiff"},  {"tiff", "image/tiff"},
    {"avif", "image/avif"},     {"heic", "image/heic"}, {"heif", "image/heif"}, {"bmp", "image/bmp"},
};
constexpr std::string_view kUnknownMimeType = "application/octet-stream";

// Folds only A to Z, independent of the locale; bytes outside ASCII must match exactly.
bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, [](char x, char y) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return lower(x) == lower(y);
  });
}

// A text is valid when the repairing conversion hands it back unchanged.
bool is_valid_utf8(std::string_view bytes) { return text::to_valid_utf8(bytes) == bytes; }

// The text after the last dot; a name whose only dot leads, and "..", have none.
std::optional<std::string> extension_of(const std::string& file_name) {
  // "a.tar.gz" gives "gz" and "A.PDF" gives "PDF" with its case kept; ".png" gives nothing.
  // "scan." gives an empty extension, which matches no row and is refused later.
  const auto dot = file_name.rfind('.');
  if (dot == std::string::npos || dot == 0 || file_name == "..") return std::nullopt;
  return file_name.substr(dot + 1);
}

std::string_view mime_type_for(const std::optional<std::string>& extension) {
  if (!extension || !is_valid_utf8(*extension)) return kUnknownMimeType;
  const auto row = std::ranges::find_if(
      kMimeTypes, [&](const MimeRow& r) { return equals_ignoring_ascii_case(r.extension, *extension); });
  return row == std::end(kMimeTypes) ? kUnknownMimeType : row->mime_type;
}

bool is_image_extension(const std::string& extension) {
  return std::ranges::any_of(kImageExtensions, [&](std::string_view e) { return equals_ignoring_ascii_case(e, extension); });
}

// A text handed to a C call is cut at its first NUL and would name another file.
bool has_nul(std::string_view path) { return path.find('\0') != std::string_view::npos; }

// Resolves links and dot segments to one absolute path, which is what lets two spellings of a file
// share one registry entry. The file must exist. Given a null buffer, realpath allocates the
// result with malloc, hence the deleter that calls free.
Result<std::string> canonicalize(const std::filesystem::path& path) {
  if (has_nul(path.native())) return fail(os_error_text(EINVAL));
  const std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr), &std::free);
  if (!resolved) return fail(os_error_text(errno));
  return std::string(resolved.get());
}

bool every_component_is_utf8(const std::filesystem::path& path) {
  return std::ranges::all_of(path, [](const std::filesystem::path& part) { return is_valid_utf8(part.native()); });
}

}  // namespace

// Opens with the same call as open_file_checked. The header starts zeroed, so a 5-byte file gives
// its 5 bytes followed by zeros.
std::optional<FileHeader> read_file_header(const std::filesystem::path& file) {
  if (has_nul(file.native())) return std::nullopt;
  const int fd = open_registered_source(file.native());
  if (fd < 0) return std::nullopt;
  FileHeader header{};
  std::size_t filled = 0;
  bool failed = false;
  // A read may return fewer bytes than asked without being at the end, so it goes on until the
  // header is full, the file ends or a read fails.
  while (filled < header.size()) {
    const ssize_t got = ::read(fd, header.data() + filled, header.size() - filled);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) failed = true;
    if (got <= 0) break;
    filled += static_cast<std::size_t>(got);
  }
  ::close(fd);
  // A failure partway discards the bytes already read, so a damaged read is not mistaken for a
  // short file.
  if (failed || filled == 0) return std::nullopt;
  return header;
}

std::optional<images::ImageFormat> image_format_of_file(const std::filesystem::path& file) {
  const auto header = read_file_header(file);
  if (!header) return std::nullopt;
  return images::format_of_header(*header);
}

std::optional<std::string> sniff_image_format(const std::filesystem::path& file) {
  const auto format = image_format_of_file(file);
  if (!format) return std::nullopt;
  return std::string(images::format_key(*format));
}

std::string format_modified_at(std::int64_t seconds, std::uint32_t nanoseconds) {
  const auto time = static_cast<std::time_t>(seconds);
  std::tm utc{};
  // gmtime_r fails when the year does not fit its field. The time then falls back to 1970-01-01
  // 00:00:00, as tm_year counts from 1900; the nanoseconds are still appended.
  if (!::gmtime_r(&time, &utc)) utc = std::tm{.tm_mday = 1, .tm_year = 70};
  char text[64];
  int length = std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d", utc.tm_year + 1900, utc.tm_mon + 1,
                             utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec);
  std::string out(text, static_cast<std::size_t>(std::max(length, 0)));
  // The coarsest unit that divides evenly is chosen. 120,000,000 gives ".120"; 1,500,000 is not
  // whole milliseconds but is 1,500 microseconds, so ".001500"; 1 gives ".000000001". The padding
  // zeros keep the place value.
  if (nanoseconds != 0) {
    if (nanoseconds % 1'000'000 == 0)
      length = std::snprintf(text, sizeof text, ".%03u", nanoseconds / 1'000'000);
    else if (nanoseconds % 1'000 == 0)
      length = std::snprintf(text, sizeof text, ".%06u", nanoseconds / 1'000);
    else
      length = std::snprintf(text, sizeof text, ".%09u", nanoseconds);
    out.append(text, static_cast<std::size_t>(std::max(length, 0)));
  }
  return out + "+00:00";
}

Result<RegisteredSourceRecord> build_source_record(const std::filesystem::path& path, std::string source_id) {
  // From here on the canonical path is used, so the checks, the stored path and the sniffing all
  // concern the resolved file and not a link to it.
  auto canonical = canonicalize(path);
  if (!canonical) return fail("Invalid path: " + canonical.error());
  const std::filesystem::path file(*canonical);
  // The path may still hold bytes that are not UTF-8 at this point, so messages use a repaired
  // copy while file calls use the exact bytes.
  const std::string shown = text::to_valid_utf8(*canonical);

  struct stat info{};
  if (::stat(canonical->c_str(), &info) != 0) return fail(os_error_text(errno));
  // Directories, pipes and devices stop here, before anything tries to read from them.
  if (!S_ISREG(info.st_mode)) return fail("Path '" + shown + "' is not a file");
  const auto size = static_cast<std::uint64_t>(info.st_size);
  if (size > kMaxSourceBytes)
    return fail("File '" + shown + "' exceeds maximum size of " + std::to_string(kMaxSourceMegabytes) + " MB");

  const std::string name = file.filename().native();
  const auto extension = extension_of(name);
  const std::string_view mime_type = mime_type_for(extension);
  std::string kind;
  // The kind comes from the name alone. A text file called "photo.png" is accepted as an image,
  // while "photo" without an extension is refused whatever it holds.
  if (mime_type == "application/pdf" || (extension && equals_ignoring_ascii_case(*extension, "pdf")))
    kind = "pdf";
  else if (mime_type.starts_with("image/") && extension && is_valid_utf8(*extension) && is_image_extension(*extension))
    kind = "image";
  else
    return fail("Unsupported file type: " + shown);

  // A path with bytes that are not UTF-8 could never be found again from the
  // text the interface holds, so the whole path must be valid, not only the name.
  if (name.empty() || !every_component_is_utf8(file)) return fail("Invalid file name");

  RegisteredSourceRecord record{
      .source_id = std::move(source_id),
      .file_name = name,
      .file_path = *canonical,
      .file_kind = kind,
      .mime_type = std::string(mime_type),
      .modified_at = format_modified_at(info.st_mtim.tv_sec, static_cast<std::uint32_t>(info.st_mtim.tv_nsec)),
      .size_bytes = size,
      .image_format = std::nullopt,
  };
  // Sniffing does not overrule the name: PNG bytes in "a.jpg" leave mime_type at "image/jpeg" and
  // set image_format to "png". Unrecognised bytes leave image_format empty, and the record is
  // still accepted.
  if (kind == "image") record.image_format = sniff_image_format(file);
  return record;
}

Json registered_source_to_json(const RegisteredSourceRecord& record) {
  Json out = Json::object();
  out["source_id"] = record.source_id;
  out["file_name"] = record.file_name;
  out["file_path"] = record.file_path;
  out["file_kind"] = record.file_kind;
  out["mime_type"] = record.mime_type;
  out["modified_at"] = record.modified_at;
  out["size_bytes"] = record.size_bytes;
  out["image_format"] = record.image_format ? Json(*record.image_format) : Json(nullptr);
  return out;
}

Json registered_sources_to_json(std::span<const RegisteredSourceRecord> records) {
  Json out = Json::array();
  for (const auto& record : records) out.push_back(registered_source_to_json(record));
  return out;
}

void reuse_source_id_for_path(AppState& state, RegisteredSourceRecord& record) {
  // An unavailable registry keeps the fresh id; the insertion reports it.
  (void)state.source_registry.with([&](SourceRegistry& registry) {
    // The match is by canonical path, so registering the same file again keeps the id that was
    // handed out before.
    if (const auto* known = registry.find_by_path(record.file_path)) record.source_id = known->source_id;
  });
}

// The status comes from reaching the registry; the insertion itself reports nothing here.
Status insert_source_record(AppState& state, const RegisteredSourceRecord& record, Eviction eviction) {
  return state.source_registry.with([&](SourceRegistry& registry) { registry.insert(record, eviction); });
}

Result<std::string> lookup_registered_source(AppState& state, std::string_view source_id) {
  // An empty or all-blank id gets its own message. Other ids are not trimmed, so " abc" is looked
  // up with its space.
  if (source_id.find_first_not_of(" \t\n\r\f\v") == std::string_view::npos) return fail("Source id is required.");
  return state.source_registry.with([&](SourceRegistry& registry) -> Result<std::string> {
    const auto* record = registry.find(source_id);
    if (!record) return fail("Source is not registered in this session.");
    // The path is copied into the result, because `record` points into the registry and is not to
    // be used outside this call.
    return record->file_path;
  });
}

void insert_bookmark(Guarded<std::map<std::string, platform::BookmarkData>>& bookmarks, const std::string& source_id,
                     platform::BookmarkData bookmark) {
  (void)bookmarks.with([&](auto& map) { map.insert_or_assign(source_id, std::move(bookmark)); });
}

void create_security_bookmark(AppState& state, const RegisteredSourceRecord& record,
                              const platform::BookmarkProvider& provider) {
  auto bookmark = provider.create(record.file_path);
  // Leaves the map untouched, so a bookmark kept by an earlier registration under the same id
  // stays in place.
  if (!bookmark) return;
  insert_bookmark(state.security_bookmarks, record.source_id, std::move(*bookmark));
}

Result<RegisteredSourceRecord> register_source(AppState& state, const std::filesystem::path& path,
                                               const platform::BookmarkProvider& provider) {
  // The new id is provisional: the next step replaces it when the path is already registered.
  auto record = VORLANE_TRY(build_source_record(path, random::uuid_v4()));
  reuse_source_id_for_path(state, record);
  // A failed insertion returns before the bookmark step, so no bookmark is made for a record that
  // was not stored.
  VORLANE_TRY(insert_source_record(state, record));
  create_security_bookmark(state, record, provider);
  return record;
}

Result<RegisteredSourceRecord> register_existing_path(AppState& state, std::string_view path, UserPathRule rule,
                                                      const platform::BookmarkProvider& provider) {
  struct stat info{};
  // The NUL test must come first, since stat would see only the part before it and might find some
  // other file. Any stat failure, such as a folder that may not be searched, gets the same
  // message.
  if (has_nul(path) || ::stat(std::string(path).c_str(), &info) != 0)
    return fail("Path does not exist: " + std::string(path));
  // Under the rule, register the very file it checked: the path as passed may
  // be a symbolic link swapped to point elsewhere in the meantime.
  if (rule == UserPathRule::applied) return register_source(state, VORLANE_TRY(validate_user_path(path)), provider);
  // Without the rule the path goes on as passed, and build_source_record resolves any links in it.
  return register_source(state, std::filesystem::path(std::string(path)), provider);
}

}  // namespace vorlane::commands
