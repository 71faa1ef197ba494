#include "commands/exports.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <filesystem>
#include <string>
#include <system_error>

#include "base/base64.h"
#include "commands/settings.h"
#include "lib/arguments.h"
#include "lib/database.h"
#include "services/export_service/output_file.h"
#include "services/export_service/output_paths.h"

namespace vorlane::commands {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kTooLarge = "Artifact exceeds maximum size of 500 MB";
constexpr std::string_view kJobIdRequired = "Export job id is required.";

constexpr std::string_view kInsertJob =
    "INSERT OR REPLACE INTO recent_jobs (id, created_at, source_file_names_json, source_file_count, page_count,\n"
    "input_bytes, output_kind, output_bytes, output_name, output_path)\n"
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)";
constexpr std::string_view kListJobs =
    "SELECT id, created_at, source_file_names_json, source_file_count, page_count, input_bytes, output_kind,\n"
    "output_bytes, output_name, output_path\n"
    "FROM recent_jobs\n"
    "ORDER BY created_at DESC\n"
    "LIMIT ?1";
constexpr std::string_view kJobStatus = "SELECT output_bytes, output_path FROM recent_jobs WHERE id = ?1";

constexpr std::int64_t kDefaultJobLimit = 50;
constexpr std::int64_t kMaxJobLimit = 1'000;

// Decoded bytes per chunk: the text is never decoded whole.
constexpr std::size_t kDecodeChunkBytes = 768 * 1'024;

bool is_blank(std::string_view text) {
  // The ASCII blanks and the Unicode spaces an id could be typed with.
  static constexpr std::array<std::string_view, 6> kWide = {"\u00a0", "\u2028", "\u2029", "\u3000", "\u0085", "\u202f"};
  while (!text.empty()) {
    if (std::string_view(" \t\n\r\f\v").find(text.front()) != std::string_view::npos) {
      text.remove_prefix(1);
      continue;
    }
    const auto wide = std::ranges::find_if(kWide, [&](std::string_view w) { return text.starts_with(w); });
    const bool en_space = text.size() >= 3 && static_cast<unsigned char>(text[0]) == 0xe2 &&
                          static_cast<unsigned char>(text[1]) == 0x80 && static_cast<unsigned char>(text[2]) >= 0x80 &&
                          static_cast<unsigned char>(text[2]) <= 0x8a;  // U+2000..U+200A
    if (wide == kWide.end() && !en_space) return false;
    text.remove_prefix(wide != kWide.end() ? wide->size() : 3);
  }
  return true;
}

std::int64_t unix_seconds_now() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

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

Result<std::uint64_t> count_field(const Json& object, const char* key) {
  const Json* value = VORLANE_TRY(field(object, key));
  if (value->is_number_unsigned()) return value->get<std::uint64_t>();
  if (value->is_number_integer()) return fail("invalid value: " + Arguments::describe(*value) + ", expected u64");
  return fail(invalid_type(*value, "u64"));
}

}  // namespace

Result<std::string> write_export_artifact(AppState& state, const std::string& data_base64, std::string_view job_id,
                                          std::string_view destination_folder, std::string_view file_name) {
  if (data_base64.size() > kMaxArtifactBase64) return fail(std::string(kTooLarge));
  const auto decoded_size = base64::check(data_base64);
  if (!decoded_size) return fail("Invalid artifact payload: " + decoded_size.error());
  if (*decoded_size > kMaxArtifactBytes) return fail(std::string(kTooLarge));
  if (is_blank(job_id)) return fail(std::string(kJobIdRequired));

  const fs::path target =
      VORLANE_TRY(export_service::resolve_output_path(state.output_directories, destination_folder, file_name));
  if (!target.has_parent_path()) return fail("Invalid output path.");
  std::error_code error;
  fs::create_directories(target.parent_path(), error);
  if (error) return fail(error.message());

  auto file = VORLANE_TRY(export_service::TemporaryFile::create_beside(target, "tmp"));
  VORLANE_TRY(base64::decode_checked(data_base64, kDecodeChunkBytes, [&](std::string_view bytes) -> Status {
    if (auto written = file.write(bytes); !written) return fail("Failed to write temp file: " + written.error());
    return {};
  }));
  struct stat identity{};
  if (::stat(file.path().c_str(), &identity) != 0) return fail(std::error_code(errno, std::generic_category()).message());
  const fs::path claimed = VORLANE_TRY(file.claim(target, 0));
  // A broken registry only means the file can never be deleted again by us.
  (void)state.written_artifacts.with([&](auto& written) {
    written[claimed] = {static_cast<std::uint64_t>(identity.st_dev), static_cast<std::uint64_t>(identity.st_ino)};
  });
  return claimed.string();
}

Status delete_export_artifacts(AppState& state, std::span<const std::string> paths) {
  if (paths.size() > kMaxArtifactsPerDelete) return fail("Too many artifacts to delete");
  const auto folders = VORLANE_TRY(state.output_directories.with([](const auto& set) { return set; }));
  for (const auto& path : paths) {
    std::error_code error;
    const fs::path canonical = fs::canonical(path, error);
    if (error) continue;
    if (std::ranges::none_of(folders, [&](const fs::path& folder) { return lies_in(canonical, folder); })) continue;
    (void)state.written_artifacts.with([&](auto& written) {
      const auto known = written.find(canonical);
      if (known == written.end()) return;
      struct stat now{};
      if (::lstat(canonical.c_str(), &now) != 0 || !S_ISREG(now.st_mode) ||
          static_cast<std::uint64_t>(now.st_dev) != known->second.device ||
          static_cast<std::uint64_t>(now.st_ino) != known->second.inode)
        return;  // another file stands there now: not ours to remove
      if (::unlink(canonical.c_str()) == 0) written.erase(known);
    });
  }
  return {};
}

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
  if (read_setting_flag("hide_saved_files")) return {};
  const std::string names = Json(input.source_file_names).dump(-1, ' ', false, Json::error_handler_t::replace);
  auto connection = VORLANE_TRY(pool.acquire());
  VORLANE_TRY(connection->execute(kInsertJob, input.job_id, unix_seconds_now(), names,
                                  static_cast<std::int64_t>(input.source_file_names.size()), input.page_count,
                                  input.input_bytes, input.output_kind, input.output_bytes, input.output_name,
                                  input.output_path));
  return {};
}

Result<Json> list_recent_jobs(db::Pool& pool, std::optional<std::int64_t> limit) {
  const std::int64_t effective = limit ? std::clamp<std::int64_t>(*limit, 1, kMaxJobLimit) : kDefaultJobLimit;
  auto connection = VORLANE_TRY(pool.acquire());
  auto statement = VORLANE_TRY(connection->prepare(kListJobs, effective));
  Json rows = Json::array();
  while (VORLANE_TRY(statement.step())) {
    Json row = Json::object();
    row["id"] = statement.text(0);
    row["created_at"] = statement.int64(1);
    row["source_file_names_json"] = statement.text(2);
    row["source_file_count"] = statement.int64(3);
    row["page_count"] = statement.int64(4);
    row["input_bytes"] = statement.int64(5);
    row["output_kind"] = statement.text(6);
    row["output_bytes"] = statement.int64(7);
    row["output_name"] = statement.text(8);
    row["output_path"] = statement.text(9);
    rows.push_back(std::move(row));
  }
  return rows;
}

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

}  // namespace vorlane::commands
