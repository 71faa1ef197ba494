/*
 * Carries exports from request to file and history row. An artifact built by the interface arrives
 * as base64, goes through a temporary and is claimed at its final name. A native job resolves its
 * sources, inserts a row of size 0, assembles one PDF or one per page, then fills in the size or
 * removes the row. AppState ties the calls together: output folders, identities of written files
 * that deletion compares, cancel flags by job id, the source registry and the database pool.
 * Status events accompany a native job, and one that cannot be sent does not fail it.
 */
#include "commands/exports.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <string>
#include <system_error>
#include <type_traits>
#include <utility>

#include "base/log.h"
#include "base/os_error.h"
#include "base/random.h"
#include "base/text.h"
#include "base/base64.h"
#include "commands/settings.h"
#include "commands/user_path.h"
#include "lib/arguments.h"
#include "lib/database.h"
#include "services/export_service/output_file.h"
#include "services/export_service/output_paths.h"

namespace vorlane::commands {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kTooLarge = "Artifact exceeds maximum size of 500 MB";
constexpr std::string_view kJobIdRequired = "Export job id is required.";

// With OR REPLACE a second completion under the same id overwrites the first row, `created_at`
// included.
constexpr std::string_view kInsertJob =
    "INSERT OR REPLACE INTO recent_jobs (id, created_at, source_file_names_json, source_file_count, page_count,\n"
    "input_bytes, output_kind, output_bytes, output_name, output_path)\n"
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)";
// `created_at` holds whole seconds, so rows of the same second come in no fixed order among
// themselves.
constexpr std::string_view kListJobs =
    "SELECT id, created_at, source_file_names_json, source_file_count, page_count, input_bytes, output_kind,\n"
    "output_bytes, output_name, output_path\n"
    "FROM recent_jobs\n"
    "ORDER BY created_at DESC\n"
    "LIMIT ?1";
// The record's keys in order, and whether each is read as text.
constexpr std::array<std::pair<const char*, bool>, 10> kJobColumns = {{
    {"id", true},
    {"created_at", false},
    {"source_file_names_json", true},
    {"source_file_count", false},
    {"page_count", false},
    {"input_bytes", false},
    {"output_kind", true},
    {"output_bytes", false},
    {"output_name", true},
    {"output_path", true},
}};
// get_export_status reads these two columns by position, so their order matters.
constexpr std::string_view kJobStatus = "SELECT output_bytes, output_path FROM recent_jobs WHERE id = ?1";

constexpr std::int64_t kDefaultJobLimit = 50;
constexpr std::int64_t kMaxJobLimit = 1'000;

// Decoded bytes per chunk: the text is never decoded whole.
constexpr std::size_t kDecodeChunkBytes = 768 * 1'024;

// Peels blanks off the front until something else stands there, so the empty text is blank too. A
// tab followed by U+00A0 is blank; U+3000 followed by "a" is not.
bool is_blank(std::string_view text) {
  // The ASCII blanks and the Unicode spaces an id could be typed with.
  static constexpr std::array<std::string_view, 6> kWide = {"\u00a0", "\u2028", "\u2029", "\u3000", "\u0085", "\u202f"};
  while (!text.empty()) {
    if (std::string_view(" \t\n\r\f\v").find(text.front()) != std::string_view::npos) {
      text.remove_prefix(1);
      continue;
    }
    const auto wide = std::ranges::find_if(kWide, [&](std::string_view w) { return text.starts_with(w); });
    // These eleven spaces share the bytes e2 80 and differ only in the third, 80 to 8a, so a range
    // test covers them. U+200B ends in 8b and is not taken as blank.
    const bool en_space = text.size() >= 3 && static_cast<unsigned char>(text[0]) == 0xe2 &&
                          static_cast<unsigned char>(text[1]) == 0x80 && static_cast<unsigned char>(text[2]) >= 0x80 &&
                          static_cast<unsigned char>(text[2]) <= 0x8a;  // U+2000..U+200A
    if (wide == kWide.end() && !en_space) return false;
    // A whole UTF-8 sequence is removed at once: two bytes for U+00A0 and U+0085, three for the
    // others. Cutting inside one would leave bytes that match nothing.
    text.remove_prefix(wide != kWide.end() ? wide->size() : 3);
  }
  return true;
}

std::int64_t unix_seconds_now() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// Compares whole components, so /a/out holds /a/out/x.pdf but not /a/output/x.pdf, which a plain
// text prefix would let in. The folder itself passes as well. Links and ".." are not resolved
// here, so `path` has to be canonical already.
bool lies_in(const fs::path& path, const fs::path& folder) {
  auto p = path.begin();
  for (auto f = folder.begin(); f != folder.end(); ++f, ++p) {
    if (p == path.end() || *p != *f) return false;
  }
  return true;
}

std::string invalid_type(const Json& value, std::string_view expected) {
  return "invalid type: " + Arguments::describe(value) + ", expected " + std::string(expected);
}

