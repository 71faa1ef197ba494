/*
 * Checks what the export commands write, refuse, delete and list. The first group calls them
 * directly on an AppState whose output_directories set already holds one folder, as if the user
 * had picked it. The host tests send JSON requests instead, so they also cover argument checking,
 * and they earn the folder through a pick_directory answer. The history tests go through the host
 * too, sending a batch of requests and matching answer lines to them by position. Payloads are
 * short base64 texts, such as "aGVsbG8=" for "hello", so the files can be compared byte for byte.
 */
#include "commands/exports.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "invoke_host.h"
#include "lib/database.h"
#include "lib/init_database.h"

namespace vorlane {
namespace {

namespace fs = std::filesystem;
using testing_support::run_invoke_host;
using testing_support::TempHome;

// Binary mode keeps the bytes as they are. A file that cannot be opened reads as an empty string,
// so a match with non-empty text also proves that the file exists.
std::string read_file(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Searches subfolders too, and throws if the folder does not exist. The dash matters: "other.tmp",
// which some tests make themselves, does not count as a temporary.
bool has_temporary(const fs::path& folder) {
  for (const auto& entry : fs::recursive_directory_iterator(folder))
    if (entry.path().filename().string().find(".tmp-") != std::string::npos) return true;
  return false;
}

// Each test gets its own home, database and state, so files written or streams opened in one test
// are unknown to the next.
class Artifacts : public testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(home_.data_folder());
    auto pool = init_database(home_.database_file());
    // A fatal failure in SetUp also skips the test body, so no test runs with a null state_.
    ASSERT_TRUE(pool) << pool.error();
    state_ = std::make_unique<AppState>(*pool);
    fs::create_directories(home_.root() / "picked");
    // fs::canonical throws for a path that does not exist, so the folder is made first. The
    // resolved form goes into the set, and returned paths are compared with it.
    picked_ = fs::canonical(home_.root() / "picked");
    (void)state_->output_directories.with([&](auto& set) { set.insert(picked_); });
  }

  // On success the result holds the path really written, which can differ from the name asked for;
  // on failure it holds the error text.
  Result<std::string> write(const std::string& data, std::string_view job, const fs::path& folder,
                            std::string_view name) {
    return commands::write_export_artifact(*state_, data, job, folder.string(), name);
  }

  // Makes missing parent folders and overwrites an existing file. The stream is a temporary,
  // closed at the end of its statement, so the text is written out before the path is returned and
  // the call can be nested in another.
  fs::path put(const fs::path& file, std::string_view text) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
    return file;
  }

  // Declared before state_ because members are destroyed in reverse order: the state goes first,
  // while its home still exists.
  TempHome home_;
  std::unique_ptr<AppState> state_;
  fs::path picked_;
};

// A row with two faults shows which check runs first: a bad payload is reported even when the job
// id is blank or the folder was not picked. The rows share one folder and run in order, so files
// written by earlier rows are still there for later ones.
TEST_F(Artifacts, WritesInTheOrderOfItsChecks) {
  const fs::path outside = home_.root() / "outside";
  fs::create_directories(outside);
  fs::create_directories(picked_ / "sub");
  // With the plain name and suffix 1 both taken, the row that asks for report.pdf has to end up at
  // report-2.pdf.
  put(picked_ / "report.pdf", "first");
  put(picked_ / "report-1.pdf", "second");
  struct Case {
    const char* data;
    const char* job;
    fs::path folder;
    const char* name;
    std::string answer;  // the written file's name, or the error
  };
  // Offsets count from 0 and symbols are byte values: '$' is 36 and sits at offset 3. Nine
  // characters leave one over after two groups of four, so the length is reported and not the '!'.
  // In "aGVsbG9=" the '9' stands for 61, binary 111101; with one pad the last two bits must be
  // zero, as they are in '8', which is 60. The no-break space row shows that blank means more than
  // ASCII spaces.
  const std::vector<Case> cases = {
      {"aGVsbG8=!", "job", picked_, "a.pdf", "Invalid artifact payload: Invalid input length."},
      {"aGV$bG8=", "job", picked_, "a.pdf", "Invalid artifact payload: Invalid symbol 36, offset 3."},
      {"aGVsbG9=", "job", picked_, "a.pdf", "Invalid artifact payload: Invalid last symbol 57, offset 6."},
      {"aG=sbG8=", "job", picked_, "a.pdf", "Invalid artifact payload: Invalid symbol 61, offset 2."},
      {"aGV$bG8=", "  ", picked_, "a.pdf", "Invalid artifact payload: Invalid symbol 36, offset 3."},
      {"aGV$bG8=", "job", outside, "a.pdf", "Invalid artifact payload: Invalid symbol 36, offset 3."},
      {"aGVsbG8=", " \t\u00a0", picked_, "a.pdf", "Export job id is required."},
      {"aGVsbG8=", "job", outside, "a.pdf", "Choose an output folder before saving files."},
      {"aGVsbG8=", "job", picked_, ".", "Invalid output file name."},
      {"aGVsbG8=", "job", picked_, "report.pdf", "report-2.pdf"},
      {"aGVsbG8=", "job", picked_, "a/b.pdf", "a_b.pdf"},
      {"aGVsbG8=", "job", picked_ / "sub", "c.pdf", "c.pdf"},
      {"", "job", picked_, "empty.bin", "empty.bin"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.data) + " " + c.name);
    const auto written = write(c.data, c.job, c.folder, c.name);
    // The answer tells the two kinds of row apart: a dot and no space means a file name, anything
    // else an error. Error texts here contain spaces, so a new row must expect a file name without
    // one.
    if (c.answer.find('.') != std::string::npos && c.answer.find(' ') == std::string::npos) {
      ASSERT_TRUE(written) << written.error();
      EXPECT_EQ(fs::path(*written).filename(), c.answer);
      // For "a/b.pdf" this shows that the slash became part of the name and did not lead into a
      // subfolder.
      EXPECT_EQ(fs::path(*written).parent_path(), c.folder);
      // An empty payload is accepted and gives an empty file.
      EXPECT_EQ(read_file(*written), std::string(c.data).empty() ? "" : "hello");
    } else {
      ASSERT_FALSE(written) << *written;
      EXPECT_EQ(written.error(), c.answer);
    }
  }
  // Names already taken are stepped over and their files keep their text.
  EXPECT_EQ(read_file(picked_ / "report.pdf"), "first");
  EXPECT_EQ(read_file(picked_ / "report-1.pdf"), "second");
  EXPECT_FALSE(fs::exists(outside / "a.pdf"));
  EXPECT_FALSE(has_temporary(picked_));
}

