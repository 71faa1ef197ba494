#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "framework/json.h"
#include "state/app_state.h"

namespace vorlane::db {
class Pool;
}

// Files the interface assembled, written into picked folders, and the export
// history in `recent_jobs` that Home lists as "Saved files".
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

}  // namespace vorlane::commands
