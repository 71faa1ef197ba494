#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

// The process-wide log sink: records at Info and above go to a console stream
// and to a size-limited file, one line each, in the same format on both.
namespace vorlane::log {

enum class Level { error, warn, info, debug, trace };

inline constexpr std::uint64_t kMaxFileBytes = 2'097'152;

struct Config {
  FILE* console = stdout;                    // nullptr: no console target
  std::optional<std::filesystem::path> file;  // created with its parents when missing
  std::uint64_t max_file_bytes = kMaxFileBytes;
};

// Replaces the targets; safe to call while other threads log.
void configure(Config config);

void write(Level level, std::string_view target, std::string_view message);

// "[2025-03-01][09:14:07][target][INFO] message", without the line end.
std::string format_line(Level level, std::string_view target, std::string_view message,
                        std::chrono::system_clock::time_point when);

// A named log target; every module logs through one of these.
struct Channel {
  std::string_view target;
  void error(std::string_view message) const { write(Level::error, target, message); }
  void warn(std::string_view message) const { write(Level::warn, target, message); }
  void info(std::string_view message) const { write(Level::info, target, message); }
  void debug(std::string_view message) const { write(Level::debug, target, message); }
};

// Start-up, setup and database records carry the crate-level target alone.
inline constexpr Channel core{"vorlane_desktop_lib"};

}  // namespace vorlane::log