// Takes r.pdf and r-1.pdf to r-9999.pdf, 10,000 names in all. r-10000.pdf is still free, so the
// error shows that the search stops at suffix 9,999.
TEST_F(Artifacts, EveryNameTakenLeavesNoTemporaryFile) {
  put(picked_ / "r.pdf", "x");
  for (int n = 1; n <= 9'999; ++n) put(picked_ / ("r-" + std::to_string(n) + ".pdf"), "x");
  const auto written = write("aGVsbG8=", "job", picked_, "r.pdf");
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error(), "Could not find an available output file name.");
  EXPECT_FALSE(has_temporary(picked_));
}

TEST_F(Artifacts, SizeLimitsAreExact) {
  // 699,050,668 characters are the padded text of 524,288,000 bytes; without
  // the padding the same length decodes to one byte more.
  std::string text(commands::kMaxArtifactBase64, 'A');
  // 174,762,667 groups of four give 524,288,001 bytes, and one pad takes one away. The 'A' before
  // the pad stands for zero bits, so the last symbol is valid.
  text.back() = '=';
  const auto written = write(text, "job", picked_, "big.bin");
  ASSERT_TRUE(written) << written.error();
  EXPECT_EQ(fs::file_size(*written), commands::kMaxArtifactBytes);
  // Frees the name and leaves the folder empty, which the last check of this test relies on.
  fs::remove(*written);

  // The text is no longer than before and so passes the length limit; only the check on the
  // decoded size can refuse it.
  text.back() = 'A';
  const auto one_byte_more = write(text, "job", picked_, "big.bin");
  ASSERT_FALSE(one_byte_more);
  EXPECT_EQ(one_byte_more.error(), "Artifact exceeds maximum size of 500 MB");

  text.push_back('!');  // not even base64: the length is refused first
  const auto longer = write(text, "job", picked_, "big.bin");
  ASSERT_FALSE(longer);
  EXPECT_EQ(longer.error(), "Artifact exceeds maximum size of 500 MB");
  // Neither refused write may leave an output file or a temporary behind.
  EXPECT_TRUE(fs::is_empty(picked_));
}

// A path is deleted only if this state wrote it and the same file is still there. Paths that do
// not qualify are passed over without an error, so one call can mix both kinds.
TEST_F(Artifacts, DeletesOnlyFilesThisRunWrote) {
  const fs::path ours = *write("aGVsbG8=", "job", picked_, "ours.pdf");
  const fs::path replaced = *write("aGVsbG8=", "job", picked_, "replaced.pdf");
  const fs::path linked = *write("aGVsbG8=", "job", picked_, "linked.pdf");
  // Made while the old file still exists, so it cannot reuse its inode.
  fs::rename(put(picked_ / "other.tmp", "someone else's"), replaced);
  // Lies in the picked folder but was not written by the command, so being in the right folder is
  // not enough to be deleted.
  const fs::path foreign = put(picked_ / "foreign.pdf", "theirs");
  const fs::path outside = put(home_.root() / "outside" / "o.pdf", "outside");
  const fs::path link = home_.root() / "outside" / "link.pdf";
  // The link itself lies outside the picked folder, while its target is a file this state wrote.
  fs::create_symlink(linked, link);
  fs::create_directories(picked_ / "folder");

  // The fs::path items turn into std::string on their own only where the native path type is
  // std::string, as on POSIX systems; the joined paths are converted by hand because they stand in
  // the same list.
  const std::vector<std::string> paths = {ours,    replaced, foreign, outside, (picked_ / "missing.pdf").string(),
                                          (picked_ / "folder").string(), link};
  ASSERT_TRUE(commands::delete_export_artifacts(*state_, paths));
  EXPECT_FALSE(fs::exists(ours));
  // The path is one the state recorded, but another file was renamed over it, and that file must
  // survive.
  EXPECT_EQ(read_file(replaced), "someone else's");
  EXPECT_EQ(read_file(foreign), "theirs");
  EXPECT_EQ(read_file(outside), "outside");
  EXPECT_TRUE(fs::is_directory(picked_ / "folder"));
  EXPECT_FALSE(fs::exists(linked));  // judged by where the link leads

  // Forgotten once deleted: a new file at the same path is not ours.
  put(ours, "new");
  // The call still succeeds when it deletes nothing.
  ASSERT_TRUE(commands::delete_export_artifacts(*state_, std::vector<std::string>{ours}));
  EXPECT_EQ(read_file(ours), "new");

  const fs::path kept = *write("aGVsbG8=", "job", picked_, "kept.pdf");
  // The same deletable path is repeated to one more than the limit. Duplicates count towards it,
  // and since the file survives, the limit is checked before anything is deleted.
  const std::vector<std::string> too_many(commands::kMaxArtifactsPerDelete + 1, kept.string());
  const auto refused = commands::delete_export_artifacts(*state_, too_many);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "Too many artifacts to delete");
  EXPECT_TRUE(fs::exists(kept));
}

