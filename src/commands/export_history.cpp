/*
 * Stores finished export jobs in the table recent_jobs and reads them back as a list or as one
 * job's state. A summary goes from JSON through parse_complete_export_job_input, which touches no
 * database, into complete_export_job, which writes the row. The state is not a column of its own:
 * get_export_status derives it from output_bytes, where 0 stands for a job still running.
 */
#include "commands/export_history.h"

#include <algorithm>
#include <array>
#include <utility>

#include "commands/export_fields.h"
#include "commands/export_leftovers.h"
#include "commands/settings.h"
#include "lib/database.h"

namespace vorlane::commands {
namespace {

using namespace export_fields;

// A row that clashes on a unique key is replaced whole instead of failing the insert.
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
// get_export_status reads these two columns by position, so their order here matters.
constexpr std::string_view kJobStatus = "SELECT output_bytes, output_path FROM recent_jobs WHERE id = ?1";

constexpr std::int64_t kDefaultJobLimit = 50;
constexpr std::int64_t kMaxJobLimit = 1'000;

}  // namespace

// Stops at the first problem in the order read: with both jobId and pageCount wrong, only jobId is
// reported. Keys it does not ask for are ignored, and an empty sourceFileNames is accepted.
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
  // Answers success without a row, so the caller cannot tell from the result that nothing was
  // stored.
  if (read_setting_flag("hide_saved_files")) return {};
  // The `replace` handler turns invalid UTF-8 in a name into U+FFFD; the default one would throw.
  const std::string names = Json(input.source_file_names).dump(-1, ' ', false, Json::error_handler_t::replace);
  auto connection = VORLANE_TRY(pool.acquire());
  VORLANE_TRY(connection->execute(kInsertJob, input.job_id, unix_seconds_now(), names,
                                  static_cast<std::int64_t>(input.source_file_names.size()), input.page_count,
                                  input.input_bytes, input.output_kind, input.output_bytes, input.output_name,
                                  input.output_path));
  return {};
}

Result<Json> list_recent_jobs(db::Pool& pool, std::optional<std::int64_t> limit) {
  // Rows of jobs a kill ended half-way are being dropped at start-up.
  wait_for_unfinished_exports_sweep();
  // Absent gives 50, 0 or -5 gives 1, and 5,000 gives 1,000. The lower bound matters because
  // SQLite takes a negative LIMIT as no limit.
  const std::int64_t effective = limit ? std::clamp<std::int64_t>(*limit, 1, kMaxJobLimit) : kDefaultJobLimit;
  auto connection = VORLANE_TRY(pool.acquire());
  auto statement = VORLANE_TRY(connection->prepare(kListJobs, effective));
  Json rows = Json::array();
  while (VORLANE_TRY(statement.step())) {
    // Strict reads: one NULL or mistyped value fails the whole list rather
    // than handing Home a row with made-up zeros.
    Json row = Json::object();
    // Values are fetched by column name, so each name in kJobColumns must also be selected by
    // kListJobs.
    for (const auto& [name, is_text] : kJobColumns)
      row[name] = is_text ? Json(VORLANE_TRY(statement.decode_text(name))) : Json(VORLANE_TRY(statement.decode_int64(name)));
    rows.push_back(std::move(row));
  }
  return rows;
}

Result<Json> get_export_status(db::Pool& pool, std::string_view job_id) {
  auto connection = VORLANE_TRY(pool.acquire());
  auto statement = VORLANE_TRY(connection->prepare(kJobStatus, job_id));
  Json status = Json::object();
  status["job_id"] = job_id;
  // An unknown id is an answer with status "unknown", not a failure; a failure here means the
  // database could not be read.
  if (!VORLANE_TRY(statement.step())) {
    status["status"] = "unknown";
    status["output_path"] = nullptr;
    status["progress"] = nullptr;
    status["error_message"] = "Job not found";
    return status;
  }
  // run_export's row starts with 0 bytes and gets its size at the end, so anything above 0 means
  // finished.
  const bool completed = statement.int64(0) > 0;
  status["status"] = completed ? "completed" : "running";
  status["output_path"] = statement.text(1);
  // 50 is a fixed figure for a running job, not a measured one; the measured progress goes out in
  // the status events.
  status["progress"] = completed ? 100 : 50;
  status["error_message"] = nullptr;
  return status;
}

}  // namespace vorlane::commands
