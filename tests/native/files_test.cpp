/*
 * Checks the ways files enter the program: a picker, dropped paths and URLs given at launch. The
 * picker's filter helpers are called directly, and one test drives pick_sources in process with a
 * recording app to see what the panel is asked for. The remaining tests each start the host once
 * with a list of commands and compare answers by request position. Requests in one run share the
 * host's state, so a later recent list or repeated drain shows what earlier ones left behind.
 */
#include "commands/files.h"

#include <fnmatch.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "framework/file_panel.h"
#include "invoke_host.h"
#include "lib/init_database.h"
#include "recording_app.h"

namespace vorlane {
namespace {

namespace fs = std::filesystem;
using testing_support::read_text;
using testing_support::run_invoke_host;
using testing_support::TempHome;

struct GlobCase {
  const char* extension;
  const char* name;
  bool matches;
};

class FilterPattern : public testing::TestWithParam<GlobCase> {};

// GTK matches filter patterns with fnmatch-style globs, case-sensitively.
TEST_P(FilterPattern, MatchesTheExtensionInAnyCase) {
  const auto& c = GetParam();
  const auto pattern = framework::case_insensitive_glob(c.extension);
  EXPECT_EQ(::fnmatch(pattern.c_str(), c.name, 0) == 0, c.matches) << pattern << " against " << c.name;
}

// The false rows pin both ends of the extension: "report.pdfx" and "scan.tiff" have extra letters
// after it, and "reportpdf" lacks the dot. An earlier dot does no harm, as "a.pdf.png" still
// matches png.
INSTANTIATE_TEST_SUITE_P(Names, FilterPattern,
                         testing::Values(GlobCase{"pdf", "report.pdf", true}, GlobCase{"pdf", "REPORT.PDF", true},
                                         GlobCase{"pdf", "Report.PdF", true}, GlobCase{"jpeg", "photo.JpEg", true},
                                         GlobCase{"tif", "scan.TIF", true}, GlobCase{"pdf", "report.pdfx", false},
                                         GlobCase{"pdf", "report.txt", false}, GlobCase{"pdf", "reportpdf", false},
                                         GlobCase{"tif", "scan.tiff", false}, GlobCase{"png", "a.pdf.png", true}));

TEST(SourceFilters, ChoosesByAccept) {
  const auto names = [](std::string_view accept) {
    std::vector<std::string> out;
    for (const auto& f : commands::source_filters(accept)) out.push_back(f.name);
    return out;
  };
  EXPECT_EQ(names("pdf"), std::vector<std::string>{"PDF Documents"});
  EXPECT_EQ(names("image"), std::vector<std::string>{"Images"});
  // Matching is exact and case-sensitive: an empty string, "all", "PDF" and "Image" all fall back
  // to the full set of three filters.
  for (const char* accept : {"", "all", "PDF", "Image"})
    EXPECT_EQ(names(accept), (std::vector<std::string>{"PDFs and images", "PDF Documents", "Images"})) << accept;
  // The combined filter comes first, with the PDF extension ahead of the image ones. Vector
  // equality makes that order part of the check.
  EXPECT_EQ(commands::source_filters("all").front().extensions,
            (std::vector<std::string>{"pdf", "jpg", "jpeg", "png", "webp", "gif", "tif", "tiff", "avif", "heic", "heif",
                                      "bmp"}));
  EXPECT_EQ(commands::source_filters("image").front().extensions,
            (std::vector<std::string>{"jpg", "jpeg", "png", "webp", "gif", "tif", "tiff", "avif", "heic", "heif", "bmp"}));
  EXPECT_EQ(commands::source_filters("pdf").front().extensions, std::vector<std::string>{"pdf"});
}

// What the panel is asked for; the host's script cannot show it.
TEST(PickSources, AsksForSeveralFilesWithTheFiltersOfAccept) {
  TempHome home;
  fs::create_directories(home.data_folder());
  auto pool = init_database(home.database_file());
  ASSERT_TRUE(pool) << pool.error();
  AppState state(*pool);
  testing_support::RecordingApp app;
  // A single answer is queued, so the first pick gets this failure. The second finds no answer and
  // comes out as an empty array, like a cancelled dialog.
  app.panel_answers.push_back(fail("the portal went away"));

  EXPECT_EQ(commands::pick_sources(state, app, std::nullopt), Result<Json>(fail("the portal went away")));
  EXPECT_EQ(commands::pick_sources(state, app, "image"), Result<Json>(Json::array()));
  ASSERT_EQ(app.panels.size(), 2u);
  for (const auto& panel : app.panels) {
    EXPECT_TRUE(panel.multiple);
    EXPECT_TRUE(panel.title.empty());
  }
  ASSERT_EQ(app.panels[0].filters.size(), 3u);
  EXPECT_EQ(app.panels[0].filters[0].name, "PDFs and images");
  ASSERT_EQ(app.panels[1].filters.size(), 1u);
  EXPECT_EQ(app.panels[1].filters[0].name, "Images");
}

class BringingFilesIn : public testing::Test {
 protected:
  BringingFilesIn() {
    fs::create_directories(home_.data_folder());
    // Written before a host starts, since tests here read recent files back through
    // list_recent_sources.
    std::ofstream(home_.data_folder() / "settings.json") << R"({"hide_recent_files": false})";
  }