// The pointer leads into `object` and is good only while that value lives unchanged. A key that is
// present with null counts as found; the readers then refuse it by type.
Result<const Json*> field(const Json& object, const char* key) {
  const auto found = object.find(key);
  if (found == object.end()) return fail("missing field `" + std::string(key) + "`");
  return &*found;
}

Result<std::string> text_field(const Json& object, const char* key) {
  const Json* value = VORLANE_TRY(field(object, key));
  if (!value->is_string()) return fail(invalid_type(*value, "a string"));
  return value->get<std::string>();
}

// A negative integer has the right type but a wrong value and gets "invalid value"; a text or a
// fraction gets "invalid type".
Result<std::uint64_t> read_u64(const Json& value) {
  if (value.is_number_unsigned()) return value.get<std::uint64_t>();
  // A value built in-process keeps a signed type even when it is not negative.
  if (value.is_number_integer() && value.get<std::int64_t>() >= 0) return value.get<std::uint64_t>();
  if (value.is_number_integer()) return fail("invalid value: " + Arguments::describe(value) + ", expected u64");
  return fail(invalid_type(value, "u64"));
}

Result<std::uint64_t> count_field(const Json& object, const char* key) {
  return read_u64(*VORLANE_TRY(field(object, key)));
}

}  // namespace

Result<std::string> write_export_artifact(AppState& state, const std::string& data_base64, std::string_view job_id,
                                          std::string_view destination_folder, std::string_view file_name) {
  // The length of the text is tested first, so an oversized payload is refused before it is walked
  // through.
  if (data_base64.size() > kMaxArtifactBase64) return fail(std::string(kTooLarge));
  const auto decoded_size = base64::check(data_base64);
  if (!decoded_size) return fail("Invalid artifact payload: " + decoded_size.error());
  // Size and form are settled before a folder or file is made, so a refused payload leaves nothing
  // on disk.
  if (*decoded_size > kMaxArtifactBytes) return fail(std::string(kTooLarge));
  if (is_blank(job_id)) return fail(std::string(kJobIdRequired));

  const fs::path target =
      VORLANE_TRY(export_service::resolve_output_path(state.output_directories, destination_folder, file_name));
  if (!target.has_parent_path()) return fail("Invalid output path.");
  std::error_code error;
  // The folder has to exist before a temporary can be created beside the target.
  fs::create_directories(target.parent_path(), error);
  if (error) return fail(error.message());

  auto file = VORLANE_TRY(export_service::TemporaryFile::create_beside(target, "tmp"));
  // Four base64 characters carry three bytes, so a chunk of 786,432 decoded bytes matches exactly
  // 1,048,576 characters and does not split a group. A failed write stops the decoding through the
  // returned Status.
  VORLANE_TRY(base64::decode_checked(data_base64, kDecodeChunkBytes, [&](std::string_view bytes) -> Status {
    if (auto written = file.write(bytes); !written) return fail("Failed to write temp file: " + written.error());
    return {};
  }));
  // Device and inode are read while the file still has its temporary name. delete_export_artifacts
  // compares them with what stands at the claimed path, so a claim has to keep the same inode.
  struct stat identity{};
  if (::stat(file.path().c_str(), &identity) != 0) return fail(std::error_code(errno, std::generic_category()).message());
  const fs::path claimed = VORLANE_TRY(file.claim(target, 0));
  // A broken registry only means the file can never be deleted again by us.
  (void)state.written_artifacts.with([&](auto& written) {
    written[claimed] = {static_cast<std::uint64_t>(identity.st_dev), static_cast<std::uint64_t>(identity.st_ino)};
  });
  return claimed.string();
}

// Paths that do not qualify are passed over in silence: not resolvable, outside the output
// folders, or not recorded as written. Success therefore does not mean that a file was removed;
// only too many paths or an unreadable folder set fail.
Status delete_export_artifacts(AppState& state, std::span<const std::string> paths) {
  if (paths.size() > kMaxArtifactsPerDelete) return fail("Too many artifacts to delete");
  // Takes a copy of the set, so its lock is not held during the file system calls below.
  const auto folders = VORLANE_TRY(state.output_directories.with([](const auto& set) { return set; }));
  for (const auto& path : paths) {
    std::error_code error;
    // Links and ".." have to be resolved before the folder test, or a path such as out/../other
    // would pass it by its first components. A file that no longer exists fails here and is
    // skipped.
    const fs::path canonical = fs::canonical(path, error);
    if (error) continue;
    if (std::ranges::none_of(folders, [&](const fs::path& folder) { return lies_in(canonical, folder); })) continue;
    (void)state.written_artifacts.with([&](auto& written) {
      // The key is the path as it was claimed, so the canonical path must be equal to it. Lookup,
      // identity check, unlink and erase run under one lock, which keeps two deletions from
      // working on the same entry.
      const auto known = written.find(canonical);
      if (known == written.end()) return;
      struct stat now{};
      // lstat looks at the entry itself: a link put in the file's place must not be followed and
      // taken for the file.
      if (::lstat(canonical.c_str(), &now) != 0 || !S_ISREG(now.st_mode) ||
          static_cast<std::uint64_t>(now.st_dev) != known->second.device ||
          static_cast<std::uint64_t>(now.st_ino) != known->second.inode)
        return;  // another file stands there now: not ours to remove
      // The entry is erased only once the file is gone, so a failed unlink can be tried again
      // later.
      if (::unlink(canonical.c_str()) == 0) written.erase(known);
    });
  }
  return {};
}

