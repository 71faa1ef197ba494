#pragma once

#include <string_view>

#include "base/result.h"
#include "framework/json.h"

// The log folder for the Storage pane: how large the logs are, emptying them,
// and showing the folder in the file manager.
namespace vorlane::commands {

// A log file's name: the extension after its last "." is "log" in any case.
// ".log", ".." and "Vorlane.log.1" have none or another.
bool has_log_extension(std::string_view name);

// LogsInfo: `dir` and `size_bytes`, the total of the log files directly in it
// (0 when the folder does not exist).
Result<Json> get_logs_info();

// Truncates every log file in listing order; the sink keeps writing to its
// file, from byte 0. A missing folder is nothing to clear.
Status clear_logs();

// Makes the log folder and opens it with the desktop.
Status reveal_logs();

}  // namespace vorlane::commands