// Walks one stream from begin to finish. The id from begin is what ties the later calls together,
// and finish returns the final path, which is not known to the caller before then.
TEST_F(Artifacts, AStreamedFileIsItsPiecesInOrderUnderAFreeName) {
  put(picked_ / "pages.zip", "first");
  const auto id = commands::begin_export_artifact(*state_, "job", picked_.string(), "pages.zip");
  ASSERT_TRUE(id) << id.error();
  // Each piece is decoded on its own: "hel", nothing, "lo " and "world". An empty piece is allowed
  // and adds no bytes. Pieces of whole three-byte groups need no padding, so only the last one has
  // it.
  for (const char* piece : {"aGVs", "", "bG8g", "d29ybGQ="}) ASSERT_TRUE(commands::append_export_artifact(*state_, piece, *id));
  // Until finish, the bytes collect in a temporary inside the destination folder.
  EXPECT_TRUE(has_temporary(picked_));
  const auto path = commands::finish_export_artifact(*state_, *id);
  ASSERT_TRUE(path) << path.error();
  EXPECT_EQ(fs::path(*path), picked_ / "pages-1.zip");
  EXPECT_EQ(read_file(*path), "hello world");
  EXPECT_EQ(read_file(picked_ / "pages.zip"), "first");
  EXPECT_FALSE(has_temporary(picked_));

  // Finished means closed; and what it wrote is ours to delete again.
  const auto again = commands::append_export_artifact(*state_, "aGVs", *id);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error(), "The file being written is no longer open.");
  EXPECT_EQ(commands::finish_export_artifact(*state_, *id).error(), "The file being written is no longer open.");
  // A finished stream is recorded like a file written in one call, so the delete command accepts
  // its path.
  ASSERT_TRUE(commands::delete_export_artifacts(*state_, std::vector<std::string>{*path}));
  EXPECT_FALSE(fs::exists(*path));
}

// Covers the ways a stream can end without a file: refused at begin, broken by a bad piece, or
// discarded. Begin gives the same error texts as the one-call write.
TEST_F(Artifacts, AStreamThatFailsLeavesNothing) {
  const fs::path outside = home_.root() / "outside";
  fs::create_directories(outside);
  EXPECT_EQ(commands::begin_export_artifact(*state_, " ", picked_.string(), "a.zip").error(), "Export job id is required.");
  EXPECT_EQ(commands::begin_export_artifact(*state_, "job", outside.string(), "a.zip").error(),
            "Choose an output folder before saving files.");
  EXPECT_EQ(commands::begin_export_artifact(*state_, "job", picked_.string(), ".").error(), "Invalid output file name.");
  EXPECT_EQ(commands::append_export_artifact(*state_, "aGVs", "never-begun").error(),
            "The file being written is no longer open.");
  // Discarding an unknown id succeeds, so a caller may discard without knowing whether the stream
  // is still open; append reports the same id as an error.
  EXPECT_TRUE(commands::discard_export_artifact(*state_, "never-begun"));

  // A bad piece ends the stream: nothing can be claimed from a file with a hole in it.
  const auto broken = *commands::begin_export_artifact(*state_, "job", picked_.string(), "broken.zip");
  ASSERT_TRUE(commands::append_export_artifact(*state_, "aGVs", broken));
  // The good piece before this one is lost as well: the error closes the stream, and finish then
  // finds nothing to complete.
  EXPECT_EQ(commands::append_export_artifact(*state_, "aGV$", broken).error(),
            "Invalid artifact payload: Invalid symbol 36, offset 3.");
  EXPECT_EQ(commands::finish_export_artifact(*state_, broken).error(), "The file being written is no longer open.");

  const auto dropped = *commands::begin_export_artifact(*state_, "job", picked_.string(), "dropped.zip");
  ASSERT_TRUE(commands::append_export_artifact(*state_, "aGVs", dropped));
  ASSERT_TRUE(commands::discard_export_artifact(*state_, dropped));
  EXPECT_EQ(commands::finish_export_artifact(*state_, dropped).error(), "The file being written is no longer open.");
  // Checked without waiting, so the failed append and the discard must have removed their
  // temporaries by the time they returned.
  EXPECT_TRUE(fs::is_empty(picked_));
  EXPECT_TRUE(fs::is_empty(outside));
}

