#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "framework/app.h"
#include "framework/json.h"
#include "services/export_service/pdf_assembly.h"
#include "state/app_state.h"

namespace vorlane::db {
class Pool;
}

// Native export jobs, files the interface assembled, written into picked
// folders, and the export history in `recent_jobs` that Home lists as "Saved
// files".
namespace vorlane::commands {

// The padded base64 length of the largest artifact, and that artifact's size.
inline constexpr std::size_t kMaxArtifactBase64 = 699'050'668;
inline constexpr std::uint64_t kMaxArtifactBytes = 524'288'000;
inline constexpr std::size_t kMaxArtifactsPerDelete = 1'024;

// Checks `data_base64` in place, then decodes it in chunks into a temporary
// file beside the target and claims the first free name; answers the path.
// The claimed file is remembered as written in this run.
Result<std::string> write_export_artifact(AppState& state, const std::string& data_base64, std::string_view job_id,
                                          std::string_view destination_folder, std::string_view file_name);

// Removes each path that lies in a picked folder and is still the very file
// write_export_artifact claimed in this run; every other path is skipped
// without a word.
Status delete_export_artifacts(AppState& state, std::span<const std::string> paths);

struct CompleteExportJobInput {
  std::string job_id;
  std::vector<std::string> source_file_names;
  std::uint64_t page_count = 0;
  std::uint64_t input_bytes = 0;
  std::string output_kind;
  std::uint64_t output_bytes = 0;
  std::string output_name;
  std::string output_path;
};

// Reads the `summary` argument strictly: every key required, counts
// non-negative integers ("missing field `pageCount`", "invalid value: integer
// `-1`, expected u64", ...).
Result<CompleteExportJobInput> parse_complete_export_job_input(const Json& value);

// Stores the row of a job a client road finished, unless hide_saved_files
// reads on.
Status complete_export_job(db::Pool& pool, const CompleteExportJobInput& input);

// The newest rows; `limit` absent means 50, else clamped to 1..1000.
Result<Json> list_recent_jobs(db::Pool& pool, std::optional<std::int64_t> limit);

// The job's state as its row tells it.
Result<Json> get_export_status(db::Pool& pool, std::string_view job_id);

// The canonical path of each registered source among `source_ids`.
Result<Json> get_source_paths(AppState& state, std::span<const std::string> source_ids);

// The flat plan `run_export` takes, in the order of its array form.
struct ExportPlan {
  std::string format;
  std::optional<std::string> output_directory;
  std::optional<std::string> file_name;
  std::optional<std::string> compression_level;  // read, not used
  bool compression_linearize = false;            // read, not used
  std::vector<std::string> source_paths;
  std::optional<std::vector<std::string>> source_ids;
  std::optional<std::vector<std::uint64_t>> page_indices;
  std::optional<std::vector<std::int32_t>> page_rotations;
  std::optional<std::vector<std::uint64_t>> page_source_indices;
  std::vector<std::string> source_file_names;
  std::uint64_t page_count = 0;
  std::uint64_t input_bytes = 0;
};

inline constexpr std::size_t kMaxExportSources = 256;

// Reads the plan as an object (unknown keys ignored) or as an array of its
// thirteen values, with the texts the interface shows ("missing field
// `format`", "invalid value: integer `-1`, expected u64", "invalid length 1,
// expected struct ExportPlan with 13 elements", ...).
Result<ExportPlan> parse_export_plan(const Json& value);

// Registers a job under a new id, runs it to its end and answers the id, or
// the job's message (logged once with the id). Blocks while the job runs.
Result<std::string> run_export(AppState& state, framework::AppHandle& app, const ExportPlan& plan);

// Raises the cancel flag of a running job; an unknown id changes nothing.
Status cancel_export(AppState& state, std::string_view job_id);

// The pages to assemble, in output order: the plan's page list, or every page
// of every source when it has none (each source is parsed to count them).
Result<std::vector<export_service::ExportPageSpec>> collect_export_pages(const ExportPlan& plan,
                                                                         const std::vector<std::string>& sources);

struct FreeOutputPath {
  std::filesystem::path path;
  unsigned candidate = 0;  // its number among the target's candidates
};

// The first candidate of `target` with nothing at all at its name: a folder,
// a dangling link or an entry that cannot be examined counts as taken.
// Nothing is created; the assembly claims the name without replacing later.
Result<FreeOutputPath> first_free_output_path(const std::filesystem::path& target);

// Sends `export-status-changed` to every web view; failures are not reported.
void emit_export_status(framework::AppHandle& app, std::string_view job_id, std::string_view status,
                        std::string_view message, double progress);

// For tests only: called with the job id just before the single-PDF road
// looks at the cancel flag, so a test can cancel or clear the history there.
void set_export_pause_hook(std::function<void(std::string_view job_id)> hook);

}  // namespace vorlane::commands
