/*
 * Runs the recent-files commands against a real database in a temporary home and compares both the
 * JSON answers and the table left behind. A test stores settings if it needs them, seeds rows,
 * sends requests through a host process and then reads the table back over a separate connection.
 * Settings have to be written before the host runs, because opening a file touches the table only
 * while the stored switch is false. The last test calls the commands in this process instead, with
 * one state object shared by opening, forgetting and a registry made to fail.
 */
#include "commands/recents.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "invoke_host.h"
#include "lib/database.h"
#include "lib/init_database.h"

namespace vorlane {
namespace {

namespace fs = std::filesystem;
using testing_support::run_invoke_host;
using testing_support::TempHome;

// The false has to be stored explicitly: with no file, or with a value that is not a boolean,
// recent files count as hidden and opening leaves the rows as they were.
const char* const kShown = R"({"hide_recent_files": false})";

struct Row {
  std::string path;
  std::int64_t opened_at;
  bool operator==(const Row&) const = default;
};

void PrintTo(const Row& row, std::ostream* out) { *out << row.path << "@" << row.opened_at; }

class RecentFiles : public testing::Test {
 protected:
  void write_settings(const char* text) {
    fs::create_directories(home_.data_folder());
    // The stream is a temporary, so the text is flushed and closed at the end of the statement,
    // before a host process can read the file.
    std::ofstream(home_.data_folder() / "settings.json") << text;
  }

  // Rows straight into the database: no command of this family makes new ones
  // from files the user has not opened before.
  void seed(const std::vector<Row>& rows) {
    fs::create_directories(home_.data_folder());
    auto pool = init_database(home_.database_file());
    ASSERT_TRUE(pool) << pool.error();
    auto connection = (*pool)->acquire();
    ASSERT_TRUE(connection) << connection.error();
    for (const auto& row : rows) {
      const auto name = fs::path(row.path).filename().string();
      const auto done = (*connection)->execute(
          "INSERT INTO recent_sources (file_path, file_name, file_kind, size_bytes, opened_at) "
          "VALUES (?1, ?2, 'pdf', 7, ?3)",
          row.path, name, row.opened_at);
      ASSERT_TRUE(done) << done.error();
    }
  }

  // Reads through a connection of its own, so it sees what the host or the pool has committed. A
  // failed open is recorded as a test failure and yields no rows.
  std::vector<Row> rows() {
    auto connection = db::Connection::open(home_.database_file());
    EXPECT_TRUE(connection) << connection.error();
    std::vector<Row> out;
    if (!connection) return out;
    // Sorted by path, not by time: expected lists have to be written in that order, such as
    // folder.pdf before kept.pdf.
    auto statement = connection->prepare("SELECT file_path, opened_at FROM recent_sources ORDER BY file_path");
    while (statement && *statement->step()) out.push_back({statement->text(0), statement->int64(1)});
    return out;
  }

  fs::path make_pdf(const std::string& name) {
    const fs::path file = home_.root() / "files" / name;
    fs::create_directories(file.parent_path());
    std::ofstream(file) << "%PDF-1.7\n";
    return file;
  }

  // All requests of one call go to the same host, and answer i belongs to request i. Registered
  // ids last for one run, so two opens that must share an id belong in one call.
  std::vector<Json> run(const std::vector<Json>& requests) {
    const auto result = run_invoke_host(home_, requests);
    EXPECT_EQ(result.exit_code, 0) << result.stderr_text;
    EXPECT_EQ(result.lines.size(), requests.size()) << result.stderr_text;
    return result.lines;
  }

  static Json open(const std::string& path) { return {{"cmd", "open_recent_source"}, {"args", {{"path", path}}}}; }

  static std::int64_t now() {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
  }