  fs::path file(const fs::path& relative, std::string_view bytes = "%PDF-1.7\n") {
    const auto path = home_.root() / relative;
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
    // canonical needs an existing file, so it follows the write; the temporary stream is already
    // closed by then. Tests compare these paths as exact text, which a symlink in the temporary
    // root could otherwise upset.
    return fs::canonical(path);
  }
  fs::path documents(const char* name) { return file(fs::path("home/Documents") / name); }

  // One host run; the answer lines only, in request order.
  std::vector<Json> run(const std::vector<Json>& requests, const std::vector<Json>& dialog_answers = {},
                        const std::vector<std::string>& launch_urls = {}) {
    const auto script = home_.root() / "dialogs.jsonl";
    {
      // The inner scope closes the stream, so the whole script is on disk before the host starts.
      // Each line is one dialog's answer: a list of paths or URLs, or null for a cancelled dialog.
      std::ofstream out(script);
      for (const auto& answer : dialog_answers) out << answer.dump() << '\n';
    }
    const auto host =
        run_invoke_host(home_, requests, "VORLANE_INVOKE_DIALOGS='" + script.string() + "'", launch_urls);
    EXPECT_EQ(host.exit_code, 0) << host.stderr_text;
    std::vector<Json> answers;
    for (const auto& line : host.lines)
      if (!line.contains("event")) answers.push_back(line);
    EXPECT_EQ(answers.size(), requests.size()) << host.stderr_text;
    // After a short run the missing answers become null, which keeps the callers' indexing in
    // range; the count check above has already recorded the failure.
    answers.resize(requests.size());
    return answers;
  }

  static Json cmd(const char* name, Json args = Json::object()) { return Json{{"cmd", name}, {"args", args}}; }
  // The file paths of an answer's records (or recent rows).
  static Json paths_of(const Json& answer) {
    // An error answer has no "ok" key and so gives an empty list.
    Json paths = Json::array();
    for (const auto& record : answer.value("ok", Json::array())) paths.push_back(record["file_path"]);
    return paths;
  }
  std::string host_log() const { return read_text(home_.root() / "state/com.dralix.vorlane/logs/Vorlane.log"); }

