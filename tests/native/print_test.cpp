/*
 * Tests printing a PDF sent as base64 text, from the payload check through staging the bytes in a
 * cache folder to handing the file to the print dialog. The payload check and the pruning of old
 * staged files are called directly. The Printing fixture instead runs a host process in a
 * temporary home, with the dialog's answers scripted in a file, and compares the answer lines, the
 * error output and the files left behind. The last test calls the print command in its own
 * process, where it can drop the posted job.
 */
#include "commands/print.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "invoke_host.h"
#include "recording_app.h"
#include "test_base64.h"

namespace vorlane {
namespace {

namespace fs = std::filesystem;
using testing_support::read_text;
using testing_support::run_invoke_host;
using testing_support::TempHome;

constexpr std::string_view kTooLarge = "Print document exceeds maximum size of 500 MB";
// The high bytes are not valid UTF-8, so any step that treated the document as text would show up
// when the staged file is compared.
const std::string kPdf = "%PDF-1.7\n%\xe2\xe3\xcf\xd3\nnot really a document\n";

struct PayloadCase {
  const char* name;
  std::string text;
  Result<std::uint64_t> expected;
};

TEST(PrintPayload, RefusesInTheOrderOfItsChecks) {
  // Messages give a symbol by its ASCII code and count offsets from 0: in "a-_b" the '-' is 45 at
  // offset 1. Eight characters carry six bytes, less one for the padding, hence 5 for "aGVsbG8=".
  // There '8' has the value 60, binary 111100, whose two low bits are unused and zero. '9' is 61,
  // binary 111101, and leaves a stray bit at offset 6.
  const std::vector<PayloadCase> cases = {
      {"empty", "", fail("There is nothing to print.")},
      {"only padding", "====", fail("Invalid print payload: Invalid symbol 61, offset 0.")},
      {"outside the alphabet", "@@@@", fail("Invalid print payload: Invalid symbol 64, offset 0.")},
      {"unpadded", "aGVsbG8", fail("Invalid print payload: Invalid input length.")},
      {"stray bits", "aGVsbG9=", fail("Invalid print payload: Invalid last symbol 57, offset 6.")},
      {"url-safe alphabet", "a-_b", fail("Invalid print payload: Invalid symbol 45, offset 1.")},
      {"five bytes", "aGVsbG8=", 5u},
  };
  for (const auto& c : cases) EXPECT_EQ(commands::check_print_payload(c.text), c.expected) << c.name;
}

TEST(PrintPayload, SizeLimitsAreExact) {
  // 699,050,668 characters are the padded text of 524,288,000 bytes; without
  // the padding the same length decodes to one byte more.
  std::string text(commands::kMaxPrintBase64, 'A');
  // 699,050,668 / 4 * 3 is 524,288,001, and the padding takes one byte off. The encoded length
  // alone therefore cannot settle the limit: the same length passes here and fails below.
  text.back() = '=';
  EXPECT_EQ(commands::check_print_payload(text), Result<std::uint64_t>(commands::kMaxPrintBytes));
  text.back() = 'A';
  EXPECT_EQ(commands::check_print_payload(text), Result<std::uint64_t>(fail(std::string(kTooLarge))));
  text.push_back('!');  // not even base64: the length is refused before decoding
  EXPECT_EQ(commands::check_print_payload(text), Result<std::uint64_t>(fail(std::string(kTooLarge))));
}

// Sets an entry's own modification time, never a link's target's.
void date_entry(const fs::path& entry, std::chrono::system_clock::time_point when) {
  // timespec wants whole seconds and a remainder from 0 up to a second. The cast rounds towards
  // zero, so this holds only for times from 1970 on.
  const auto since_epoch = when.time_since_epoch();
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since_epoch);
  const timespec time{seconds.count(),
                      static_cast<long>(std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch - seconds).count())};
  const timespec times[2] = {time, time};
  // A failed ASSERT leaves only this helper; the calling test goes on.
  ASSERT_EQ(::utimensat(AT_FDCWD, entry.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << entry;
}

// Folders and links are listed too, under their own names, so a removed link shows as missing even
// while its target exists.
std::set<std::string> names_in(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
  return names;
}

// The shape of a version 4 UUID: the fixed 4 is the version and [89ab] the variant. Names the
// tests make up, such as "print-old.pdf", do not match, which keeps them apart from files staged
// by the command.
const std::regex kStagedName("print-[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}\\.pdf");

std::set<std::string> staged_names(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& name : names_in(folder))
    if (std::regex_match(name, kStagedName)) names.insert(name);
  return names;
}

TEST(StagingFolder, PrunesByEachEntrysOwnAgeStrictlyOverAnHour) {
  TempHome home;
  const fs::path folder = home.root() / "staging";
  const fs::path outside = home.root() / "elsewhere";
  fs::create_directories(folder / "subfolder");
  fs::create_directories(outside);
  // One clock reading serves both for dating the files and for pruning. With a second, later
  // reading the entry of exactly an hour would be slightly over and would go.
  const auto now = std::chrono::system_clock::now();
  // Takes fractions so that 3,600.5 can lie just past the limit; a negative age gives a time in
  // the future.
  const auto ago = [&](double seconds) {
    return now - std::chrono::duration_cast<std::chrono::system_clock::duration>(std::chrono::duration<double>(seconds));
  };
  struct Entry {
    const char* name;
    double age;
    bool stays;
  };
  const Entry files[] = {{"exactly-an-hour.pdf", 3'600, true}, {"just-over.pdf", 3'600.5, false},
                         {"future.pdf", -100, true}, {"recent.pdf", 10, true}};
  for (const auto& f : files) {
    std::ofstream(folder / f.name) << "x";
    // Dating has to come after the write, which sets the modification time itself.
    date_entry(folder / f.name, ago(f.age));
  }
  std::ofstream(outside / "target.pdf") << "kept";
  fs::create_symlink(outside / "target.pdf", folder / "old-link");
  date_entry(folder / "old-link", ago(7'200));
  // As old as the link, yet expected to stay: age alone does not remove a folder.
  date_entry(folder / "subfolder", ago(7'200));
  // The target is over the limit as well, so its survival shows that only the link itself was
  // removed.
  date_entry(outside / "target.pdf", ago(7'200));

  commands::prune_staging_folder(folder, now);
  EXPECT_EQ(names_in(folder), (std::set<std::string>{"exactly-an-hour.pdf", "future.pdf", "recent.pdf", "subfolder"}));
  EXPECT_EQ(read_text(outside / "target.pdf"), "kept");

  commands::prune_staging_folder(home.root() / "missing", now);  // nothing to list: nothing happens
}

// gtest builds a new fixture, and with it a new home, for each test. A test can therefore fill
// staging() before run() and look at it once the host has ended.
class Printing : public testing::Test {
 protected:
  fs::path staging() const { return home_.root() / "cache/com.dralix.vorlane/print"; }

  // One host run with the print dialog's answers scripted; the answer lines.
  std::vector<Json> run(const std::vector<Json>& requests, const std::vector<Json>& dialog_answers) {
    const auto script = home_.root() / "dialogs.jsonl";
    {
      // The inner scope closes the stream, so the answers are on disk before the host starts.
      std::ofstream out(script);
      // A number is the pages printed, null a cancel and a string a failure. A print refused
      // before its dialog opens uses up no answer.
      for (const auto& answer : dialog_answers) out << answer.dump() << '\n';
    }
    const auto host = run_invoke_host(home_, requests, "VORLANE_INVOKE_DIALOGS='" + script.string() + "'");
    // ASSERT cannot be used in a function that returns a value, so after a mismatch the lines
    // still go back to the caller.
    EXPECT_EQ(host.exit_code, 0) << host.stderr_text;
    stderr_text_ = host.stderr_text;
    EXPECT_EQ(host.lines.size(), requests.size()) << host.stderr_text;
    return host.lines;
  }
  // Without a selection the argument is left out, which keeps "not given" apart from false.
  static Json print(std::string_view bytes, std::optional<bool> selection = std::nullopt) {
    Json args{{"dataBase64", testing_support::base64(bytes)}};
    if (selection) args["selection"] = *selection;
    return Json{{"cmd", "print_pdf"}, {"args", args}};
  }

  TempHome home_;
  std::string stderr_text_;
};

// The answer is the count of pages the dialog handed to the printer, 0 for a
// cancelled one, so the interface tells a print from a cancel.
TEST_F(Printing, EachPrintStagesANewFileAndAnswersThePagesHandedOver) {
  const auto answers = run({print(kPdf), print("second")}, {3, nullptr});
  EXPECT_EQ(answers, (std::vector<Json>{{{"ok", 3}}, {{"ok", 0}}}));
  EXPECT_EQ(stderr_text_.find("print: selection"), std::string::npos) << stderr_text_;
  const auto names = staged_names(staging());
  ASSERT_EQ(names.size(), 2u);
  // Nothing but staged names may be left, so a temporary file would fail here.
  EXPECT_EQ(names_in(staging()), names);
  // The names are random and do not tell which print wrote which file, so the contents are
  // compared without regard to order. The cancelled print's file is among them.
  std::multiset<std::string> contents;
  for (const auto& name : names) contents.insert(read_text(staging() / name));
  EXPECT_EQ(contents, (std::multiset<std::string>{kPdf, "second"}));
}

TEST_F(Printing, ASelectionIsToldToTheDialog) {
  EXPECT_EQ(run({print(kPdf, true), print(kPdf, false)}, {1, 2}), (std::vector<Json>{{{"ok", 1}}, {{"ok", 2}}}));
  const auto said = stderr_text_.find("print: selection");
  ASSERT_NE(said, std::string::npos) << stderr_text_;
  // Searching on from the first hit shows that two prints, one with a selection and one without,
  // give a single mention.
  EXPECT_EQ(stderr_text_.find("print: selection", said + 1), std::string::npos) << stderr_text_;
}

TEST_F(Printing, PrunesTheStagingFolderBeforeStaging) {
  fs::create_directories(staging() / "subfolder");
  const fs::path outside = home_.root() / "elsewhere";
  fs::create_directories(outside);
  // The host reads its own clock later than this, so the ages leave ten seconds on either side of
  // the hour: 3,590 stays young unless the host takes longer than that to prune.
  const auto now = std::chrono::system_clock::now();
  for (const auto& [name, offset] : std::vector<std::pair<std::string, int>>{
           {"print-young.pdf", -3'590}, {"print-old.pdf", -3'610}, {"print-future.pdf", 100}}) {
    std::ofstream(staging() / name) << "old";
    date_entry(staging() / name, now + std::chrono::seconds(offset));
  }
  std::ofstream(outside / "target.pdf") << "kept";
  fs::create_symlink(outside / "target.pdf", staging() / "old-link");
  // The link is new while its target is two hours old. It has to stay, which shows that the link's
  // own time counts.
  fs::create_symlink(outside / "target.pdf", staging() / "fresh-link");
  date_entry(staging() / "old-link", now - std::chrono::seconds(3'610));
  date_entry(staging() / "subfolder", now - std::chrono::seconds(3'610));
  date_entry(outside / "target.pdf", now - std::chrono::seconds(7'200));

  EXPECT_EQ(run({print(kPdf)}, {nullptr}), (std::vector<Json>{{{"ok", 0}}}));
  auto names = names_in(staging());
  const auto staged = staged_names(staging());
  ASSERT_EQ(staged.size(), 1u);
  // The new file's name cannot be known beforehand, so it is taken out before the fixed names are
  // compared.
  names.erase(*staged.begin());
  EXPECT_EQ(names, (std::set<std::string>{"print-young.pdf", "print-future.pdf", "fresh-link", "subfolder"}));
  EXPECT_EQ(read_text(outside / "target.pdf"), "kept");
}

TEST_F(Printing, FailuresAnswerTheirTextAndLeaveTheStagedFile) {
  // One answer is enough for two requests, because the empty document is refused before any
  // dialog.
  const auto answers = run({print(kPdf), print("")}, {"The printer is out of paper."});
  EXPECT_EQ(answers, (std::vector<Json>{{{"error", "The printer is out of paper."}},
                                        {{"error", "There is nothing to print."}}}));
  // The file is from the first request; the refused one staged nothing.
  EXPECT_EQ(staged_names(staging()).size(), 1u);
  EXPECT_NE(stderr_text_.find("[vorlane_desktop_lib::commands::print][ERROR] Native print failed: The printer is out of paper."),
            std::string::npos)
      << stderr_text_;
}

TEST_F(Printing, AFileInTheStagingFoldersWayAnswersTheSystemsText) {
  // Only the parent is made, so that a plain file can take the folder's own name. No dialog answer
  // is scripted, as the print fails before it needs one.
  fs::create_directories(staging().parent_path());
  std::ofstream(staging()) << "not a folder";
  EXPECT_EQ(run({print(kPdf)}, {}), (std::vector<Json>{{{"error", "File exists (os error 17)"}}}));
  EXPECT_EQ(read_text(staging()), "not a folder");
}

TEST_F(Printing, AWriteThatFailsAnswersTheStagingText) {
  // A file size limit makes the write fail; the signal it raises is ignored,
  // so the write answers its error instead of ending the host.
  const std::string document(4 << 20, 'p');
  const auto script = home_.root() / "dialogs.jsonl";
  std::ofstream(script) << "null\n";
  // An ignored signal and a size limit both pass from the shell to the programs it starts. Shells
  // count the limit in blocks of 512 or 1,024 bytes, so 2048 means 1 or 2 MiB, below the 4 MiB
  // document either way. run() sets only the dialog variable, hence the direct call.
  const auto host = run_invoke_host(home_, {print(document)},
                                    "trap '' XFSZ; ulimit -f 2048; VORLANE_INVOKE_DIALOGS='" + script.string() + "'");
  ASSERT_EQ(host.lines.size(), 1u) << host.stderr_text;
  EXPECT_EQ(host.lines[0], Json({{"error", "Failed to stage print file: File too large (os error 27)"}}));
  EXPECT_EQ(staged_names(staging()).size(), 1u);  // what was written stays, as after any failed print
}

TEST(PrintJob, AJobDroppedUnansweredEndsTheWait) {
  TempHome home;
  testing_support::RecordingApp app;
  // The lambda takes the job and destroys it without running it. The waiting call has to end with
  // an error then, not block for good.
  const auto dropped = commands::print_pdf(app, testing_support::base64(kPdf), {}, [](runtime::Task) {});
  EXPECT_EQ(dropped, Result<std::size_t>(fail("receiving on a closed channel")));
  EXPECT_TRUE(app.printed_paths.empty());

  // The answer is queued before the call, which this time has no dispatcher of its own and does
  // reach the app.
  app.print_answers.push_back(fail("Could not open the PDF for printing."));
  EXPECT_EQ(commands::print_pdf(app, testing_support::base64(kPdf)),
            Result<std::size_t>(fail("Could not open the PDF for printing.")));
  ASSERT_EQ(app.printed_paths.size(), 1u);
  EXPECT_EQ(read_text(app.printed_paths[0]), kPdf);
  // Both calls failed but one record is expected: the dropped job is answered without being
  // logged.
  EXPECT_EQ(home.log_records(), std::vector<std::string>{"[vorlane_desktop_lib::commands::print][ERROR] Native print "
                                                         "failed: Could not open the PDF for printing."});
}

}  // namespace
}  // namespace vorlane