// All eight keys are needed, and null is refused for each. They are read in a fixed order, so of
// several bad ones the first in that order is reported; an empty `sourceFileNames` list is
// accepted.
Result<CompleteExportJobInput> parse_complete_export_job_input(const Json& value) {
  if (!value.is_object()) return fail(invalid_type(value, "struct CompleteExportJobInput"));
  CompleteExportJobInput input;
  input.job_id = VORLANE_TRY(text_field(value, "jobId"));
  const Json* names = VORLANE_TRY(field(value, "sourceFileNames"));
  if (!names->is_array()) return fail(invalid_type(*names, "a sequence"));
  for (const auto& name : *names) {
    if (!name.is_string()) return fail(invalid_type(name, "a string"));
    input.source_file_names.push_back(name.get<std::string>());
  }
  input.page_count = VORLANE_TRY(count_field(value, "pageCount"));
  input.input_bytes = VORLANE_TRY(count_field(value, "inputBytes"));
  input.output_kind = VORLANE_TRY(text_field(value, "outputKind"));
  input.output_bytes = VORLANE_TRY(count_field(value, "outputBytes"));
  input.output_name = VORLANE_TRY(text_field(value, "outputName"));
  input.output_path = VORLANE_TRY(text_field(value, "outputPath"));
  return input;
}

Status complete_export_job(db::Pool& pool, const CompleteExportJobInput& input) {
  if (is_blank(input.job_id)) return fail(std::string(kJobIdRequired));
  // With this setting on nothing is recorded and the answer is still success. The id is checked
  // before it, so a blank one fails either way.
  if (read_setting_flag("hide_saved_files")) return {};
  // The `replace` handler puts U+FFFD where a name has invalid UTF-8; the default handler would
  // throw instead.
  const std::string names = Json(input.source_file_names).dump(-1, ' ', false, Json::error_handler_t::replace);
  auto connection = VORLANE_TRY(pool.acquire());
  // The values follow ?1 to ?10 in order. The time stored is that of completion, while a native
  // job stores the time it was started.
  VORLANE_TRY(connection->execute(kInsertJob, input.job_id, unix_seconds_now(), names,
                                  static_cast<std::int64_t>(input.source_file_names.size()), input.page_count,
                                  input.input_bytes, input.output_kind, input.output_bytes, input.output_name,
                                  input.output_path));
  return {};
}

Result<Json> list_recent_jobs(db::Pool& pool, std::optional<std::int64_t> limit) {
  // 0 and -5 both become 1, 5000 becomes 1000, and no limit gives 50. The lower bound matters
  // because SQLite reads a negative LIMIT as no limit.
  const std::int64_t effective = limit ? std::clamp<std::int64_t>(*limit, 1, kMaxJobLimit) : kDefaultJobLimit;
  auto connection = VORLANE_TRY(pool.acquire());
  auto statement = VORLANE_TRY(connection->prepare(kListJobs, effective));
  Json rows = Json::array();
  while (VORLANE_TRY(statement.step())) {
    // Strict reads: one NULL or mistyped value fails the whole list rather
    // than handing Home a row with made-up zeros.
    Json row = Json::object();
    // The column name is also the key in the answer, so a renamed column in the query has to be
    // renamed in kJobColumns too.
    for (const auto& [name, is_text] : kJobColumns)
      row[name] = is_text ? Json(VORLANE_TRY(statement.decode_text(name))) : Json(VORLANE_TRY(statement.decode_int64(name)));
    rows.push_back(std::move(row));
  }
  return rows;
}

// An unknown id is an answer, not an error: the call succeeds with status "unknown". For a known
// job the state comes from the stored size alone, and 50 is a fixed figure for the whole run; the
// finer progress goes out only in events.
Result<Json> get_export_status(db::Pool& pool, std::string_view job_id) {
  auto connection = VORLANE_TRY(pool.acquire());
  auto statement = VORLANE_TRY(connection->prepare(kJobStatus, job_id));
  Json status = Json::object();
  status["job_id"] = job_id;
  if (!VORLANE_TRY(statement.step())) {
    status["status"] = "unknown";
    status["output_path"] = nullptr;
    status["progress"] = nullptr;
    status["error_message"] = "Job not found";
    return status;
  }
  const bool completed = statement.int64(0) > 0;
  status["status"] = completed ? "completed" : "running";
  status["output_path"] = statement.text(1);
  status["progress"] = completed ? 100 : 50;
  status["error_message"] = nullptr;
  return status;
}