  TempHome home_;
};

TEST_F(BringingFilesIn, PickAnswersTheChosenFilesOrCancelOrTheFirstFailure) {
  const auto pdf = file("picked/a.pdf");
  const auto png = file("picked/b.png", std::string("\x89PNG\r\n\x1a\n", 8));
  const auto text = file("picked/notes.txt", "plain");
  const auto later = file("picked/c.pdf");
  // Four dialog answers serve the four picks in order: two files, a cancel, a list whose second
  // file is unsupported, and a web URL. The recent list is asked for before d.pdf is dropped, so
  // that file cannot appear in it.
  const auto answers = run(
      {cmd("pick_sources"), cmd("pick_sources", {{"accept", "pdf"}}), cmd("pick_sources"), cmd("pick_sources"),
       cmd("list_recent_sources"), cmd("register_dropped_paths", {{"paths", {documents("d.pdf").string()}}})},
      {Json{pdf.string(), png.string()}, nullptr, Json{later.string(), text.string(), pdf.string()},
       Json{"https://example.com/remote.pdf"}});

  ASSERT_EQ(paths_of(answers[0]), (Json{pdf.string(), png.string()})) << answers[0];
  EXPECT_EQ(answers[0]["ok"][1]["image_format"], "png");
  EXPECT_EQ(answers[1], Json({{"ok", Json::array()}}));
  EXPECT_EQ(answers[2], Json({{"error", "Unsupported file type: " + text.string()}}));
  EXPECT_EQ(answers[3], Json({{"error", "URL is not a valid path"}}));
  // Only the whole pick is remembered: the failed one recorded nothing.
  EXPECT_EQ(paths_of(answers[4]), (Json{pdf.string(), png.string()}));
}

TEST_F(BringingFilesIn, APickThatFailsKeepsTheFilesBeforeTheFailureRegistered) {
  const auto first = documents("first.pdf");
  const auto missing = home_.root() / "home/Documents/gone.pdf";
  // All three requests go to one host, so the drops see what the pick left in its state.
  const auto answers = run({cmd("pick_sources"), cmd("register_dropped_paths", {{"paths", {first.string()}}}),
                            cmd("register_dropped_paths", {{"paths", {first.string()}}})},
                           {Json{first.string(), missing.string()}});
  ASSERT_TRUE(answers[0].contains("error")) << answers[0];
  // The same file registered again keeps the id the failed pick gave it.
  EXPECT_EQ(answers[1]["ok"][0]["source_id"], answers[2]["ok"][0]["source_id"]);
}

TEST_F(BringingFilesIn, DropsRegisterWhatPassesAndReportEveryFailureOnlyWhenNothingDid) {
  const auto good = documents("good.pdf");
  const auto other = file("home/Desktop/other.pdf");
  const auto outside = file("outside/elsewhere.pdf");
  const auto hidden = file("home/.secret/hidden.pdf");
  const std::string missing = (home_.root() / "home/Documents/missing.pdf").string();
  const std::string not_allowed_tail =
      "' is not an allowed location. Files must be inside your home folder and not in a hidden or system "
      "directory (e.g. ~/.config, ~/.ssh).";

  struct Case {
    const char* name;
    Json paths;
    Json expected;  // the answer's paths, or the error text
    bool fails;
  };
  // Failures are reported only if nothing passed: [missing, good, outside] answers just good,
  // while [outside, hidden] joins both errors with "; ". hidden.pdf lies inside the home folder
  // but under a dot folder, which is refused as well.
  const std::vector<Case> cases = {
      {"existing", {good.string(), other.string()}, {good.string(), other.string()}, false},
      {"missing", {missing}, "No valid files could be registered. Errors: Path does not exist: " + missing, true},
      {"outside home",
       {outside.string(), hidden.string()},
       "No valid files could be registered. Errors: Path '" + outside.string() + not_allowed_tail + "; Path '" +
           hidden.string() + not_allowed_tail,
       true},
      {"mix", {missing, good.string(), outside.string()}, {good.string()}, false},
      {"same path twice", {good.string(), good.string()}, {good.string(), good.string()}, false},
      {"empty", Json::array(), Json::array(), false},
  };
  std::vector<Json> requests;
  for (const auto& c : cases) requests.push_back(cmd("register_dropped_paths", {{"paths", c.paths}}));
  // The two malformed requests follow the table, so their answers sit at cases.size() and
  // cases.size() + 1, here 6 and 7. In the second, one integer in the list refuses the whole
  // command despite the valid path beside it.
  requests.push_back(cmd("register_dropped_paths"));
  requests.push_back(cmd("register_dropped_paths", {{"paths", Json{good.string(), 3}}}));
  const auto answers = run(requests);

  for (std::size_t i = 0; i < cases.size(); ++i) {
    const auto& c = cases[i];
    if (c.fails)
      EXPECT_EQ(answers[i], Json({{"error", c.expected}})) << c.name;
    else
      EXPECT_EQ(paths_of(answers[i]), c.expected) << c.name << ": " << answers[i];
  }
  // Index 4 is the "same path twice" row, so a row put before it must shift this number. One path
  // gives one source: both records are equal and carry the id from the first row.
  const auto& twice = answers[4]["ok"];
  EXPECT_EQ(twice[0], twice[1]);
  EXPECT_EQ(twice[0]["source_id"], answers[0]["ok"][0]["source_id"]);
  EXPECT_EQ(answers[cases.size()], Json({{"error", "command register_dropped_paths missing required key paths"}}));
  EXPECT_EQ(answers[cases.size() + 1]["error"],
            "invalid args `paths` for command `register_dropped_paths`: invalid type: integer `3`, expected a string");
  EXPECT_TRUE(fs::exists(good)) << "the files themselves are never touched";
}

TEST_F(BringingFilesIn, DrainTakesTheLaunchFilesOnceWithoutRepeatsOrTheLocationRule) {
  const auto a = documents("a.pdf");
  const auto outside = file("outside/b.pdf");
  const std::string missing = (home_.root() / "home/missing.pdf").string();
  // Nothing is percent-encoded, so this suits only absolute paths that do not need it.
  const auto url = [](const std::string& path) { return "file://" + path; };
  // Five URLs shrink to two sources: the missing file, the repeated a.pdf and the web address drop
  // out without an error. outside/b.pdf is taken, although dropped paths from that folder are
  // refused. The second drain finds nothing because the first used up the list.
  const auto answers = run({cmd("drain_open_files"), cmd("drain_open_files"), cmd("list_recent_sources")}, {},
                           {url(a.string()), url(missing), url(outside.string()), url(a.string()),
                            "https://example.com/c.pdf"});

  EXPECT_EQ(paths_of(answers[0]), (Json{a.string(), outside.string()})) << answers[0];
  EXPECT_EQ(answers[1], Json({{"ok", Json::array()}}));
  EXPECT_EQ(paths_of(answers[2]).size(), 2u);
  EXPECT_NE(host_log().find("OS open-with: registered 2 source(s)"), std::string::npos) << host_log();
  EXPECT_NE(host_log().find("vorlane_desktop_lib::commands::files"), std::string::npos);
}

TEST_F(BringingFilesIn, DrainOfOnlyMissingFilesFailsOnceAndConsumesThem) {
  const std::string one = (home_.root() / "home/one.pdf").string();
  const std::string two = (home_.root() / "home/two.pdf").string();
  // With no file to register, the drain answers an error that names each missing path once, though
  // one.pdf came twice. It still uses up the list, so the second drain is an empty success.
  const auto answers =
      run({cmd("drain_open_files"), cmd("drain_open_files")}, {}, {"file://" + one, "file://" + two, "file://" + one});
  EXPECT_EQ(answers[0],
            Json({{"error", "Could not open file. Path does not exist: " + one + "; Path does not exist: " + two}}));
  EXPECT_EQ(answers[1], Json({{"ok", Json::array()}}));
  EXPECT_EQ(host_log().find("OS open-with: registered"), std::string::npos);
}

}  // namespace
}  // namespace vorlane
