/*
 * Checks how finished data gets its output name without overwriting what is already there.
 * TemporaryFile::create_beside makes a new file in the target's folder, write fills it, and claim
 * gives it the first free name among report.pdf, report-1.pdf and so on; the temporary name is
 * gone afterwards whether the claim succeeds or not. Some tests pass a FileSystem whose calls fail
 * on purpose, to bring out fallbacks and errors that a real disk seldom shows.
 */
#include "services/export_service/output_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "base/os_error.h"
#include "disk_faults.h"
#include "temp_home.h"

namespace vorlane::export_service {
namespace {

namespace fs = std::filesystem;
using testing_support::read_text;

void write_text(const fs::path& file, const std::string& text) { std::ofstream(file, std::ios::binary) << text; }

// Every entry of `folder` by name.
std::vector<std::string> entries(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().native());
  std::ranges::sort(names);
  return names;
}

class Claim : public testing::Test {
 protected:
  fs::path folder() const { return home_.root() / "out"; }
  fs::path target() const { return folder() / "report.pdf"; }

  void SetUp() override { fs::create_directories(folder()); }

  // A finished temporary file beside the target holding `text`.
  TemporaryFile finished(const std::string& text, const FileSystem& fs = system_file_system()) {
    // This helper returns a value, so the fatal ASSERT macros, which need a function returning
    // void, cannot be used here.
    auto file = TemporaryFile::create_beside(target(), "part", fs);
    EXPECT_TRUE(file) << file.error();
    EXPECT_TRUE(file->write(text));
    return std::move(*file);
  }