// Streams being written are never dropped: one more than the limit is refused
// with a reason, and a slot is free again once a stream ends.
TEST_F(Artifacts, OneStreamTooManyIsRefusedAndNoneIsDropped) {
  // ids[n] belongs to the stream for "s<n>.zip". The names checked at the end go up to s3.zip, so
  // the test needs a limit of at least four.
  std::vector<std::string> ids;
  for (std::size_t n = 0; n < commands::kMaxOpenArtifactStreams; ++n)
    ids.push_back(*commands::begin_export_artifact(*state_, "job", picked_.string(), "s" + std::to_string(n) + ".zip"));
  const auto refused = commands::begin_export_artifact(*state_, "job", picked_.string(), "late.zip");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "Too many exports are being written at once. Wait for one to finish and try again.");
  // Appending to each stream after the refusal shows that none was closed to make room for the
  // late one.
  for (const auto& id : ids) ASSERT_TRUE(commands::append_export_artifact(*state_, "aGVs", id));
  // Ends s0.zip by finishing it, and the begin that follows takes its slot. Further down, ids[1]
  // is discarded to show that this frees a slot too.
  ASSERT_TRUE(commands::finish_export_artifact(*state_, ids.front()));
  const auto next = commands::begin_export_artifact(*state_, "job", picked_.string(), "next.zip");
  ASSERT_TRUE(next) << next.error();
  ASSERT_TRUE(commands::discard_export_artifact(*state_, ids[1]));
  ids.push_back(*commands::begin_export_artifact(*state_, "job", picked_.string(), "after-discard.zip"));
  // Starts at 2 because streams 0 and 1 have already ended; the last id is the stream begun after
  // the discard. That stream and next.zip received no pieces, yet finishing them still makes a
  // file.
  for (std::size_t n = 2; n < ids.size(); ++n) ASSERT_TRUE(commands::finish_export_artifact(*state_, ids[n]));
  ASSERT_TRUE(commands::finish_export_artifact(*state_, *next));
  for (const char* name : {"s0.zip", "s2.zip", "s3.zip", "next.zip", "after-discard.zip"})
    EXPECT_TRUE(fs::exists(picked_ / name)) << name;
  // One piece, "aGVs", was appended, which decodes to "hel".
  EXPECT_EQ(read_file(picked_ / "s3.zip"), "hel");
  EXPECT_FALSE(fs::exists(picked_ / "late.zip"));
  EXPECT_FALSE(fs::exists(picked_ / "s1.zip"));
  EXPECT_FALSE(has_temporary(picked_));
}

// A page that is loaded again cannot go on with the streams the old one left
// open: they are dropped with their temporaries, and their slots are free.
TEST_F(Artifacts, ANewPageDropsTheStreamsTheOldOneLeftOpen) {
  std::vector<std::string> ids;
  for (std::size_t n = 0; n < commands::kMaxOpenArtifactStreams; ++n)
    ids.push_back(*commands::begin_export_artifact(*state_, "job", picked_.string(), "s" + std::to_string(n) + ".zip"));
  EXPECT_TRUE(has_temporary(picked_));
  // The temporaries may still be there when this call returns, so the loop below polls until they
  // are gone.
  commands::discard_every_export_artifact(*state_);
  while (has_temporary(picked_)) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  EXPECT_EQ(commands::finish_export_artifact(*state_, ids.front()).error(), "The file being written is no longer open.");
  // A full set of new streams can be opened only if no old one still holds a slot. They all ask
  // for the same name, which begin allows.
  for (std::size_t n = 0; n < commands::kMaxOpenArtifactStreams; ++n)
    ASSERT_TRUE(commands::begin_export_artifact(*state_, "job", picked_.string(), "new.zip"));
}

// The limit applies to the sum of the decoded pieces, although each piece here is within the limit
// by itself.
TEST_F(Artifacts, TheSizeLimitIsTheWholeStreamsExactly) {
  const auto id = *commands::begin_export_artifact(*state_, "job", picked_.string(), "big.zip");
  // 524,287,998 bytes, then one more byte reaches the limit, then three more pass it.
  ASSERT_TRUE(commands::append_export_artifact(*state_, std::string(699'050'664, 'A'), id));
  // Two pads leave one byte, so the total is now 524,287,999. The next piece would add three and
  // make 524,288,002, which is over the limit and ends the stream.
  ASSERT_TRUE(commands::append_export_artifact(*state_, "AA==", id));
  EXPECT_EQ(commands::append_export_artifact(*state_, "AAAA", id).error(), "Artifact exceeds maximum size of 500 MB");
  EXPECT_EQ(commands::finish_export_artifact(*state_, id).error(), "The file being written is no longer open.");
  EXPECT_TRUE(fs::is_empty(picked_));

  const auto full = *commands::begin_export_artifact(*state_, "job", picked_.string(), "full.zip");
  ASSERT_TRUE(commands::append_export_artifact(*state_, std::string(699'050'664, 'A'), full));
  // One pad leaves two bytes: 524,287,998 plus 2 is 524,288,000, exactly the limit, and is
  // accepted.
  ASSERT_TRUE(commands::append_export_artifact(*state_, "AAA=", full));
  const auto path = commands::finish_export_artifact(*state_, full);
  ASSERT_TRUE(path) << path.error();
  EXPECT_EQ(fs::file_size(*path), commands::kMaxArtifactBytes);
}

