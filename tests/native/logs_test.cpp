/*
 * Exercises the log folder commands on real files: reporting the total size, emptying the logs and
 * opening the folder on the desktop. Counting and clearing are called in-process against a
 * temporary home, while the reveal tests and the system error texts go through the separate host
 * program, which takes JSON request lines and prints one answer line for each. Tests that launch
 * something put a fake file manager in place first and then look for the file it records to.
 */
#include "commands/logs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "base/log.h"
#include "fake_desktop.h"
#include "invoke_host.h"
#include "platform/desktop_open.h"

namespace vorlane::commands {
namespace {

namespace fs = std::filesystem;
using testing_support::read_text;
using testing_support::host_request;
using testing_support::run_invoke_host;
using testing_support::TempHome;
using testing_support::write_filler_file;
using testing_support::desktop_env;
using testing_support::install_fake_file_manager;

// The x delimiter is needed because the text itself contains a parenthesis followed by a quote,
// which would end a plain raw string early. Error 20 is ENOTDIR on Linux.
const std::string kNotADirectory = R"x({"error":"Not a directory (os error 20)"})x";

fs::path log_folder(const TempHome& home) { return home.root() / "state" / "com.dralix.vorlane" / "logs"; }

// Expected answers are compared as dumped text, so the folder path has to match as well as the
// size.
Json logs_info(const TempHome& home, std::uint64_t size) {
  return Json{{"dir", log_folder(home).string()}, {"size_bytes", size}};
}

TEST(LogExtension, OnlyAFinalLogInAnyCase) {
  // A name needs something before its final extension: "..log" counts because a dot precedes
  // ".log", while ".log" alone is a hidden file without an extension.
  for (const char* name : {"Vorlane.log", "old.LOG", "a.Log", "..log", "x.y.log"}) EXPECT_TRUE(has_log_extension(name)) << name;
  for (const char* name : {".log", "..", ".", "Vorlane.log.1", "log", "notes.txt", "a.logs", "a.lo", "a."})
    EXPECT_FALSE(has_log_extension(name)) << name;
}

TEST(Logs, CountsAndClearsOnlyTheLogFiles) {
  TempHome home;
  const fs::path folder = log_folder(home);
  write_filler_file(folder / "Vorlane.log", 5'000);
  write_filler_file(folder / "old.LOG", 1'000);
  write_filler_file(folder / "notes.txt", 300);
  // A directory with a log name: it must be neither counted nor entered, so the file inside keeps
  // its 200 bytes.
  write_filler_file(folder / "x.log" / "inner.log", 200);
  write_filler_file(folder / ".log", 70);
  write_filler_file(folder / "Vorlane.log.1", 90);

  const auto info = get_logs_info();
  ASSERT_TRUE(info) << info.error();
  // Only 5'000 + 1'000 count; taking in every file would give 6'660.
  EXPECT_EQ(info->dump(), logs_info(home, 6'000).dump());

  const Status cleared = clear_logs();
  ASSERT_TRUE(cleared) << cleared.error();
  // Clearing truncates the files to zero bytes and leaves them in place; file_size would throw if
  // they had been removed.
  EXPECT_EQ(fs::file_size(folder / "Vorlane.log"), 0u);
  EXPECT_EQ(fs::file_size(folder / "old.LOG"), 0u);
  EXPECT_EQ(fs::file_size(folder / "notes.txt"), 300u);
  EXPECT_EQ(fs::file_size(folder / "x.log" / "inner.log"), 200u);
  EXPECT_EQ(fs::file_size(folder / ".log"), 70u);
  EXPECT_EQ(fs::file_size(folder / "Vorlane.log.1"), 90u);
  EXPECT_EQ(get_logs_info()->dump(), logs_info(home, 0).dump());
}

TEST(Logs, ClearingSkipsALinkPlantedUnderALogName) {
  TempHome home;
  const fs::path folder = log_folder(home);
  write_filler_file(folder / "Vorlane.log", 500);
  const fs::path outside = home.root() / "home" / "keep.txt";
  write_filler_file(outside, 400);
  // Truncating through this link would empty keep.txt, since opening a path for writing follows
  // symbolic links by default.
  fs::create_symlink(outside, folder / "planted.log");

  const Status cleared = clear_logs();
  ASSERT_TRUE(cleared) << cleared.error();
  EXPECT_EQ(fs::file_size(folder / "Vorlane.log"), 0u);
  EXPECT_EQ(fs::file_size(outside), 400u) << "the link's target lies outside the log folder";
  EXPECT_TRUE(fs::is_symlink(folder / "planted.log"));
}

TEST(Logs, AMissingFolderIsZeroAndNothingToClear) {
  TempHome home;
  const auto info = get_logs_info();
  ASSERT_TRUE(info) << info.error();
  EXPECT_EQ(info->dump(), logs_info(home, 0).dump());
  EXPECT_TRUE(clear_logs());
  // Neither asking for the size nor clearing may create the folder as a side effect.
  EXPECT_FALSE(fs::exists(log_folder(home)));
}

// The sink holds the file open while it is emptied: the records after it go
// to the same file from byte 0, and the size rule sees the emptied file.
TEST(Logs, TheSinkWritesOnFromByteZeroAfterAClear) {
  TempHome home;
  const fs::path file = log_folder(home) / "Vorlane.log";
  log::configure({.console = nullptr, .file = file});
  const log::Channel channel{"test"};
  // With its 35-byte header and a newline, each record takes 1'016 bytes, so the filling loop ends
  // at 2'000'504 bytes, just under 2 MiB.
  const std::string message(980, 'm');
  while (fs::file_size(file) < 2'000'000) channel.info(message);

  ASSERT_TRUE(clear_logs());
  ASSERT_EQ(fs::file_size(file), 0u);
  int records = 0;
  // If the sink still counted from the size before the clear, another 150'000 bytes would carry it
  // past 2 MiB and start a new file midway, and the line count below would fall short of records.
  while (fs::file_size(file) < 150'000) {
    channel.info(std::to_string(records) + " " + message);
    ++records;
  }

  const std::string text = read_text(file);
  EXPECT_TRUE(text.starts_with("[")) << text.substr(0, 40);
  // Writing on at the old offset of a truncated file leaves a hole, which reads back as NUL bytes.
  EXPECT_EQ(text.find('\0'), std::string::npos);
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), records);
  EXPECT_NE(text.find("][test][INFO] 0 m"), std::string::npos);
  EXPECT_NE(text.find("][test][INFO] " + std::to_string(records - 1) + " m"), std::string::npos);
}

TEST(Logs, APlainFileAtTheFolderPathGivesTheSystemText) {
  TempHome home;
  write_filler_file(log_folder(home), 40);
  const fs::path recorded = home.root() / "opened.txt";
  // One host run answers all three requests in order and still exits with 0, because a failed
  // command is an answer and not a failure of the host.
  const auto run = run_invoke_host(home, {host_request("get_logs_info"), host_request("clear_logs"), host_request("reveal_logs")});
  ASSERT_EQ(run.exit_code, 0) << run.stderr_text;
  ASSERT_EQ(run.lines.size(), 3u);
  EXPECT_EQ(run.lines[0].dump(), kNotADirectory);
  EXPECT_EQ(run.lines[1].dump(), kNotADirectory);
  EXPECT_EQ(run.lines[2].dump(), kNotADirectory);
  // The filler is made of the letter x, so this shows that the clear attempt left the plain file
  // as it was.
  EXPECT_EQ(read_text(log_folder(home)), std::string(40, 'x'));
}

// Polls for up to about 5 seconds (100 rounds of 50 ms) and checks once more at the end, so a file
// that appears during the last sleep still counts.
bool wait_for(const fs::path& file) {
  for (int i = 0; i < 100 && !fs::exists(file); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  return fs::exists(file);
}

TEST(RevealLogs, MakesTheFolderAndHandsItToTheDefaultHandler) {
  TempHome home;
  const fs::path record = home.root() / "opened.txt";
  install_fake_file_manager(home, record);
  const auto run = run_invoke_host(home, {host_request("reveal_logs")}, desktop_env(home));
  ASSERT_EQ(run.exit_code, 0) << run.stderr_text;
  ASSERT_EQ(run.lines.size(), 1u);
  EXPECT_EQ(run.lines[0].dump(), R"({"ok":null})");
  EXPECT_TRUE(fs::is_directory(log_folder(home)));
  // The handler is a process of its own, so its record may appear only after the host has answered
  // and exited.
  ASSERT_TRUE(wait_for(record));
  EXPECT_EQ(read_text(record), log_folder(home).string());
}

TEST(RevealLogs, NoHandlerCannotOpen) {
  TempHome home;
  // Same desktop environment as above but with no file manager installed, so the error has to come
  // from the missing handler.
  const auto run = run_invoke_host(home, {host_request("reveal_logs")}, desktop_env(home));
  ASSERT_EQ(run.exit_code, 0) << run.stderr_text;
  ASSERT_EQ(run.lines.size(), 1u);
  EXPECT_EQ(run.lines[0].dump(), (Json{{"error", "Could not open " + log_folder(home).string()}}.dump()));
}

TEST(RevealLogs, AFolderThatCannotBeMadeLaunchesNothing) {
  TempHome home;
  const fs::path record = home.root() / "opened.txt";
  install_fake_file_manager(home, record);
  write_filler_file(log_folder(home).parent_path(), 10);  // a file where a folder must be
  const auto run = run_invoke_host(home, {host_request("reveal_logs")}, desktop_env(home));
  ASSERT_EQ(run.exit_code, 0) << run.stderr_text;
  ASSERT_EQ(run.lines.size(), 1u);
  EXPECT_EQ(run.lines[0].dump(), kNotADirectory);
  // Absence can't be waited for, so a wrongly launched handler gets 300 ms to leave its record
  // before the check.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_FALSE(fs::exists(record));
}

TEST(OpenWithSystem, RefusesPathsItCannotHandOn) {
  const auto invalid = platform::open_with_system(fs::path("/tmp/bad-\xff-name"));
  ASSERT_FALSE(invalid);
  EXPECT_EQ(invalid.error(), "Path is not valid UTF-8");
  // The explicit length of 8 keeps the NUL and the b after it; built from the bare literal, the
  // string would stop at "/tmp/a". A NUL is refused with the same message as bad UTF-8.
  const auto with_nul = platform::open_with_system(fs::path(std::string("/tmp/a\0b", 8)));
  ASSERT_FALSE(with_nul);
  EXPECT_EQ(with_nul.error(), "Path is not valid UTF-8");
  // Valid text, but a relative path is turned down with the general message that names the path.
  const auto relative = platform::open_with_system(fs::path("relative/folder"));
  ASSERT_FALSE(relative);
  EXPECT_EQ(relative.error(), "Could not open relative/folder");
}

}  // namespace
}  // namespace vorlane::commands