  testing_support::TempHome home_;
};

struct ClaimCase {
  const char* label;
  std::function<void(const fs::path& folder)> prepare;
  // Where the search starts: 0 is the plain name, and a higher n is report-n.pdf, even if lower
  // names are free.
  unsigned first_candidate;
  std::string expected;  // the claimed name, or the error text
};

TEST_F(Claim, Table) {
  // Fills report.pdf and the numbers 1 to upto: taken(0) leaves report-1.pdf free, and
  // taken(9'999) leaves no name that claim would try.
  const auto taken = [](int upto) {
    return [upto](const fs::path& folder) {
      write_text(folder / "report.pdf", "old");
      for (int n = 1; n <= upto; ++n) write_text(folder / ("report-" + std::to_string(n) + ".pdf"), "old");
    };
  };
  const ClaimCase cases[] = {
      {"free", [](const fs::path&) {}, 0, "report.pdf"},
      {"name taken", taken(0), 0, "report-1.pdf"},
      {"name to name-3 taken", taken(3), 0, "report-4.pdf"},
      {"all taken", taken(9'999), 0, "Could not find an available output file name."},
      {"directory at the name", [](const fs::path& folder) { fs::create_directory(folder / "report.pdf"); }, 0,
       "report-1.pdf"},
      {"dangling link at the name",
       [](const fs::path& folder) { fs::create_symlink(folder / "nowhere.pdf", folder / "report.pdf"); }, 0,
       "report-1.pdf"},
      {"start above zero", [](const fs::path&) {}, 5, "report-5.pdf"},
      {"start past the last", [](const fs::path&) {}, 10'000, "Could not find an available output file name."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    fs::remove_all(folder());
    fs::create_directories(folder());
    c.prepare(folder());
    // Listed before the temporary file exists, so an equal listing after a failed claim also shows
    // that nothing was left behind.
    const auto before = entries(folder());
    auto file = finished("new data");
    const auto claimed = file.claim(target(), c.first_candidate);
    // Checked while file is still in scope, so it is claim that removes the temporary name, not
    // the destructor.
    EXPECT_FALSE(fs::exists(fs::symlink_status(file.path())));
    if (!claimed) {
      EXPECT_EQ(claimed.error(), c.expected);
      EXPECT_EQ(entries(folder()), before);
      continue;
    }
    EXPECT_EQ(*claimed, folder() / c.expected);
    EXPECT_EQ(read_text(*claimed), "new data");
    EXPECT_EQ(entries(folder()).size(), before.size() + 1);
    for (const auto& name : before) {
      // Skips the directory and the dangling link, which have no text to compare; symlink_status
      // judges the link itself, not what it points to.
      if (fs::is_regular_file(fs::symlink_status(folder() / name))) {
        EXPECT_EQ(read_text(folder() / name), "old");
      }
    }
    EXPECT_FALSE(fs::exists(folder() / "nowhere.pdf"));  // the link was not followed
  }
}

TEST_F(Claim, FallsBackWhenTheFileSystemRefusesTheFlagOrHardLinks) {
  struct Case {
    const char* label;
    int rename_error;
    int link_error;
  };
  for (const Case c : {Case{"no flag", EINVAL, 0}, Case{"no flag, no links", EINVAL, EPERM},
                       Case{"no flag, links unsupported", EINVAL, EOPNOTSUPP}}) {
    SCOPED_TRACE(c.label);
    fs::remove_all(folder());
    fs::create_directories(folder());
    write_text(target(), "old");
    int renames = 0;
    int links = 0;
    FileSystem seam;
    // Refuses each rename as if the flag were unknown, so the claim must go on by hard link or,
    // when that is refused as well, without either.
    seam.rename_noreplace = [&](const char*, const char*) {
      ++renames;
      errno = c.rename_error;
      return -1;
    };
    seam.link = [&](const char* from, const char* to) {
      ++links;
      // The real link call fails on a name that exists, so report.pdf is passed over and
      // report-1.pdf is made.
      if (c.link_error == 0) return FileSystem::system_link(from, to);
      errno = c.link_error;
      return -1;
    };
    auto file = finished("new data", seam);
    const auto claimed = file.claim(target(), 0);
    ASSERT_TRUE(claimed) << claimed.error();
    EXPECT_EQ(*claimed, folder() / "report-1.pdf");
    EXPECT_EQ(read_text(*claimed), "new data");
    EXPECT_EQ(read_text(target()), "old");
    EXPECT_EQ(entries(folder()), (std::vector<std::string>{"report-1.pdf", "report.pdf"}));
    // Once refused, a road is not tried again for the next candidate.
    EXPECT_EQ(renames, 1);
    // A working link is called twice, for the taken report.pdf and for report-1.pdf; a refused one
    // is called once and then given up.
    EXPECT_EQ(links, c.link_error == 0 ? 2 : 1);
  }
}

TEST_F(Claim, AnotherFailureEndsTheClaimWithTheSystemText) {
  FileSystem seam;
  seam.rename_noreplace = [](const char*, const char*) {
    // EIO means neither a taken name nor a refused flag, so the claim must end here instead of
    // trying another name or road.
    errno = EIO;
    return -1;
  };
  auto file = finished("new data", seam);
  const auto claimed = file.claim(target(), 0);
  ASSERT_FALSE(claimed);
  EXPECT_EQ(claimed.error(), os_error_text(EIO));
  EXPECT_TRUE(entries(folder()).empty());
}

TEST_F(Claim, AWriteFailingPartWayLeavesNoTemporaryFile) {
  const FileSystem seam = testing_support::disk_with_room(5);
  {
    // The inner scope ends the life of file before the folder is listed.
    auto file = TemporaryFile::create_beside(target(), "tmp", seam);
    ASSERT_TRUE(file);
    // The text has 20 bytes and the disk has room for 5, so the write starts but cannot finish.
    const auto written = file->write("more than five bytes");
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error(), "No space left on device (os error 28)");
  }
  EXPECT_TRUE(entries(folder()).empty());
}

TEST_F(Claim, TheTemporaryFileIsNewAndNamedAfterTheTarget) {
  auto file = TemporaryFile::create_beside(target(), "part");
  ASSERT_TRUE(file);
  const std::string name = file->path().filename().native();
  ASSERT_TRUE(name.starts_with("report.pdf.part-")) << name;
  EXPECT_EQ(name.size(), std::string("report.pdf.part-").size() + 36);
  EXPECT_EQ(file->path().parent_path(), folder());
  const auto in_missing_folder = TemporaryFile::create_beside(folder() / "missing" / "x.pdf", "part");
  ASSERT_FALSE(in_missing_folder);
  EXPECT_EQ(in_missing_folder.error(), "No such file or directory (os error 2)");
}

TEST_F(Claim, ATemporaryFitsBesideTheLongestNameAndIsKnownAgain) {
  const std::string cjk = "\u6587";  // three bytes
  // A file name may have 255 bytes. The tag ".part-" takes 6 and the unique ending 36, which
  // leaves 255 - 6 - 36 = 213 for the target's name; a longer one is cut, a shorter one kept
  // whole.
  const struct {
    std::string target;
    std::string prefix;
  } cases[] = {
      {"report.pdf", "report.pdf.part-"},
      {std::string(255, 'n'), std::string(213, 'n') + ".part-"},
      // Never half a character: 71 of them are 213 bytes, the 72nd would not fit.
      {[&] { std::string t; for (int i = 0; i < 85; ++i) t += cjk; return t; }(),
       [&] { std::string p; for (int i = 0; i < 71; ++i) p += cjk; return p + ".part-"; }()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target.size());
    EXPECT_EQ(temporary_name_prefix(folder() / c.target, "part"), c.prefix);
    auto file = TemporaryFile::create_beside(folder() / c.target, "part");
    ASSERT_TRUE(file) << file.error();
    const std::string name = file->path().filename().native();
    EXPECT_LE(name.size(), 255u);
    EXPECT_TRUE(is_temporary_name_of(name, folder() / c.target, "part")) << name;
    // Recognition needs the exact length and the same tag, so a longer name or one asked for with
    // another tag does not match.
    EXPECT_FALSE(is_temporary_name_of(name + "x", folder() / c.target, "part"));
    EXPECT_FALSE(is_temporary_name_of(name, folder() / c.target, "tmp"));
    ASSERT_TRUE(file->write("x"));
    const auto claimed = file->claim(folder() / c.target, 0);
    ASSERT_TRUE(claimed) << claimed.error();
    EXPECT_EQ(claimed->filename().native(), c.target);
  }
}

TEST_F(Claim, TwoClaimsOfOneNameInParallelEndAsTwoFiles) {
  for (int round = 0; round < 20; ++round) {
    fs::remove_all(folder());
    fs::create_directories(folder());
    // Both temporary files are complete before the threads start, so only the claims compete.
    auto first = finished("first");
    auto second = finished("second");
    // Each thread writes its own element, and both are read after the joins, so no lock is needed.
    Result<fs::path> claimed[2];
    std::thread a([&] { claimed[0] = first.claim(target(), 0); });
    std::thread b([&] { claimed[1] = second.claim(target(), 0); });
    a.join();
    b.join();
    ASSERT_TRUE(claimed[0] && claimed[1]);
    // Either thread may win report.pdf, so each text is checked at the path that its own claim
    // returned.
    EXPECT_NE(*claimed[0], *claimed[1]);
    EXPECT_EQ(read_text(*claimed[0]), "first");
    EXPECT_EQ(read_text(*claimed[1]), "second");
    EXPECT_EQ(entries(folder()), (std::vector<std::string>{"report-1.pdf", "report.pdf"}));
  }
}

}  // namespace
}  // namespace vorlane::export_service
