/*
 * Checks the text layout of a log record and what the file sink does with records: it creates
 * folders, filters by level, appends, and starts over at a size limit. The file tests call
 * configure with a file under the temporary home, log through a channel, then read the file back
 * at once, so a record has to be on disk when the logging call returns.
 */
#include "base/log.h"

#include "temp_home.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace vorlane::log {
namespace {

namespace fs = std::filesystem;

using testing_support::read_text;

// Each test points the sink at a file of its own, in a folder that does not
// exist yet; the temporary home puts the sink back afterwards.
class LogFile : public testing::Test {
 protected:
  // Declared before file_, whose initializer calls home_.root(); members are built in declaration
  // order.
  testing_support::TempHome home_;
  fs::path file_ = home_.root() / "nested" / "Vorlane.log";
};

TEST(LogFormat, MatchesTheDocumentedLine) {
  using namespace std::chrono;
  const auto when = sys_days{year{2025} / 3 / 1} + hours{9} + minutes{14} + seconds{7};
  EXPECT_EQ(format_line(Level::info, "vorlane_desktop_lib", "Pruned 2 leftover draft workspace(s) on startup", when),
            "[2025-03-01][09:14:07][vorlane_desktop_lib][INFO] Pruned 2 leftover draft workspace(s) on startup");
  EXPECT_EQ(format_line(Level::error, "t", "m", when), "[2025-03-01][09:14:07][t][ERROR] m");
  EXPECT_EQ(format_line(Level::warn, "t", "m", when), "[2025-03-01][09:14:07][t][WARN] m");
}

TEST_F(LogFile, CreatesFoldersAndDropsDebug) {
  configure({.console = nullptr, .file = file_});
  core.debug("not this");
  core.info("first");
  Channel{"vorlane_desktop_lib::commands::files"}.warn("second");
  const std::string text = read_text(file_);
  EXPECT_EQ(text.find("not this"), std::string::npos);
  EXPECT_NE(text.find("[vorlane_desktop_lib][INFO] first\n"), std::string::npos);
  EXPECT_NE(text.find("[vorlane_desktop_lib::commands::files][WARN] second\n"), std::string::npos);
}

TEST_F(LogFile, AppendsToAnExistingFile) {
  fs::create_directories(file_.parent_path());
  // The temporary stream closes at the end of this statement, so the text is on disk before the
  // sink opens the file.
  std::ofstream(file_) << "earlier\n";
  configure({.console = nullptr, .file = file_});
  core.info("later");
  const std::string text = read_text(file_);
  EXPECT_TRUE(text.starts_with("earlier\n"));
  EXPECT_NE(text.find("later"), std::string::npos);
}

TEST_F(LogFile, RecordThatWouldPassTheLimitStartsANewFile) {
  fs::create_directories(file_.parent_path());
  // Two bytes short of 2 MiB (2'097'152), so even a tiny record would cross that size.
  std::ofstream(file_, std::ios::binary) << std::string(2'097'150, 'x');
  configure({.console = nullptr, .file = file_});
  core.info("fresh start");
  const std::string text = read_text(file_);
  EXPECT_TRUE(text.ends_with("[vorlane_desktop_lib][INFO] fresh start\n"));
  EXPECT_EQ(text.find('x'), std::string::npos);
  EXPECT_EQ(text.find('\n'), text.size() - 1);  // only that record
}

TEST_F(LogFile, RecordsAppendUpToTheLimitThenRotate) {
  configure({.console = nullptr, .file = file_, .max_file_bytes = 200});
  core.info("a");
  const auto record = fs::file_size(file_);
  // A record here is 52 bytes: 52, 104 and 156 fit under 200, but a fourth would make 208, so the
  // loop stops at 156 and the next record starts a file of 52.
  while (fs::file_size(file_) + record <= 200) {
    const auto before = fs::file_size(file_);
    core.info("a");
    ASSERT_EQ(fs::file_size(file_), before + record);
  }
  core.info("a");
  EXPECT_EQ(fs::file_size(file_), record);
}

}  // namespace
}  // namespace vorlane::log