// Ids that are not registered are left out of the answer, whereas resolve_sources fails on them.
// The result is an object keyed by id, so an id asked for twice appears once, and an empty list
// gives an empty object.
Result<Json> get_source_paths(AppState& state, std::span<const std::string> source_ids) {
  auto paths = state.source_registry.with([&](const SourceRegistry& registry) {
    Json found = Json::object();
    for (const auto& id : source_ids) {
      if (const auto* record = registry.find(id)) found[id] = record->file_path;
    }
    return found;
  });
  if (!paths) return fail("Source registry unavailable");
  return std::move(*paths);
}

// Export jobs.

namespace {

constexpr log::Channel kLog{"vorlane_desktop_lib::commands::exports"};

// `output_bytes` starts at 0, the mark of an unfinished job by which get_export_status and the
// sweep of unfinished exports know it.
constexpr std::string_view kStartJob =
    "INSERT INTO recent_jobs (id, created_at, source_file_names_json, source_file_count, page_count, input_bytes,\n"
    "output_kind, output_bytes, output_name, output_path)\n"
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, 0, ?8, ?9)";
// An update rather than an insert, so a row deleted while the job ran is not brought back.
constexpr std::string_view kFinishJob =
    "UPDATE recent_jobs SET output_bytes = ?1, output_path = ?2, output_name = ?3 WHERE id = ?4";
constexpr std::string_view kForgetJob = "DELETE FROM recent_jobs WHERE id = ?1";

constexpr std::string_view kCanceled = "Export canceled.";
constexpr unsigned kPlanFieldCount = 13;

using export_service::ExportPageSpec;

Result<std::string> read_text(const Json& value) {
  if (!value.is_string()) return fail(invalid_type(value, "a string"));
  return value.get<std::string>();
}

Result<bool> read_bool(const Json& value) {
  if (!value.is_boolean()) return fail(invalid_type(value, "a boolean"));
  return value.get<bool>();
}

// Signed and unsigned values are range-checked each in their own type, so the cast at the end
// loses nothing: -90 and 270 pass, 3000000000 is refused.
Result<std::int32_t> read_i32(const Json& value) {
  if (!value.is_number_integer()) return fail(invalid_type(value, "i32"));
  const bool fits = value.is_number_unsigned()
                        ? value.get<std::uint64_t>() <= static_cast<std::uint64_t>(INT32_MAX)
                        : value.get<std::int64_t>() >= INT32_MIN && value.get<std::int64_t>() <= INT32_MAX;
  if (!fits) return fail("invalid value: " + Arguments::describe(value) + ", expected i32");
  return static_cast<std::int32_t>(value.get<std::int64_t>());
}

// Order and duplicates are kept, which matters because the page lists of a plan are matched by
// position.
template <typename Read>
auto read_list(const Json& value, Read read) -> Result<std::vector<typename std::invoke_result_t<Read, const Json&>::value_type>> {
  if (!value.is_array()) return fail(invalid_type(value, "a sequence"));
  std::vector<typename std::invoke_result_t<Read, const Json&>::value_type> items;
  items.reserve(value.size());
  for (const auto& item : value) items.push_back(VORLANE_TRY(read(item)));
  return items;
}

// Null and absent read as nothing.
template <typename T, typename Read>
Status read_optional(std::optional<T>& into, const Json& value, Read read) {
  if (value.is_null()) {
    into.reset();
    return {};
  }
  // When the read fails the macro returns before the assignment, so `into` keeps what it held.
  into = VORLANE_TRY(read(value));
  return {};
}

Result<std::vector<std::string>> read_texts(const Json& value) { return read_list(value, read_text); }
Result<std::vector<std::uint64_t>> read_u64s(const Json& value) { return read_list(value, read_u64); }
Result<std::vector<std::int32_t>> read_i32s(const Json& value) { return read_list(value, read_i32); }

// `read` is a plain function pointer, so the readers in the table capture nothing and the table
// can be constexpr. `required` is looked at for the object form only, as an array has to fill each
// place anyway.
struct PlanField {
  const char* key;
  bool required;
  Status (*read)(ExportPlan&, const Json&);
};

// In the plan's declared order, which is also its array form's.
constexpr PlanField kPlanFields[kPlanFieldCount] = {
    {"format", true, [](ExportPlan& p, const Json& v) -> Status { p.format = VORLANE_TRY(read_text(v)); return {}; }},
    {"output_directory", false, [](ExportPlan& p, const Json& v) { return read_optional(p.output_directory, v, read_text); }},
    {"file_name", false, [](ExportPlan& p, const Json& v) { return read_optional(p.file_name, v, read_text); }},
    {"compression_level", false, [](ExportPlan& p, const Json& v) { return read_optional(p.compression_level, v, read_text); }},
    {"compression_linearize", false,
     [](ExportPlan& p, const Json& v) -> Status { p.compression_linearize = VORLANE_TRY(read_bool(v)); return {}; }},
    {"source_paths", false, [](ExportPlan& p, const Json& v) -> Status { p.source_paths = VORLANE_TRY(read_texts(v)); return {}; }},
    {"source_ids", false, [](ExportPlan& p, const Json& v) { return read_optional(p.source_ids, v, read_texts); }},
    {"page_indices", false, [](ExportPlan& p, const Json& v) { return read_optional(p.page_indices, v, read_u64s); }},
    {"page_rotations", false, [](ExportPlan& p, const Json& v) { return read_optional(p.page_rotations, v, read_i32s); }},
    {"page_source_indices", false,
     [](ExportPlan& p, const Json& v) { return read_optional(p.page_source_indices, v, read_u64s); }},
    {"source_file_names", true,
     [](ExportPlan& p, const Json& v) -> Status { p.source_file_names = VORLANE_TRY(read_texts(v)); return {}; }},
    {"page_count", true, [](ExportPlan& p, const Json& v) -> Status { p.page_count = VORLANE_TRY(read_u64(v)); return {}; }},
    {"input_bytes", true, [](ExportPlan& p, const Json& v) -> Status { p.input_bytes = VORLANE_TRY(read_u64(v)); return {}; }},
};

