#include "base/atomic_file.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <filesystem>

#include "base/os_error.h"
#include "temp_home.h"

namespace {

// Set by a test to make every fsync of this process fail with EIO.
std::atomic<bool> fail_fsync = false;

}  // namespace

extern "C" int fsync(int fd) {
  if (fail_fsync) {
    errno = EIO;
    return -1;
  }
  using Fsync = int (*)(int);
  static const auto real = reinterpret_cast<Fsync>(dlsym(RTLD_NEXT, "fsync"));
  return real(fd);
}

namespace vorlane {
namespace {

namespace fs = std::filesystem;
using testing_support::TempHome;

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

}  // namespace
}  // namespace vorlane
