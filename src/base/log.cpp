/*
 * Formats log records and writes them to a console stream, a file, or both. One process-wide Sink
 * holds the targets; its mutex is taken by configure() and write(), and the helpers that receive a
 * Sink rely on the caller holding it. A record is filtered and formatted before the lock, then
 * written to each target and flushed. The file is kept under its limit by deleting it and starting
 * anew, so older records are dropped.
 */
#include "base/log.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <memory>
#include <mutex>
#include <system_error>

namespace vorlane::log {
namespace {

struct FileCloser {
  void operator()(FILE* f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<FILE, FileCloser>;

struct Sink {
  std::mutex mutex;
  Config config;
  FilePtr file;
};

Sink& sink() {
  static Sink instance;
  return instance;
}

std::string_view level_name(Level level) {
  switch (level) {
    case Level::error: return "ERROR";
    case Level::warn: return "WARN";
    case Level::info: return "INFO";
    case Level::debug: return "DEBUG";
    case Level::trace: return "TRACE";
  }
  return "INFO";
}

// Relies on Level being declared from most to least severe; reordering the enum changes what is
// logged.
bool passes(Level level) { return level <= Level::info; }

void open_file(Sink& s) {
  // The old file is closed first, so without a configured path, or after a failed open, `file` is
  // null and records skip it.
  s.file.reset();
  if (!s.config.file) return;
  std::error_code ec;
  // The error is ignored because fopen() then fails too and reports the reason.
  std::filesystem::create_directories(s.config.file->parent_path(), ec);
  // "e": close-on-exec, so a restarted program does not inherit the file.
  s.file.reset(std::fopen(s.config.file->c_str(), "abe"));
  if (!s.file) {
    std::fprintf(stderr, "log: cannot open %s: %s\n", s.config.file->c_str(), std::strerror(errno));
    return;
  }
}

// The size of the open file itself: the logs can be emptied under the sink,
// which goes on appending from byte 0.
std::uint64_t open_file_size(FILE* file) {
  struct stat info {};
  // A failed fstat counts as 0, which keeps the current file in use.
  return fstat(fileno(file), &info) == 0 ? static_cast<std::uint64_t>(info.st_size) : 0;
}

void append_to_file(Sink& s, const std::string& line) {
  if (!s.file) return;
  // A record that would take a non-empty file past the limit starts a new file.
  const std::uint64_t size = open_file_size(s.file.get());
  // With a limit of 100, a 20-byte line on a 90-byte file would make 110, so the file is replaced
  // first. An empty file takes a line of any length, or an oversized one would force a new file
  // without end.
  if (size > 0 && size + line.size() > s.config.max_file_bytes) {
    s.file.reset();
    std::error_code ec;
    std::filesystem::remove(*s.config.file, ec);
    open_file(s);
    // If reopening fails, this record and later ones miss the file until configure() is called
    // again.
    if (!s.file) return;
  }
  std::fwrite(line.data(), 1, line.size(), s.file.get());
  // Flushing each record also makes the next fstat count it, as buffered bytes do not show in the
  // file's size.
  std::fflush(s.file.get());
}

}  // namespace

void configure(Config config) {
  Sink& s = sink();
  std::lock_guard lock(s.mutex);
  s.config = std::move(config);
  open_file(s);
}

std::string format_line(Level level, std::string_view target, std::string_view message,
                        std::chrono::system_clock::time_point when) {
  const std::time_t t = std::chrono::system_clock::to_time_t(when);
  std::tm utc{};
  gmtime_r(&t, &utc);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "[%Y-%m-%d][%H:%M:%S]", &utc);
  std::string line = stamp;
  line += '[';
  line += target;
  line += "][";
  line += level_name(level);
  line += "] ";
  line += message;
  return line;
}

void write(Level level, std::string_view target, std::string_view message) {
  if (!passes(level)) return;
  std::string line = format_line(level, target, message, std::chrono::system_clock::now());
  line += '\n';
  Sink& s = sink();
  std::lock_guard lock(s.mutex);
  if (s.config.console) {
    std::fwrite(line.data(), 1, line.size(), s.config.console);
    std::fflush(s.config.console);
  }
  append_to_file(s, line);
}

}  // namespace vorlane::log