// Built on first use. Reading or setting the hook needs `pause_hook_mutex` held.
std::function<void(std::string_view)>& pause_hook() {
  static std::function<void(std::string_view)> hook;
  return hook;
}
std::mutex pause_hook_mutex;

// The hook is copied under the lock and called after its release, so a hook that itself calls
// set_export_pause_hook does not deadlock.
void pause_for_tests(std::string_view job_id) {
  std::function<void(std::string_view)> hook;
  {
    std::lock_guard lock(pause_hook_mutex);
    hook = pause_hook();
  }
  if (hook) hook(job_id);
}

// Paths become text with bad bytes replaced, as the history stores them.
std::string path_text(const fs::path& path) { return text::to_valid_utf8(path.native()); }

// A source's name in messages: its last component when that is UTF-8.
std::string display_name(const std::string& path) {
  const std::string last = fs::path(path).filename().native();
  // Equality is the UTF-8 test: cleaning changes the text only when it had bad bytes.
  return text::to_valid_utf8(last) == last ? last : path;
}

// The job already runs on the blocking pool (its row's mode), so work that
// blocks runs right here without holding a command worker; what it throws
// becomes the job's message.
template <typename Fn>
auto blocking_task(Fn&& fn) -> std::invoke_result_t<Fn> {
  // `fn` has to return a Status or a Result, since the catch answers with `fail`. An ordinary
  // failure passes through unchanged; only a std::exception gets the "export task failed" prefix.
  try {
    return std::forward<Fn>(fn)();
  } catch (const std::exception& e) {
    return fail(std::string("export task failed: ") + e.what());
  }
}

// `source_ids` wins over `source_paths` whenever it is present, even as an empty list. Order and
// duplicates are kept, because `page_source_indices` counts positions in this result.
Result<std::vector<std::string>> resolve_sources(AppState& state, const ExportPlan& plan) {
  const std::string too_many = "Too many sources requested (max " + std::to_string(kMaxExportSources) + ")";
  if (plan.source_ids) {
    if (plan.source_ids->size() > kMaxExportSources) return fail(too_many);
    auto resolved = state.source_registry.with([&](const SourceRegistry& registry) -> Result<std::vector<std::string>> {
      std::vector<std::string> paths;
      for (const auto& id : *plan.source_ids) {
        const auto* record = registry.find(id);
        if (!record) return fail("Source '" + id + "' is not registered.");
        paths.push_back(record->file_path);
      }
      return paths;
    });
    // An unknown id and a broken registry both come back as a failed result. Asking the registry
    // itself tells them apart, so the message that names the id is kept.
    if (!resolved && state.source_registry.is_broken()) return fail("Source registry unavailable");
    return resolved;
  }
  if (plan.source_paths.size() > kMaxExportSources) return fail(too_many);
  // Paths given directly are validated one by one and the first bad one ends the job; registered
  // ids take the path held in the registry instead.
  for (const auto& path : plan.source_paths) VORLANE_TRY(validate_user_path(path));
  return plan.source_paths;
}

Result<std::size_t> count_source_pages(const std::string& path) {
  const std::string prefix = "Could not read \"" + display_name(path) + "\": ";
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat status{};
  // When open fails, fstat is not called, so errno still belongs to the open.
  if (fd < 0 || ::fstat(fd, &status) != 0) {
    // Saved at once, because the close below may overwrite errno.
    const int error = errno;
    if (fd >= 0) ::close(fd);
    return fail(prefix + "IO error: " + os_error_text(error));
  }
  ::close(fd);
  // The assembly's own walk, so both agree on damaged trees.
  auto count = export_service::count_pdf_pages(path);
  if (!count) return fail(prefix + count.error());
  return *count;
}

// One run of one plan. State, app handle and plan are held by reference and have to outlive it,
// which run_export ensures by building the job and running it in a single expression. `run` fills
// `sources_` and `output_` before the method for either format reads them.
class ExportJob {
 public:
  ExportJob(AppState& state, framework::AppHandle& app, std::string_view id, CancelFlag flag, std::int64_t created_at,
            const ExportPlan& plan)
      : state_(state), app_(app), id_(id), flag_(std::move(flag)), created_at_(created_at), plan_(plan) {}

