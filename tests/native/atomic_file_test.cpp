/*
 * Drives write_file_atomically and remove_leftover_temporaries against real files in a temporary
 * home. The process-wide fsync defined here sits between the writer and the C library: it reads
 * two failure flags, counts folder syncs and otherwise forwards the call. Those flags and the
 * counter are shared by the tests, so a test sets them just before the write it studies.
 */
#include "base/atomic_file.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/os_error.h"
#include "temp_home.h"

namespace {

// Set by a test to make every fsync of this process fail with EIO, or only
// those of folders; folder syncs are counted.
std::atomic<bool> fail_fsync = false;
std::atomic<bool> fail_folder_fsync = false;
std::atomic<int> folder_fsyncs = 0;

}  // namespace

// With C linkage in the test program, this definition is found before the C library's, so the
// writer needs no hook of its own.
extern "C" int fsync(int fd) {
  struct stat st {};
  // A descriptor that fstat rejects counts as no folder and goes on to the real call, which
  // reports the error.
  const bool folder = ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode);
  if (folder) ++folder_fsyncs;
  if (fail_fsync || (folder && fail_folder_fsync)) {
    errno = EIO;
    return -1;
  }
  using Fsync = int (*)(int);
  // RTLD_NEXT finds the definition after this one; calling fsync by name would recurse.
  static const auto real = reinterpret_cast<Fsync>(dlsym(RTLD_NEXT, "fsync"));
  return real(fd);
}

namespace vorlane {
namespace {

namespace fs = std::filesystem;
using testing_support::TempHome;

// The iterator's own descriptor is counted too, so only the difference between two calls means
// anything.
std::size_t open_descriptors() {
  std::size_t count = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/self/fd")) ++count;
  return count;
}

TEST(AtomicFile, AFailedFsyncClosesTheFileAndKeepsTheOldOne) {
  TempHome home;
  const auto file = home.root() / "settings.json";
  ASSERT_TRUE(write_file_atomically(file, "old"));
  const std::size_t before = open_descriptors();
  fail_fsync = true;
  // One descriptor leaked per failure would show up as before + 20.
  for (int i = 0; i < 20; ++i) {
    const auto written = write_file_atomically(file, "new");
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error(), os_error_text(EIO));
  }
  fail_fsync = false;
  EXPECT_EQ(open_descriptors(), before);
  EXPECT_EQ(testing_support::read_text(file), "old");
  for (const auto& entry : fs::directory_iterator(home.root()))
    EXPECT_EQ(entry.path().filename().string().find(".tmp-"), std::string::npos) << entry.path();
}

TEST(AtomicFile, TheFolderIsSyncedAfterTheRenameAndItsFailureIsReported) {
  TempHome home;
  const auto file = home.root() / "settings.json";
  folder_fsyncs = 0;
  ASSERT_TRUE(write_file_atomically(file, "one"));
  EXPECT_EQ(folder_fsyncs, 1);

  fail_folder_fsync = true;
  const auto written = write_file_atomically(file, "two");
  // Cleared ahead of the assertions, since a failing ASSERT returns at once and would leave the
  // flag set for later tests.
  fail_folder_fsync = false;
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error(), os_error_text(EIO));
  EXPECT_EQ(testing_support::read_text(file), "two");  // renamed, but not known to be durable
}

TEST(AtomicFile, OnlyTheWritersOwnLeftoversAreRemoved) {
  TempHome home;
  const fs::path folder = home.root() / "data";
  const fs::path outside = home.root() / "outside.txt";
  fs::create_directories(folder);
  std::ofstream(outside) << "theirs";
  const fs::path file = folder / "settings.json";
  std::ofstream(file) << "{}";
  for (const char* name : {"settings.json.tmp-123", "settings.json.tmp-4294967295"}) std::ofstream(folder / name) << "x";
  // Removal must delete the link itself; the text of its target is checked at the end.
  fs::create_symlink(outside, folder / "settings.json.tmp-7");
  const char* const kept[] = {"settings.json.tmp-", "settings.json.tmp-12a", "settings.json.tmp--1", "other.json.tmp-1", ".tmp-1",
                              "xsettings.json.tmp-1", "settings.json.part-1", "settings.json"};
  for (const char* name : kept)
    if (!fs::exists(folder / name)) std::ofstream(folder / name) << "keep";
  fs::create_directory(folder / "settings.json.tmp-5");

  // The three are tmp-123, tmp-4294967295 and the link tmp-7; the folder tmp-5 matches by name but
  // stays.
  EXPECT_EQ(remove_leftover_temporaries(file), 3u);
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(folder)) left.push_back(entry.path().filename());
  std::ranges::sort(left);
  std::vector<std::string> expected(std::begin(kept), std::end(kept));
  expected.push_back("settings.json.tmp-5");
  std::ranges::sort(expected);
  EXPECT_EQ(left, expected);
  EXPECT_EQ(testing_support::read_text(outside), "theirs");
  EXPECT_EQ(remove_leftover_temporaries(home.root() / "missing" / "settings.json"), 0u);
}

}  // namespace
}  // namespace vorlane
