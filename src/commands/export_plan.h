#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "framework/json.h"

// The plan `run_export` takes.
namespace vorlane::commands {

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

}  // namespace vorlane::commands