  // What can be refused early is checked before start_row, so bad sources or a missing folder
  // leave neither a row nor an event. From the row on, each failure passes through forget_row.
  Status run() {
    sources_ = VORLANE_TRY(resolve_sources(state_, plan_));
    // This name resolves the output path and goes into the row. For separate pages only the folder
    // of that path matters for the files.
    const std::string file_name = plan_.file_name.value_or("export.pdf");
    if (!plan_.output_directory) return fail("Output directory is required");
    output_ = VORLANE_TRY(export_service::resolve_output_path(state_.output_directories, *plan_.output_directory, file_name));
    if (!output_.has_parent_path()) return fail("Invalid output path");
    VORLANE_TRY(start_row(file_name));
    emit("running", 0, "Starting export…");
    // An unknown format is found only here, after the row and the first event, so its row is
    // removed again below.
    Status ended = plan_.format == "single-pdf"      ? single_pdf(file_name)
                   : plan_.format == "separate-pdfs" ? page_by_page(file_name)
                                                     : fail("Export format '" + plan_.format + "' not yet implemented");
    // A job that did not finish leaves no row, or the history would show it
    // as running for ever.
    if (!ended) forget_row();
    return ended;
  }

 private:
  // The flag is raised from another thread through cancel_export and is looked at only at set
  // points: once before a single PDF is built, and before each separate page. Raised after the
  // last look, it no longer stops the work.
  bool canceled() const { return flag_->load(); }

  void emit(std::string_view status, double progress, std::string_view message) {
    emit_export_status(app_, id_, status, message, progress);
  }

  // The path stored is the requested target, where no file of this job stands yet. If the process
  // dies, the sweep uses it to find the folder and the names of abandoned temporaries.
  Status start_row(const std::string& file_name) {
    const std::string names = to_json_text(Json(plan_.source_file_names));
    auto connection = VORLANE_TRY(state_.db_pool->acquire());
    VORLANE_TRY(connection->execute(kStartJob, id_, created_at_, names,
                                    static_cast<std::int64_t>(plan_.source_file_names.size()),
                                    static_cast<std::int64_t>(plan_.page_count),
                                    static_cast<std::int64_t>(plan_.input_bytes), plan_.format, file_name,
                                    path_text(output_)));
    return {};
  }

  // Path and name are written again because they can differ from those of start_row: a taken name
  // moves to a numbered one, and separate pages record their folder.
  Status finish_row(std::uint64_t bytes, const fs::path& path, const std::string& name) {
    auto connection = VORLANE_TRY(state_.db_pool->acquire());
    // A row gone meanwhile (history cleared) is no failure.
    VORLANE_TRY(connection->execute(kFinishJob, static_cast<std::int64_t>(bytes), path_text(path), name, id_));
    return {};
  }

  // The job already has its own error to report, so trouble here is only logged. Deleting a row
  // that is already gone is not an error.
  void forget_row() {
    auto connection = state_.db_pool->acquire();
    auto removed = connection ? (*connection)->execute(kForgetJob, id_) : Result<std::int64_t>(fail(connection.error()));
    if (!removed) kLog.warn("could not remove the row of export job " + id_ + ": " + removed.error());
  }

  Status single_pdf(const std::string& requested_name) {
    pause_for_tests(id_);
    // Looked at before a name is chosen or a page counted, so a job canceled by now has written no
    // file.
    if (canceled()) {
      emit("cancelled", 0, "Cancelled");
      return fail(std::string(kCanceled));
    }
    const auto free = VORLANE_TRY(first_free_output_path(output_));
    // Collected before the 20 % event, as it may have to parse each source to count its pages, and
    // a failure there still comes before any output.
    const auto pages = VORLANE_TRY(collect_export_pages(plan_, sources_));
    emit("running", 20, "Building PDF…");
    // The claim starts at the free candidate; a name taken since moves on
    // to the next free one, never replacing it.
    const fs::path written = VORLANE_TRY(blocking_task([&] {
      return export_service::build_export_pdf(sources_, pages, output_, export_service::system_file_system(),
                                              free.candidate);
    }));
    // The PDF is already in place at this point, so a size that cannot be read counts as 0 instead
    // of failing the job.
    const std::uint64_t bytes = blocking_task([&]() -> Result<std::uint64_t> {
                                  struct stat status{};
                                  return ::stat(written.c_str(), &status) == 0 ? static_cast<std::uint64_t>(status.st_size) : 0;
                                }).value_or(0);
    const std::string last = written.filename().native();
    // The row takes the name really written, which may carry a number. If that name is not valid
    // UTF-8, the requested one stands in for it.
    VORLANE_TRY(finish_row(bytes, written, text::to_valid_utf8(last) == last ? last : requested_name));
    emit("completed", 100, "Done");
    return {};
  }

