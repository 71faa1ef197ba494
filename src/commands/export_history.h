#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "framework/json.h"

namespace vorlane::db {
class Pool;
}

// The export history in `recent_jobs` that Home lists as "Saved files".
namespace vorlane::commands {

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

}  // namespace vorlane::commands