  TempHome home_;
};

TEST_F(RecentFiles, ListIsNewestFirstAndClampsItsLimit) {
  std::vector<Row> seeded;
  // Row i is opened at second i, so the newest is 120 and a list of twenty ends at 101.
  for (int i = 1; i <= 120; ++i) seeded.push_back({"/r/" + std::to_string(i) + ".pdf", i});
  seed(seeded);
  // A discarded value stands for a request without args, which JSON null could not express, as
  // null is itself one of the limits under test.
  const auto list = [](Json limit) {
    Json request{{"cmd", "list_recent_sources"}};
    if (!limit.is_discarded()) request["args"] = {{"limit", limit}};
    return request;
  };
  const auto lines = run({list(Json(Json::value_t::discarded)), list(nullptr), list(0), list(-5), list(3), list(500),
                          list(1.5), list("ten")});
  ASSERT_EQ(lines.size(), 8u);
  EXPECT_EQ(lines[0]["ok"].size(), 20u);
  EXPECT_EQ(lines[0]["ok"][0].dump(),
            R"({"file_path":"/r/120.pdf","file_name":"120.pdf","file_kind":"pdf","size_bytes":7,"opened_at":120})");
  EXPECT_EQ(lines[0]["ok"][19]["opened_at"], 101);
  // Null counts as no limit given, so the default of 20 applies as in the first answer.
  EXPECT_EQ(lines[1]["ok"].size(), 20u);
  // Limits below one are raised to one, and the 500 further down is cut to 100 although 120 rows
  // exist.
  EXPECT_EQ(lines[2]["ok"].size(), 1u);
  EXPECT_EQ(lines[3]["ok"].size(), 1u);
  EXPECT_EQ(lines[4]["ok"][2]["opened_at"], 118);
  EXPECT_EQ(lines[5]["ok"].size(), 100u);
  EXPECT_EQ(lines[6]["error"], "invalid args `limit` for command `list_recent_sources`: invalid type: floating point "
                               "`1.5`, expected i64");
  EXPECT_EQ(lines[7]["error"], "invalid args `limit` for command `list_recent_sources`: invalid type: string "
                               "\"ten\", expected i64");
}

TEST_F(RecentFiles, OpeningRegistersTheFileAndRefreshesItsRow) {
  write_settings(kShown);
  const std::string file = make_pdf("a.pdf").string();
  seed({{file, 5}});
  const std::int64_t before = now();
  const auto lines = run({open(file), open(file)});
  const Json& record = lines[0]["ok"];
  ASSERT_TRUE(record.is_object()) << lines[0].dump();
  EXPECT_EQ(record["file_path"], file);
  EXPECT_EQ(record["file_name"], "a.pdf");
  EXPECT_EQ(record["file_kind"], "pdf");
  EXPECT_EQ(record["image_format"], nullptr);
  EXPECT_EQ(lines[1]["ok"]["source_id"], record["source_id"]);  // already registered: the same id
  const auto after = rows();
  ASSERT_EQ(after.size(), 1u);
  EXPECT_GE(after[0].opened_at, before);
}

TEST_F(RecentFiles, OpeningThroughALinkAddsTheRowOfTheCanonicalPath) {
  write_settings(kShown);
  const fs::path file = make_pdf("target.pdf");
  const fs::path link = home_.root() / "files" / "link.pdf";
  fs::create_symlink(file, link);
  seed({{link.string(), 5}});
  const auto lines = run({open(link.string())});
  EXPECT_EQ(lines[0]["ok"]["file_path"], file.string());
  const auto after = rows();
  ASSERT_EQ(after.size(), 2u);
  // The link's row keeps its old time. It comes first because link.pdf sorts before target.pdf.
  EXPECT_EQ(after[0], (Row{link.string(), 5}));
  EXPECT_EQ(after[1].path, file.string());
}

TEST_F(RecentFiles, WhileHiddenOpeningRecordsNothing) {
  // A fresh install has no settings file: the switch reads on.
  const std::string file = make_pdf("a.pdf").string();
  seed({{file, 5}});
  // The case without a file has to come first, as later rounds leave settings.json in the same
  // home. The cast gives the list one element type, which nullptr beside string literals would
  // not.
  for (const char* settings : {static_cast<const char*>(nullptr), R"({"hide_recent_files": true})",
                               R"({"hide_recent_files": "no"})"}) {
    if (settings) write_settings(settings);
    const auto lines = run({open(file)});
    EXPECT_TRUE(lines[0].contains("ok")) << lines[0].dump();
    EXPECT_EQ(rows(), (std::vector<Row>{{file, 5}})) << (settings ? settings : "no file");
  }
}

TEST_F(RecentFiles, FailuresOfOpening) {
  write_settings(kShown);
  const std::string kept = make_pdf("kept.pdf").string();
  const std::string gone = (home_.root() / "files" / "gone.pdf").string();
  const fs::path now_folder = home_.root() / "files" / "folder.pdf";
  fs::create_directories(now_folder);
  const std::string unlisted = make_pdf("unlisted.pdf").string();
  seed({{kept, 5}, {gone, 6}, {now_folder.string(), 7}});
  // unlisted.pdf exists on disk but has no row, so it gets the same answer as the deleted file.
  const auto lines = run({open(gone), open(now_folder.string()), open(unlisted), open("/etc/hostname"),
                          Json{{"cmd", "open_recent_source"}, {"args", {{"path", 5}}}},
                          Json{{"cmd", "open_recent_source"}}});
  EXPECT_EQ(lines[0].dump(), R"({"error":"That file has moved or been deleted."})");
  EXPECT_EQ(lines[1]["error"], "Path '" + now_folder.string() + "' is not a file");
  // A path that is no row is not opened past the user-path rule.
  EXPECT_EQ(lines[2].dump(), R"({"error":"That file has moved or been deleted."})");
  EXPECT_EQ(lines[3].dump(), R"({"error":"That file has moved or been deleted."})");
  EXPECT_EQ(lines[4]["error"], "invalid args `path` for command `open_recent_source`: invalid type: integer `5`, "
                               "expected a string");
  EXPECT_EQ(lines[5]["error"], "command open_recent_source missing required key path");
  // Failing on the missing file drops its row, while the folder's row stays. Neither row left has
  // a new time.
  EXPECT_EQ(rows(), (std::vector<Row>{{now_folder.string(), 7}, {kept, 5}}));
}

TEST_F(RecentFiles, OpeningPrunesToTheNewestHundred) {
  write_settings(kShown);
  const std::string file = make_pdf("a.pdf").string();
  // Opened at 0, the file starts as the oldest of 101 rows. Its refresh has to count before the
  // table is cut to 100, so that /r/1.pdf, then the oldest, is dropped and the file stays.
  std::vector<Row> seeded{{file, 0}};
  for (int i = 1; i <= 100; ++i) seeded.push_back({"/r/" + std::to_string(i) + ".pdf", i});
  seed(seeded);
  run({open(file)});
  const auto after = rows();
  ASSERT_EQ(after.size(), 100u);
  EXPECT_EQ(std::ranges::count(after, "/r/1.pdf", &Row::path), 0);
  EXPECT_EQ(std::ranges::count(after, "/r/2.pdf", &Row::path), 1);
  EXPECT_EQ(std::ranges::count(after, file, &Row::path), 1);
}

TEST_F(RecentFiles, RemovingAndClearing) {
  // No settings are written, so recent files count as hidden; removing and clearing work all the
  // same.
  seed({{"/r/a.pdf", 1}, {"/r/b.pdf", 2}});
  const auto lines = run({Json{{"cmd", "remove_recent_source"}, {"args", {{"path", "/r/a.pdf"}}}},
                          Json{{"cmd", "remove_recent_source"}, {"args", {{"path", "/r/none.pdf"}}}},
                          Json{{"cmd", "remove_recent_source"}, {"args", {{"path", 3}}}}});
  EXPECT_EQ(lines[0].dump(), R"({"ok":null})");
  EXPECT_EQ(lines[1].dump(), R"({"ok":null})");
  EXPECT_EQ(lines[2]["error"], "invalid args `path` for command `remove_recent_source`: invalid type: integer `3`, "
                               "expected a string");
  EXPECT_EQ(rows(), (std::vector<Row>{{"/r/b.pdf", 2}}));

  const auto cleared = run({Json{{"cmd", "clear_recent_sources"}}, Json{{"cmd", "clear_recent_sources"}}});
  EXPECT_EQ(cleared[0].dump(), R"({"ok":null})");
  EXPECT_EQ(cleared[1].dump(), R"({"ok":null})");
  EXPECT_TRUE(rows().empty());
}

// Ids live only for one run, so forgetting is driven in process.
TEST_F(RecentFiles, ForgettingRemovesTheRowsOfRegisteredIdsOnly) {
  write_settings(kShown);
  const std::string a = make_pdf("a.pdf").string();
  const std::string b = make_pdf("b.pdf").string();
  seed({{a, 1}, {b, 2}, {"/r/c.pdf", 3}});
  auto pool = init_database(home_.database_file());
  ASSERT_TRUE(pool) << pool.error();
  // The state outlives both commands, so the id given on opening is still registered when it is
  // forgotten.
  AppState state(*pool);
  const auto opened = commands::open_recent_source(state, a);
  ASSERT_TRUE(opened) << opened.error();
  const std::string id = (*opened)["source_id"];

  EXPECT_EQ(commands::forget_recent_sources(state, std::vector<std::string>{}).value(), nullptr);
  // Ids have to match exactly: a leading space makes the known id unknown, and unknown ids are
  // passed over without an error.
  EXPECT_EQ(commands::forget_recent_sources(state, std::vector<std::string>{"unknown", " " + id}).value(), nullptr);
  EXPECT_EQ(rows().size(), 3u);
  EXPECT_EQ(commands::forget_recent_sources(state, std::vector<std::string>{"unknown", id}).value(), nullptr);
  EXPECT_EQ(rows(), (std::vector<Row>{{"/r/c.pdf", 3}, {b, 2}}));

  (void)state.source_registry.with([](SourceRegistry&) { throw std::runtime_error("holder failed"); });
  // The exception thrown inside the registry's holder leaves the registry unavailable from here
  // on, so ids can no longer be turned into paths.
  EXPECT_EQ(commands::forget_recent_sources(state, std::vector<std::string>{id}).error(), "Source registry unavailable");
  // An empty list needs no lookup and succeeds even now.
  EXPECT_EQ(commands::forget_recent_sources(state, std::vector<std::string>{}).value(), nullptr);
  EXPECT_EQ(commands::open_recent_source(state, b).error(), "Source registry is unavailable.");
  EXPECT_EQ(rows().size(), 2u);  // a failed registration keeps the row
}

}  // namespace
}  // namespace vorlane