  Status page_by_page(const std::string& requested_name) {
    const fs::path folder = output_.parent_path();
    VORLANE_TRY(blocking_task([&]() -> Status {
      std::error_code error;
      fs::create_directories(folder, error);
      if (error) return fail(os_error_text(error));
      return {};
    }));
    const auto pages = VORLANE_TRY(collect_export_pages(plan_, sources_));
    std::vector<fs::path> written;
    // The row names the folder and what was written in it, not a file that
    // never existed.
    const auto bytes = save_pages(folder, pages, written);
    // A row that cannot be finished counts as a failed save, so the pages already written are
    // removed along with it.
    const Status saved = bytes ? finish_row(*bytes, folder, requested_name) : Status(fail(bytes.error()));
    if (saved) {
      emit("completed", 100, "Done");
      return {};
    }
    blocking_task([&]() -> Status {
      for (const auto& file : written) ::unlink(file.c_str());  // only what this run claimed
      return {};
    });
    // The flag alone picks the event. If a cancel is raised while another failure ends the run,
    // the event says "cancelled" and the returned message is still that of the failure.
    if (canceled())
      emit("cancelled", 0, "Cancelled");
    else
      emit("error", 0, "Export failed");
    return fail(saved.error());
  }

  // Writes page_0001.pdf … into `folder`, each at its first free name; answers
  // the bytes written.
  Result<std::uint64_t> save_pages(const fs::path& folder, const std::vector<ExportPageSpec>& pages,
                                   std::vector<fs::path>& written) {
    const std::size_t n = pages.size();
    std::uint64_t total = 0;
    // One object serves the whole loop, so it has to stay outside it for the parsed sources to be
    // shared between pages.
    export_service::PageByPageExport split(sources_);  // parses each source once, for all its pages
    for (std::size_t k = 1; k <= n; ++k) {
      if (canceled()) return fail(std::string(kCanceled));
      // Progress counts the pages already finished: of 4 pages, the third is announced at (3 - 1)
      // / 4 = 50 %, and 100 comes only with "completed". Without pages the loop does not run, so
      // `n` is not a zero divisor.
      emit("running", static_cast<double>(k - 1) / static_cast<double>(n) * 100.0,
           "Saving page " + std::to_string(k) + " of " + std::to_string(n) + "…");
      char name[32];
      // The number is the place in the output, not the page's number in its source: the seventh
      // becomes page_0007.pdf, the ten-thousandth page_10000.pdf. Even a 20-digit number fits: 5 +
      // 20 + 4 characters and the final null make 30 of 32 bytes. The sweep recognizes these
      // names, so a new pattern has to be changed there too.
      std::snprintf(name, sizeof name, "page_%04zu.pdf", k);
      const fs::path page = VORLANE_TRY(blocking_task(
          [&] { return split.write_page(pages[k - 1], folder / name); }));
      // Goes straight into the caller's list, so after a failure on page 3 that list holds pages 1
      // and 2, the files to take back.
      written.push_back(page);
      struct stat status{};
      if (::stat(page.c_str(), &status) == 0) total += static_cast<std::uint64_t>(status.st_size);
    }
    return total;
  }

  AppState& state_;
  framework::AppHandle& app_;
  // An owned copy of the id, since the constructor is handed only a view.
  const std::string id_;
  // Shared with the entry in `export_jobs`, so the flag stays valid for the job even if that entry
  // goes first.
  const CancelFlag flag_;
  const std::int64_t created_at_;
  const ExportPlan& plan_;
  // Page specs refer to it by `source_index`, so its order must not change once pages have been
  // collected.
  std::vector<std::string> sources_;
  fs::path output_;
};

}  // namespace

Result<ExportPlan> parse_export_plan(const Json& value) {
  ExportPlan plan;
  if (value.is_array()) {
    const std::size_t given = value.size();
    for (unsigned i = 0; i < kPlanFieldCount; ++i) {
      // Even optional places have to be present in the array form, with null where nothing is
      // meant. The check comes inside the loop, so a bad value in an earlier place is reported
      // ahead of the missing ones.
      if (i >= given)
        return fail("invalid length " + std::to_string(given) + ", expected struct ExportPlan with " +
                    std::to_string(kPlanFieldCount) + " elements");
      VORLANE_TRY(kPlanFields[i].read(plan, value[i]));
    }
    // Tested last: with 14 values, a wrong type among the first 13 is reported instead of the
    // length.
    if (given > kPlanFieldCount)
      return fail("invalid length " + std::to_string(given) + ", expected fewer elements in array");
    return plan;
  }
  if (!value.is_object()) return fail(invalid_type(value, "struct ExportPlan"));
  // A key cannot come twice: the message was parsed into an object before
  // any command saw it.
  for (const auto& [key, item] : value.items()) {
    const auto known = std::ranges::find_if(kPlanFields, [&](const PlanField& f) { return key == f.key; });
    if (known != std::end(kPlanFields)) VORLANE_TRY(known->read(plan, item));
  }
  // A required key that is present with null has already failed in its reader, so only absence is
  // left to test.
  for (const auto& f : kPlanFields)
    if (f.required && !value.contains(f.key)) return fail("missing field `" + std::string(f.key) + "`");
  return plan;
}