TEST_F(Artifacts, SourcePathsNeedTheRegistry) {
  (void)state_->source_registry.with([](SourceRegistry& registry) {
    registry.insert({.source_id = "a", .file_name = "a.pdf", .file_path = "/x/a.pdf", .file_kind = "pdf"});
  });
  // An unknown id is left out of the answer without an error, and a repeated id gives a single
  // entry.
  const std::vector<std::string> ids = {"a", "nope", "a"};
  EXPECT_EQ(commands::get_source_paths(*state_, ids)->dump(), R"({"a":"/x/a.pdf"})");
  (void)state_->source_registry.with([](SourceRegistry&) -> int { throw std::runtime_error("broken"); });
  // The callback above threw while it held the registry. From then on access is refused, so even
  // the known id "a" gets an error and not a partial answer.
  const auto broken = commands::get_source_paths(*state_, ids);
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error(), "Source registry unavailable");
}

// Through the headless host, as the interface writes: the folder comes from a
// pick_directory line, and the host remembers what it wrote from line to line.
TEST(ArtifactsThroughTheHost, WriteAndDeleteTables) {
  // Repeats the write and delete rules with a separate host, where the answers are JSON objects
  // holding either "ok" or "error".
  TempHome home;
  fs::create_directories(home.data_folder());
  // Expected answers are compared as strings, so the paths are built from the resolved root.
  const fs::path root = fs::canonical(home.root());
  const fs::path picked = root / "picked";
  const fs::path outside = root / "outside";
  fs::create_directories(picked / "sub");
  fs::create_directories(picked / "full");
  fs::create_directories(outside);
  std::ofstream(picked / "report.pdf") << "first";
  std::ofstream(picked / "report-1.pdf") << "second";
  std::ofstream(picked / "full" / "r.pdf") << "x";
  // Together with r.pdf this takes every name the search will try in this folder.
  for (int n = 1; n <= 9'999; ++n) std::ofstream(picked / "full" / ("r-" + std::to_string(n) + ".pdf")) << "x";
  const fs::path script = root / "dialogs.jsonl";
  // The script has one line per dialog answer, each a JSON string. It is written before the host
  // starts and holds a single pick.
  std::ofstream(script) << Json(picked.string()).dump() << '\n';
  testing_support::HostSession host(home, "VORLANE_INVOKE_DIALOGS='" + script.string() + "'");
  // Must come before the writes: this pick is what makes the folder and its subfolder acceptable,
  // while the outside folder stays refused.
  ASSERT_EQ(host.ask(Json{{"cmd", "pick_directory"}}), (Json{{"ok", picked.string()}}));

  // The payload is a Json value and not a string so that a row can send the integer 5 and reach
  // the argument check.
  const auto write = [&](Json data, const std::string& job, const fs::path& folder, const std::string& name) {
    return host.ask(Json{{"cmd", "write_export_artifact"},
                         {"args", {{"dataBase64", std::move(data)}, {"jobId", job}, {"destinationFolder", folder.string()},
                                   {"fileName", name}}}});
  };
  struct Case {
    Json data;
    const char* job;
    fs::path folder;
    const char* name;
    Json answer;
  };
  const auto ok = [](const fs::path& file) { return Json{{"ok", file.string()}}; };
  const auto error = [](const char* text) { return Json{{"error", text}}; };
  const char* const bad_symbol = "Invalid artifact payload: Invalid symbol 36, offset 3.";
  // The first rows repeat the order of checks: payload before job id and folder. The folder "gone"
  // was not picked either, but its answer is the operating system error, so the path is resolved
  // before it is compared with the picked folders.
  const Case cases[] = {
      {"aGV$bG8=", "job", picked, "a.pdf", error(bad_symbol)},
      {"aGV$bG8=", "  ", picked, "a.pdf", error(bad_symbol)},
      {"aGV$bG8=", "job", outside, "a.pdf", error(bad_symbol)},
      {"aGVsbG8", "job", picked, "a.pdf", error("Invalid artifact payload: Invalid input length.")},
      {"aGVsbG8=", " \t", picked, "a.pdf", error("Export job id is required.")},
      {"aGVsbG8=", "job", picked, "report.pdf", ok(picked / "report-2.pdf")},
      {"aGVsbG8=", "job", picked / "full", "r.pdf", error("Could not find an available output file name.")},
      {"aGVsbG8=", "job", outside, "a.pdf", error("Choose an output folder before saving files.")},
      {"aGVsbG8=", "job", root / "gone", "a.pdf", error("Invalid output directory: No such file or directory (os error 2)")},
      {"aGVsbG8=", "job", picked / "sub", "c.pdf", ok(picked / "sub" / "c.pdf")},
      {"aGVsbG8=", "job", picked, "a/b.pdf", ok(picked / "a_b.pdf")},
      {"aGVsbG8=", "job", picked, ".", error("Invalid output file name.")},
      {5, "job", picked, "a.pdf",
       error("invalid args `dataBase64` for command `write_export_artifact`: invalid type: integer `5`, expected a string")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.data.dump() + " " + c.name);
    const Json answer = write(c.data, c.job, c.folder, c.name);
    EXPECT_EQ(answer, c.answer);
    if (answer.contains("ok")) EXPECT_EQ(read_file(answer["ok"].get<std::string>()), "hello");
  }
  EXPECT_EQ(read_file(picked / "report.pdf"), "first");
  EXPECT_EQ(read_file(picked / "report-1.pdf"), "second");
  EXPECT_TRUE(fs::is_empty(outside));
  EXPECT_FALSE(has_temporary(picked));

  // Deletes: only what this run wrote and still is that file.
  const fs::path ours = write("aGVsbG8=", "job", picked, "ours.pdf")["ok"].get<std::string>();
  const fs::path replaced = write("aGVsbG8=", "job", picked, "replaced.pdf")["ok"].get<std::string>();
  const fs::path linked = write("aGVsbG8=", "job", picked, "linked.pdf")["ok"].get<std::string>();
  std::ofstream(picked / "other.tmp") << "someone else's";
  fs::rename(picked / "other.tmp", replaced);  // made while the old file existed: a new inode
  std::ofstream(picked / "foreign.pdf") << "theirs";
  std::ofstream(outside / "o.pdf") << "outside";
  fs::create_symlink(linked, outside / "link.pdf");
  const Json paths = Json::array({ours.string(),          replaced.string(), (picked / "foreign.pdf").string(),
                      (outside / "o.pdf").string(), (picked / "missing.pdf").string(), (picked / "sub").string(),
                      (outside / "link.pdf").string()});
  // Of the seven paths only ours.pdf and, through the link, linked.pdf are deleted. The answer is
  // null in any case and does not say which paths were passed over.
  EXPECT_EQ(host.ask(Json{{"cmd", "delete_export_artifacts"}, {"args", {{"paths", paths}}}}), (Json{{"ok", nullptr}}));
  EXPECT_FALSE(fs::exists(ours));
  EXPECT_EQ(read_file(replaced), "someone else's");
  EXPECT_EQ(read_file(picked / "foreign.pdf"), "theirs");
  EXPECT_EQ(read_file(outside / "o.pdf"), "outside");
  EXPECT_TRUE(fs::is_directory(picked / "sub"));
  EXPECT_FALSE(fs::exists(linked));

  const fs::path kept = write("aGVsbG8=", "job", picked, "kept.pdf")["ok"].get<std::string>();
  // Builds a JSON array holding the same path once more than the limit allows; the whole request
  // is refused and the file stays.
  const Json too_many(std::vector<std::string>(commands::kMaxArtifactsPerDelete + 1, kept.string()));
  EXPECT_EQ(host.ask(Json{{"cmd", "delete_export_artifacts"}, {"args", {{"paths", too_many}}}}),
            (Json{{"error", "Too many artifacts to delete"}}));
  EXPECT_EQ(read_file(kept), "hello");
  EXPECT_FALSE(has_temporary(picked));
}

// Each call of run starts a host on the same home, so settings and database rows have to be
// written before it.
class ExportHistory : public testing::Test {
 protected:
  void write_settings(const char* text) {
    fs::create_directories(home_.data_folder());
    std::ofstream(home_.data_folder() / "settings.json") << text;
  }

  // Callers read lines[i] as the answer to requests[i], which is why the counts must match. EXPECT
  // is used because ASSERT cannot be used in a function that returns a value.
  std::vector<Json> run(const std::vector<Json>& requests) {
    const auto result = run_invoke_host(home_, requests);
    EXPECT_EQ(result.exit_code, 0) << result.stderr_text;
    EXPECT_EQ(result.lines.size(), requests.size()) << result.stderr_text;
    return result.lines;
  }

  // A valid summary that tests change one field at a time. The page count is a Json value so that
  // -1 or 2.5 can be sent, and the file name appears twice to show that duplicates are kept.
  static Json summary(const std::string& id, Json page_count = 3) {
    return {{"jobId", id},          {"sourceFileNames", {"a.pdf", "a.pdf"}}, {"pageCount", page_count},
            {"inputBytes", 10},     {"outputKind", "single-file"},           {"outputBytes", 7},
            {"outputName", "o.pdf"}, {"outputPath", "/out/o.pdf"}};
  }
  static Json complete(Json s) { return {{"cmd", "complete_export_job"}, {"args", {{"summary", std::move(s)}}}}; }
  static Json status(const std::string& id) { return {{"cmd", "get_export_status"}, {"args", {{"jobId", id}}}}; }
  // Sends no arguments, so the default limit applies.
  static Json list() { return {{"cmd", "list_recent_jobs"}}; }

  TempHome home_;
};

// No settings file is written, so this runs with the default setting. A blank job id is still an
// error, while a valid job is answered with success and then not listed.
TEST_F(ExportHistory, StoresNothingWhileTheSwitchIsOn) {
  const auto lines = run({complete(summary("   ")), complete(summary("fresh")), list()});
  EXPECT_EQ(lines[0]["error"], "Export job id is required.");
  EXPECT_EQ(lines[1]["ok"], nullptr);
  EXPECT_EQ(lines[2]["ok"], Json::array());
}

TEST_F(ExportHistory, CompletesListsAndReportsJobs) {
  // With this setting off, completed jobs are stored; the rest of the test depends on it.
  write_settings(R"({"hide_saved_files": false})");
  Json second = summary(" j1 ");
  second["outputPath"] = "/out/second.pdf";
  Json missing = summary("m");
  missing.erase("outputKind");
  Json wrong = summary("w");
  wrong["sourceFileNames"] = "a.pdf";
  // The id " j1 " is completed twice with different output paths. The four bad summaries that
  // follow must fail on their own without stopping the later requests.
  const auto lines = run({complete(summary(" j1 ")), complete(second), complete(summary("n", -1)),
                          complete(summary("f", 2.5)), complete(missing), complete(wrong), list(),
                          status(" j1 "), status("j1"), status("none")});
  EXPECT_EQ(lines[0]["ok"], nullptr);
  EXPECT_EQ(lines[1]["ok"], nullptr);
  EXPECT_EQ(lines[2]["error"],
            "invalid args `summary` for command `complete_export_job`: invalid value: integer `-1`, expected u64");
  EXPECT_EQ(lines[3]["error"],
            "invalid args `summary` for command `complete_export_job`: invalid type: floating point `2.5`, expected u64");
  EXPECT_EQ(lines[4]["error"], "invalid args `summary` for command `complete_export_job`: missing field `outputKind`");
  EXPECT_EQ(lines[5]["error"], "invalid args `summary` for command `complete_export_job`: invalid type: string "
                               "\"a.pdf\", expected a sequence");
  const Json& rows = lines[6]["ok"];
  // Six completions leave one row: the second " j1 " replaced the first, and the four refused ones
  // stored nothing.
  ASSERT_EQ(rows.size(), 1u) << rows.dump();
  Json row = rows[0];
  EXPECT_TRUE(row["created_at"].is_number_integer());
  // The creation time differs from run to run, so it is checked for type and then removed before
  // the exact comparison.
  row.erase("created_at");
  // Comparing the dumped text also checks the order of the keys. The source names are JSON text
  // inside a string, hence the escaped quotes, and the duplicate name counts, giving 2.
  EXPECT_EQ(row.dump(), R"({"id":" j1 ","source_file_names_json":"[\"a.pdf\",\"a.pdf\"]","source_file_count":2,)"
                        R"("page_count":3,"input_bytes":10,"output_kind":"single-file","output_bytes":7,)"
                        R"("output_name":"o.pdf","output_path":"/out/second.pdf"})");
  EXPECT_EQ(lines[7]["ok"].dump(), R"({"job_id":" j1 ","status":"completed","output_path":"/out/second.pdf",)"
                                   R"("progress":100,"error_message":null})");
  // Ids are matched exactly, spaces included, so "j1" does not find " j1 ". An unknown job is an
  // "ok" answer with status "unknown", not an error.
  EXPECT_EQ(lines[8]["ok"].dump(), R"({"job_id":"j1","status":"unknown","output_path":null,"progress":null,)"
                                   R"("error_message":"Job not found"})");
  EXPECT_EQ(lines[9]["ok"]["status"], "unknown");
}

TEST_F(ExportHistory, RunningRowsAndBrokenNamesStillList) {
  fs::create_directories(home_.data_folder());
  {
    // The inner block releases the connection and the pool before the host opens the same
    // database.
    auto pool = init_database(home_.database_file());
    ASSERT_TRUE(pool) << pool.error();
    auto connection = (*pool)->acquire();
    ASSERT_TRUE(connection);
    // A client road's kind: a native job's row left at 0 bytes by an earlier
    // run is what the start-up sweep drops.
    for (int i = 0; i < 1'005; ++i)
      ASSERT_TRUE((*connection)->execute(
          "INSERT INTO recent_jobs (id, created_at, source_file_names_json, output_kind, output_name, output_path) "
          "VALUES (?1, ?2, 'not json', 'single-file', 'r.pdf', '/out/r.pdf')",
          "job-" + std::to_string(i), std::int64_t{i}));
  }
  const auto with_limit = [](Json limit) { return Json{{"cmd", "list_recent_jobs"}, {"args", {{"limit", limit}}}}; };
  // The rows have creation times 0 to 1,004 and the newest comes first, so job-1004 leads. No
  // limit gives 50 rows, 0 and -5 are raised to 1, and 5,000 is cut to 1,000.
  const auto lines = run({list(), with_limit(0), with_limit(-5), with_limit(5'000), status("job-3")});
  EXPECT_EQ(lines[0]["ok"].size(), 50u);
  EXPECT_EQ(lines[0]["ok"][0]["id"], "job-1004");
  EXPECT_EQ(lines[0]["ok"][0]["source_file_names_json"], "not json");
  EXPECT_EQ(lines[1]["ok"].size(), 1u);
  EXPECT_EQ(lines[2]["ok"].size(), 1u);
  EXPECT_EQ(lines[3]["ok"].size(), 1'000u);
  // The insert sets no byte counts, and such a row is reported as running with progress 50.
  EXPECT_EQ(lines[4]["ok"].dump(), R"({"job_id":"job-3","status":"running","output_path":"/out/r.pdf",)"
                                   R"("progress":50,"error_message":null})");
}

// One bad value anywhere fails the listing whole: Home never sees a row with
// stand-in values.
TEST_F(ExportHistory, ABadColumnFailsTheWholeList) {
  // column is the name the error must mention in quotes, so a listing that fails for some other
  // reason does not pass.
  struct Case {
    const char* name;
    const char* insert;
    const char* column;
  };
  // Client-road rows: a native row left at 0 bytes by an earlier run is the
  // start-up sweep's.
  const Case cases[] = {
      {"null id", "INSERT INTO recent_jobs (id, created_at, output_kind, output_name, output_path) "
                  "VALUES (NULL, 5, 'single-file', 'n.pdf', '/out/n.pdf')",
       "id"},
      {"text in an integer column", "INSERT INTO recent_jobs (id, created_at, output_kind, output_name, output_path) "
                                    "VALUES ('t', 'soon', 'single-file', 't.pdf', '/out/t.pdf')",
       "created_at"},
      // A text column turns numbers into text, so only a blob stays mistyped there.
      {"blob in a text column", "INSERT INTO recent_jobs (id, created_at, output_kind, output_name, output_path) "
                                "VALUES ('k', 5, 'single-file', X'6b2e706466', '/out/k.pdf')",
       "output_name"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The database is built anew for each case, so the listing meets one good row and one bad row
    // and nothing from the case before.
    fs::remove_all(home_.data_folder());
    fs::create_directories(home_.data_folder());
    {
      auto pool = init_database(home_.database_file());
      ASSERT_TRUE(pool) << pool.error();
      auto connection = (*pool)->acquire();
      ASSERT_TRUE(connection);
      ASSERT_TRUE((*connection)->execute(
          "INSERT INTO recent_jobs (id, created_at, output_kind, output_name, output_path) "
          "VALUES ('good', 9, 'single-file', 'g.pdf', '/out/g.pdf')"));
      // SQLite accepts the mistyped value here; the failure is expected later, when the host reads
      // the row.
      ASSERT_TRUE((*connection)->execute(c.insert));
    }
    const auto lines = run({list()});
    // The good row must not come back alone: the answer may not contain "ok" at all.
    EXPECT_FALSE(lines[0].contains("ok")) << lines[0].dump();
    EXPECT_NE(lines[0].value("error", "").find(std::string("\"") + c.column + "\""), std::string::npos)
        << lines[0].dump();
  }
}

// The streamed write as the interface sends it: begin, raw pieces, finish or discard.
TEST(ArtifactsThroughTheHost, AStreamedFile) {
  TempHome home;
  fs::create_directories(home.data_folder());
  const fs::path picked = fs::canonical(home.root()) / "picked";
  fs::create_directories(picked);
  const fs::path script = fs::canonical(home.root()) / "dialogs.jsonl";
  std::ofstream(script) << Json(picked.string()).dump() << '\n';
  testing_support::HostSession host(home, "VORLANE_INVOKE_DIALOGS='" + script.string() + "'");
  ASSERT_EQ(host.ask(Json{{"cmd", "pick_directory"}}), (Json{{"ok", picked.string()}}));

  const auto begin = [&](const char* name) {
    return host.ask(Json{{"cmd", "begin_export_artifact"},
                         {"args", {{"jobId", "job"}, {"destinationFolder", picked.string()}, {"fileName", name}}}});
  };
  // Adds the stream id to whatever arguments the call has. The id is a Json value, so the last
  // case can send a number in its place.
  const auto on = [&](const char* cmd, const Json& id, Json args = Json::object()) {
    args["streamId"] = id;
    return host.ask(Json{{"cmd", cmd}, {"args", args}});
  };
  const Json id = begin("pages.zip")["ok"];
  ASSERT_TRUE(id.is_string());
  EXPECT_EQ(on("append_export_artifact", id, {{"dataBase64", "aGVs"}}), (Json{{"ok", nullptr}}));
  // Adds "lo" to the "hel" of the first piece.
  EXPECT_EQ(on("append_export_artifact", id, {{"dataBase64", "bG8="}}), (Json{{"ok", nullptr}}));
  EXPECT_EQ(on("finish_export_artifact", id), (Json{{"ok", (picked / "pages.zip").string()}}));
  EXPECT_EQ(read_file(picked / "pages.zip"), "hello");

  const Json dropped = begin("dropped.zip")["ok"];
  EXPECT_EQ(on("append_export_artifact", dropped, {{"dataBase64", "aGVs"}}), (Json{{"ok", nullptr}}));
  EXPECT_EQ(on("discard_export_artifact", dropped), (Json{{"ok", nullptr}}));
  EXPECT_EQ(on("finish_export_artifact", dropped), (Json{{"error", "The file being written is no longer open."}}));
  // The wrong type is refused by the argument check, with the argument and the command named in
  // the error, before any stream is looked up.
  EXPECT_EQ(on("append_export_artifact", 5, {{"dataBase64", "aGVs"}}),
            (Json{{"error", "invalid args `streamId` for command `append_export_artifact`: invalid type: integer `5`, "
                            "expected a string"}}));
  EXPECT_FALSE(fs::exists(picked / "dropped.zip"));
  EXPECT_FALSE(has_temporary(picked));
}

}  // namespace
}  // namespace vorlane
