/*
 * Checks the temporary copies made for filled PDFs, in two layers. One fixture calls
 * write_private_file directly to pin the file mode, the refusal to overwrite and the error text.
 * The other keeps one host session per test and follows the order the commands need: register an
 * original, prepare a copy from base64 under that original's id, then view, read or clean up by
 * the new id. TMPDIR points into the test's own root, so leftovers can be seen.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "commands/filled_sources.h"
#include "invoke_host.h"
#include "test_base64.h"
#include "temp_home.h"

namespace vorlane {
namespace {

namespace fs = std::filesystem;
using testing_support::HostSession;
using testing_support::read_text;
using testing_support::TempHome;

Json cmd(const char* name, Json args = Json::object()) { return Json{{"cmd", name}, {"args", std::move(args)}}; }

// lstat looks at a link itself rather than its target. The mask drops the file type and keeps the
// permission, setuid, setgid and sticky bits, so the result compares directly with 0600.
unsigned mode_of(const fs::path& file) {
  struct stat info {};
  EXPECT_EQ(::lstat(file.c_str(), &info), 0);
  return info.st_mode & 07777;
}

std::vector<fs::path> entries(const fs::path& folder) {
  std::vector<fs::path> out;
  for (const auto& e : fs::directory_iterator(folder)) out.push_back(e.path().filename());
  return out;
}

// ---- creating the copy

class PrivateFile : public ::testing::Test {
 protected:
  // A restrictive umask could hide a wrong mode: under 077, a file created as 0666 would come out
  // as 0600. The umask belongs to the whole process, so the destructor puts the old one back.
  PrivateFile() { previous_umask_ = ::umask(0); }  // as permissive as it gets
  ~PrivateFile() override { ::umask(previous_umask_); }

  TempHome home_;
  mode_t previous_umask_;
  const std::vector<std::uint8_t> bytes_{'%', 'P', 'D', 'F', '-', '1'};
};

TEST_F(PrivateFile, IsTheOwnersAloneFromItsCreationOn) {
  const auto file = home_.root() / "copy.pdf";
  ASSERT_TRUE(commands::write_private_file(file, bytes_));
  EXPECT_EQ(mode_of(file), 0600u);
  EXPECT_EQ(read_text(file), "%PDF-1");
}

TEST_F(PrivateFile, NeverReplacesAFileNorWritesThroughALink) {
  const auto existing = home_.root() / "existing.pdf";
  const auto target = home_.root() / "target.txt";
  const auto link = home_.root() / "link.pdf";
  const auto dangling = home_.root() / "dangling.pdf";
  std::ofstream(existing) << "mine";
  std::ofstream(target) << "keep";
  fs::create_symlink(target, link);
  fs::create_symlink(home_.root() / "nowhere.txt", dangling);

  // An existing name must be refused even when it is a link. The dangling link matters because a
  // check that follows links would call the name free, and a plain creating open would then make
  // nowhere.txt.
  EXPECT_EQ(commands::write_private_file(existing, bytes_).error(), "File exists (os error 17)");
  EXPECT_EQ(commands::write_private_file(link, bytes_).error(), "File exists (os error 17)");
  EXPECT_EQ(commands::write_private_file(dangling, bytes_).error(), "File exists (os error 17)");
  EXPECT_EQ(read_text(existing), "mine");
  EXPECT_EQ(read_text(target), "keep");
  EXPECT_FALSE(fs::exists(home_.root() / "nowhere.txt"));
  EXPECT_TRUE(fs::is_symlink(link));
}

TEST_F(PrivateFile, AFolderThatIsAFileGivesTheSystemsText) {
  const auto not_a_folder = home_.root() / "plain";
  std::ofstream(not_a_folder) << "x";
  EXPECT_EQ(commands::write_private_file(not_a_folder / "copy.pdf", bytes_).error(), "Not a directory (os error 20)");
}

// ---- the commands through the headless host

class FilledSourcesHost : public ::testing::Test {
 protected:
  FilledSourcesHost() { fs::create_directories(tmp_); }

  fs::path document(const char* name, std::string_view bytes) {
    const auto path = home_.root() / "home" / "Pictures" / name;
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
    return fs::canonical(path);
  }

  std::string register_file(const fs::path& file) {
    const Json answer = host_.ask(cmd("register_dropped_paths", {{"paths", {file.string()}}}));
    EXPECT_TRUE(answer.contains("ok")) << answer.dump();
    // The empty fallback avoids indexing an error answer; the failure is already recorded and the
    // test goes on.
    return answer.contains("ok") ? answer["ok"][0]["source_id"].get<std::string>() : "";
  }

  Json prepare(const std::string& payload, const std::string& original) {
    return host_.ask(cmd("prepare_filled_source", {{"dataBase64", payload}, {"originalSourceId", original}}));
  }

  // Declaration order counts: tmp_ is built from home_, and host_ from both. Destruction runs in
  // reverse, so the session goes before the home folder it uses.
  TempHome home_;
  fs::path tmp_ = fs::weakly_canonical(home_.root()) / "tmp";
  HostSession host_{home_, "TMPDIR='" + tmp_.string() + "'"};
};

TEST_F(FilledSourcesHost, APreparedCopyIsASourceOfItsOwnUntilItIsCleanedUp) {
  const auto photo = document("photo.png", "\x89PNG\r\n\x1a\n");
  const std::string original = register_file(photo);
  const Json prepared = prepare(testing_support::base64("%PDF-"), original);
  ASSERT_TRUE(prepared.contains("ok")) << prepared.dump();
  const std::string id = prepared["ok"];
  EXPECT_EQ(id.size(), 36u);
  // The copy's file name contains the id from the answer, so the test can find it on disk without
  // asking the host.
  const auto copy = tmp_ / ("vorlane-filled-" + id + ".pdf");
  EXPECT_EQ(mode_of(copy), 0600u);
  EXPECT_EQ(read_text(copy), "%PDF-");

  // The copy carries the base source's name, kind and type and its own size.
  const Json viewer = host_.ask(cmd("get_viewer_file", {{"sourceId", id}}));
  EXPECT_EQ(viewer["ok"]["file_name"], "photo.png");
  EXPECT_EQ(viewer["ok"]["size_bytes"], 5);
  EXPECT_EQ(host_.ask(cmd("read_source_bytes", {{"sourceId", id}})), (Json{{"bytes", testing_support::base64("%PDF-")}}));

  // An ordinary source is left alone, file and all.
  EXPECT_EQ(host_.ask(cmd("cleanup_filled_source", {{"tempSourceId", original}})), (Json{{"ok", nullptr}}));
  EXPECT_TRUE(host_.ask(cmd("get_viewer_file", {{"sourceId", original}})).contains("ok"));
  EXPECT_TRUE(fs::exists(photo));

  // Cleanup answers ok with null for an ordinary source, a live copy, one already removed and an
  // unknown id alike, so the file and get_viewer_file have to show what really happened.
  EXPECT_EQ(host_.ask(cmd("cleanup_filled_source", {{"tempSourceId", id}})), (Json{{"ok", nullptr}}));
  EXPECT_FALSE(fs::exists(copy));
  EXPECT_EQ(host_.ask(cmd("get_viewer_file", {{"sourceId", id}})), (Json{{"error", "Source not found: " + id}}));
  EXPECT_EQ(host_.ask(cmd("cleanup_filled_source", {{"tempSourceId", id}})), (Json{{"ok", nullptr}}));
  EXPECT_EQ(host_.ask(cmd("cleanup_filled_source", {{"tempSourceId", "nope"}})), (Json{{"ok", nullptr}}));
}

TEST_F(FilledSourcesHost, BadPayloadsAndUnknownOriginalsLeaveNothingBehind) {
  const std::string original = register_file(document("doc.pdf", "%PDF-1.7\n"));
  // Rows cover the base64 text, the PDF start and the original's id. In "JVBERi0=!" the stray mark
  // is the ninth character, hence offset 8, and "JVBERi0" lacks its padding. "%PDF" misses the
  // fifth byte, the dash, while the empty payload passes as base64 and fails as a PDF. A trailing
  // space makes an unknown id, as ids are not trimmed.
  const struct {
    std::string payload;
    std::string original;
    std::string error;
  } cases[] = {
      {"JVBERi0=!", original, "Invalid filled-source payload: not standard base64 at offset 8"},
      {"JVBERi0", original, "Invalid filled-source payload: the last group of the text is incomplete"},
      {"JVBE Ri0=", original, "Invalid filled-source payload: not standard base64 at offset 4"},
      {"JVBERi0-", original, "Invalid filled-source payload: not standard base64 at offset 7"},
      {testing_support::base64("%PDF"), original, "Payload is not a valid PDF file."},
      {testing_support::base64("<html>"), original, "Payload is not a valid PDF file."},
      {"", original, "Payload is not a valid PDF file."},
      {testing_support::base64("%PDF-1.7"), "nope", "Source 'nope' not found"},
      {testing_support::base64("%PDF-1.7"), original + " ", "Source '" + original + " ' not found"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    EXPECT_EQ(prepare(c.payload, c.original), (Json{{"error", c.error}}));
  }
  // Looked at after the whole table, so a copy left by any of the failed calls would show.
  EXPECT_TRUE(entries(tmp_).empty());
  EXPECT_EQ(host_.ask(cmd("prepare_filled_source", {{"dataBase64", testing_support::base64("%PDF-")}})),
            (Json{{"error", "command prepare_filled_source missing required key originalSourceId"}}));
}

TEST_F(FilledSourcesHost, AFailedWriteReportsTheSystemsTextAndRegistersNothing) {
  const std::string original = register_file(document("doc.pdf", "%PDF-1.7\n"));
  // The host keeps its TMPDIR, which now names a plain file, so creating a copy beneath it fails
  // with ENOTDIR.
  fs::remove_all(tmp_);
  std::ofstream(tmp_) << "a file where the folder should be";
  EXPECT_EQ(prepare(testing_support::base64("%PDF-1.7"), original),
            (Json{{"error", "Failed to write temp filled PDF: Not a directory (os error 20)"}}));
}

}  // namespace
}  // namespace vorlane