Result<std::string> run_export(AppState& state, framework::AppHandle& app, const ExportPlan& plan) {
  const std::string job_id = random::uuid_v4();
  const std::int64_t created_at = unix_seconds_now();
  auto flag = std::make_shared<std::atomic<bool>>(false);
  // The flag is registered before the job inserts its row. A sweep that finds the row of a running
  // job therefore finds its entry too and leaves both row and temporaries alone.
  VORLANE_TRY(state.export_jobs.with([&](auto& jobs) { jobs[job_id] = flag; }));
  // Runs to its end on this thread. Until it returns, the id is known to the interface only from
  // the status events, which is where a cancel can get it.
  const Status ended = ExportJob(state, app, job_id, flag, created_at, plan).run();
  (void)state.export_jobs.with([&](auto& jobs) { jobs.erase(job_id); });  // a broken lock leaves the entry
  if (!ended) {
    kLog.error("run_export failed (job " + job_id + "): " + ended.error());
    return fail(ended.error());
  }
  return job_id;
}

Status cancel_export(AppState& state, std::string_view job_id) {
  if (is_blank(job_id)) return fail("job_id is required");
  // Only raises the flag and returns; it does not wait for the job to notice. The lock on the
  // table keeps the entry from being erased between the lookup and the store.
  return state.export_jobs.with([&](auto& jobs) {
    if (const auto it = jobs.find(std::string(job_id)); it != jobs.end()) it->second->store(true);
  });
}

Result<std::vector<ExportPageSpec>> collect_export_pages(const ExportPlan& plan, const std::vector<std::string>& sources) {
  const std::size_t source_count = sources.size();
  std::vector<ExportPageSpec> pages;
  // An empty list means the same as none: each page of each source, rather than an export without
  // pages.
  if (plan.page_indices && !plan.page_indices->empty()) {
    const auto& indices = *plan.page_indices;
    // A side list that is missing or too short reads as 0. With two sources, page indices {4, 7},
    // source indices {1} and no rotations, the result is page 4 of source 1 and page 7 of source
    // 0, both with rotation 0.
    const auto at = [](const auto& list, std::size_t i) {
      return list && i < list->size() ? (*list)[i] : typename std::decay_t<decltype(*list)>::value_type{};
    };
    pages.reserve(indices.size());
    for (std::size_t i = 0; i < indices.size(); ++i) {
      const std::uint64_t source = at(plan.page_source_indices, i);
      // Without sources even the default 0 is out of range, so an explicit page list cannot go
      // through with nothing to read from. The page index itself is not compared with the source's
      // length here.
      if (source >= source_count)
        return fail("page_source_indices[" + std::to_string(i) + "]=" + std::to_string(source) +
                    " out of range (sources=" + std::to_string(source_count) + ")");
      pages.push_back({.source_index = source, .page_index = indices[i], .rotation = at(plan.page_rotations, i)});
    }
    return pages;
  }
  for (std::size_t k = 0; k < source_count; ++k) {
    if (sources[k].empty())
      return fail("Missing source path for source " + std::to_string(k + 1) + " of " + std::to_string(source_count) + ".");
    const std::size_t count = VORLANE_TRY(count_source_pages(sources[k]));
    // Both indices count from zero: sources of two and one pages give (0, 0), (0, 1), (1, 0).
    for (std::size_t j = 0; j < count; ++j) pages.push_back({.source_index = k, .page_index = j, .rotation = 0});
  }
  return pages;
}

// Finds a name but does not reserve it. Another process may take it before the file is claimed, so
// the result is a starting point for the claim and no promise. The last candidate is tried as
// well, and a name that cannot be formed ends the search.
Result<FreeOutputPath> first_free_output_path(const fs::path& target) {
  for (unsigned n = 0; n <= export_service::kLastOutputCandidate; ++n) {
    fs::path candidate = VORLANE_TRY(export_service::numbered_output_path(target, n));
    struct stat status{};
    // Only "no such file" is free: a dangling link or an entry we cannot see
    // into is somebody's.
    if (::lstat(candidate.c_str(), &status) != 0 && errno == ENOENT) return FreeOutputPath{std::move(candidate), n};
  }
  return fail("Could not find an available output file name.");
}

void emit_export_status(framework::AppHandle& app, std::string_view job_id, std::string_view status,
                        std::string_view message, double progress) {
  // Events are sent in the middle of a job, so an exception here must not unwind into it and turn
  // finished work into a failure.
  try {
    app.emit("export-status-changed",
             Json{{"job_id", job_id}, {"status", status}, {"progress", progress}, {"message", message}});
  } catch (const std::exception& e) {
    kLog.debug(std::string("export-status-changed not sent: ") + e.what());
  }
}

// Passing an empty function removes the hook, as pause_for_tests calls it only when one is set.
void set_export_pause_hook(std::function<void(std::string_view job_id)> hook) {
  std::lock_guard lock(pause_hook_mutex);
  pause_hook() = std::move(hook);
}

}  // namespace vorlane::commands
