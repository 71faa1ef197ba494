/*
 * Exercises the workspace commands against a real SQLite file in a temporary home, checking both
 * the JSON answers and the rows left behind. Many tests send requests to a host run and read the
 * tables through connections of their own; the bookmark and panel tests at the end call the
 * commands in-process. A run is a unit that matters: drafts are pruned at the next start and
 * registered sources last only for their run. Tests therefore keep one session open when requests
 * build on each other, and start another to check what survives.
 */
#include "commands/workspaces.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <memory>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "commands/source_records.h"
#include "invoke_host.h"
#include "lib/database.h"
#include "lib/init_database.h"
#include "platform/bookmarks.h"
#include "recording_app.h"

namespace vorlane {
namespace {

namespace fs = std::filesystem;
using testing_support::HostSession;
using testing_support::read_text;
using testing_support::run_invoke_host;
using testing_support::TempHome;

// Projects count as hidden unless the settings say otherwise, so a test that expects a save to be
// written has to store this first.
const char* const kKept = R"({"hide_projects": false, "hide_recent_files": false})";

// Filled by position in workspaces(), so the members must stay in the order of that query's
// columns.
struct WorkspaceRow {
  std::string id;
  std::string title;
  std::int64_t created_at = 0;
  std::int64_t updated_at = 0;
  bool is_pinned = false;
  bool is_current = false;
  bool is_draft = false;
  std::string custom_ranges;
  std::string primary_export_action;
  std::string multi_export_strategy;
  std::optional<std::string> selected_page_key;
  std::string source_file_names_json;
  std::int64_t source_file_count = 0;
  std::int64_t page_count = 0;
  std::string snapshot_json;
};

// One stored source, filled by position in sources(). The defaulted comparison lets tests compare
// whole lists of rows, order included; the bookmark is held as text to make expected values
// readable.
struct SourceRow {
  std::int64_t sort_order;
  std::string source_id;
  std::string source_path;
  std::string name;
  std::optional<std::string> file_kind;
  std::optional<std::int64_t> size_bytes;
  std::optional<std::string> bookmark;
  bool operator==(const SourceRow&) const = default;
};

// GoogleTest finds this by argument-dependent lookup when a comparison fails, so it has to stay in
// the namespace of SourceRow. It prints neither name, kind nor size, so two rows that differ only
// there look alike in the message.
void PrintTo(const SourceRow& row, std::ostream* out) {
  *out << row.sort_order << ":" << row.source_id << "@" << row.source_path << (row.bookmark ? " +bookmark" : "");
}

Json request(const std::string& command, Json args = Json::object()) { return {{"cmd", command}, {"args", args}}; }

// The snapshot is derived from the title ("One" gives {"v":"One"}), so a stored row shows which
// save wrote it. The extra keys are merged last and can replace the two defaults.
Json save_args(const std::string& title, Json extra = Json::object()) {
  Json args{{"title", title}, {"snapshotJson", "{\"v\":\"" + title + "\"}"}};
  args.update(extra);
  return args;
}

// Gives each test its own home with an empty database that has the app's schema. The helpers open
// a new connection per call, so they see what a host has committed so far, whether it is still
// running or not.
class Workspaces : public testing::Test {
 protected:
  void SetUp() override {
    // SQLite creates a missing database file but not a missing folder, so the folder comes first.
    fs::create_directories(home_.data_folder());
    auto pool = init_database(home_.database_file());  // the schema, as the app makes it
    ASSERT_TRUE(pool) << pool.error();
  }

  // The temporary stream is closed at the end of the statement, so the text is on disk before a
  // host starts. Writing again replaces the earlier settings.
  void write_settings(const char* text) { std::ofstream(home_.data_folder() / "settings.json") << text; }

  db::Connection connect() {
    auto connection = db::Connection::open(home_.database_file());
    EXPECT_TRUE(connection) << connection.error();
    return std::move(*connection);
  }

  // A failed ASSERT leaves only this helper, not the calling test, which then goes on with the
  // database as it was.
  void sql(const std::string& statement) {
    auto connection = connect();
    const auto done = connection.execute_script(statement);
    ASSERT_TRUE(done) << done.error();
  }

  // Ordering by id after created_at keeps the result stable for rows made within the same second.
  std::vector<WorkspaceRow> workspaces() {
    auto connection = connect();
    auto statement = connection.prepare(
        "SELECT id, title, created_at, updated_at, is_pinned, is_current, is_draft, custom_ranges, "
        "primary_export_action, multi_export_strategy, selected_page_key, source_file_names_json, "
        "source_file_count, page_count, snapshot_json FROM recent_workspaces ORDER BY created_at, id");
    std::vector<WorkspaceRow> out;
    // A query that could not be prepared gives an empty list, so tests that expect rows fail on
    // their own checks.
    while (statement && *statement->step())
      out.push_back({statement->text(0), statement->text(1), statement->int64(2), statement->int64(3),
                     statement->int64(4) != 0, statement->int64(5) != 0, statement->int64(6) != 0,
                     statement->text(7), statement->text(8), statement->text(9), statement->optional_text(10),
                     statement->text(11), statement->int64(12), statement->int64(13), statement->text(14)});
    return out;
  }

  // Reads the table afresh on every call, so a test that wants several fields of one consistent
  // row should keep the result. An unknown id gives nullopt.
  std::optional<WorkspaceRow> workspace(const std::string& id) {
    for (auto& row : workspaces())
      if (row.id == id) return row;
    return std::nullopt;
  }

  // The cast turns the bookmark's bytes into text for comparison, while a NULL bookmark stays NULL
  // and is read as nullopt.
  std::vector<SourceRow> sources(const std::string& workspace_id) {
    auto connection = connect();
    auto statement = connection.prepare(
        "SELECT sort_order, source_id, source_path, name, file_kind, size_bytes, CAST(security_bookmark AS TEXT) "
        "FROM recent_workspace_sources WHERE workspace_id = ?1 ORDER BY sort_order",
        workspace_id);
    std::vector<SourceRow> out;
    while (statement && *statement->step())
      out.push_back({statement->int64(0), statement->text(1), statement->text(2), statement->text(3),
                     statement->optional_text(4), statement->optional_int64(5), statement->optional_text(6)});
    return out;
  }

  int current_count() {
    int count = 0;
    for (const auto& row : workspaces()) count += row.is_current;
    return count;
  }

  // The content is nine bytes long, eight characters and a newline, which is the size 9 that the
  // expected source rows name.
  fs::path make_pdf(const std::string& name) {
    const fs::path file = home_.root() / "files" / name;
    fs::create_directories(file.parent_path());
    std::ofstream(file) << "%PDF-1.7\n";
    return file;
  }

  // Registers the files in the host's run, answering their ids: each file
  // becomes a recent row first, which open_recent_source then registers.
  std::vector<std::string> register_in(HostSession& host, const std::vector<fs::path>& files) {
    auto connection = connect();
    std::vector<std::string> ids;
    for (const auto& file : files) {
      const auto done = connection.execute(
          "INSERT OR REPLACE INTO recent_sources (file_path, file_name, file_kind, size_bytes, opened_at) "
          "VALUES (?1, ?2, 'pdf', 9, 1)",
          file.string(), file.filename().string());
      EXPECT_TRUE(done) << done.error();
      const Json answer = host.ask(request("open_recent_source", {{"path", file.string()}}));
      EXPECT_TRUE(answer.contains("ok")) << answer.dump();
      // A refused file still adds an empty id, so the ids keep the positions of the files and
      // indexing by file stays valid.
      ids.push_back(answer.contains("ok") ? answer["ok"].value("source_id", "") : "");
    }
    return ids;
  }

  // Starts one host for the whole list and expects one answer per request, in the same order.
  // Registered sources and drafts carry over between these requests but not into the next call.
  std::vector<Json> run(const std::vector<Json>& requests) {
    const auto result = run_invoke_host(home_, requests);
    EXPECT_EQ(result.exit_code, 0) << result.stderr_text;
    EXPECT_EQ(result.lines.size(), requests.size()) << result.stderr_text;
    return result.lines;
  }

  // Whole seconds, the unit of the stored timestamps.
  static std::int64_t now() {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
  }

  TempHome home_;
};

// A command without a result and a lookup that finds nothing both answer this, so tests of a
// lookup need the context to tell what it means.
constexpr const char* kOk = R"({"ok":null})";
const std::string kDuplicateSource =
    "error returned from database: UNIQUE constraint failed: recent_workspace_sources.workspace_id, "
    "recent_workspace_sources.source_id";

// Takes the extra keys by value, so adding the id does not change the caller's object.
Json save_into(const std::string& id, const std::string& title, Json extra = Json::object()) {
  extra["workspaceId"] = id;
  return request("save_workspace", save_args(title, extra));
}

Json sources_of(std::initializer_list<std::string> ids) { return Json(std::vector<std::string>(ids)); }

TEST_F(Workspaces, SavingAsNewMakesACurrentDraftAndTheCurrentSaveWritesIntoIt) {
  write_settings(kKept);
  const std::int64_t before = now();
  // Drafts live for one run, so the whole story runs in one.
  const auto lines = run({request("save_workspace_as_new", save_args("One")),
                          request("save_workspace_as_new", save_args("Two", {{"customRanges", nullptr}})),
                          request("save_current_workspace", save_args("Two again", {{"pageCount", 4}})),
                          request("get_current_workspace_id"), request("clear_current_workspace"),
                          request("get_current_workspace_id"), request("save_current_workspace", save_args("Three"))});
  ASSERT_EQ(lines.size(), 7u);
  // Matches random UUIDs in lower case: the third group starts with the version digit 4 and the
  // fourth with a variant digit 8, 9, a or b.
  const std::regex uuid("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$");
  ASSERT_TRUE(lines[0]["ok"].is_string()) << lines[0].dump();
  const std::string first = lines[0]["ok"];
  const std::string second = lines[1]["ok"];
  EXPECT_TRUE(std::regex_match(first, uuid)) << first;
  EXPECT_NE(first, second);
  EXPECT_EQ(lines[2]["ok"], second);
  EXPECT_EQ(lines[3]["ok"], second);
  EXPECT_EQ(lines[4].dump(), kOk);
  EXPECT_EQ(lines[5].dump(), kOk);
  const std::string third = lines[6]["ok"];
  EXPECT_NE(third, second);

  // Creating the second draft moved the marker away from this one. value() throws when the row is
  // missing, which ends the test here instead of comparing an empty row.
  const auto one = workspace(first).value();
  EXPECT_FALSE(one.is_current);
  EXPECT_TRUE(one.is_draft);
  EXPECT_FALSE(one.is_pinned);
  // Times are whole seconds, so a save within the second of `before` is equal, not later.
  EXPECT_GE(one.created_at, before);
  EXPECT_EQ(one.created_at, one.updated_at);
  // Absent and null optionals store their defaults.
  EXPECT_EQ(one.custom_ranges, "");
  EXPECT_EQ(one.primary_export_action, "save-one-pdf");
  EXPECT_EQ(one.multi_export_strategy, "individual-pages");
  EXPECT_EQ(one.selected_page_key, std::nullopt);
  EXPECT_EQ(one.source_file_names_json, "[]");
  EXPECT_EQ(one.source_file_count, 0);
  EXPECT_EQ(one.page_count, 0);
  EXPECT_EQ(one.snapshot_json, R"({"v":"One"})");

  const auto two = workspace(second).value();
  // Not current any more because of the clear request, not because of the save that followed it.
  EXPECT_FALSE(two.is_current);
  EXPECT_TRUE(two.is_draft);  // the current save keeps the draft marker
  EXPECT_EQ(two.title, "Two again");
  EXPECT_EQ(two.snapshot_json, R"({"v":"Two again"})");
  EXPECT_EQ(two.page_count, 4);
  EXPECT_EQ(two.custom_ranges, "");

  // With no current row the current save starts saved work.
  const auto three = workspace(third).value();
  EXPECT_TRUE(three.is_current);
  EXPECT_FALSE(three.is_draft);
  EXPECT_EQ(current_count(), 1);
}

TEST_F(Workspaces, SavingUnderAnIdInsertsOrUpdatesThatRow) {
  write_settings(kKept);
  HostSession host(home_);
  EXPECT_EQ(host.ask(request("get_current_workspace_id")).dump(), kOk);  // past the start-up prune of drafts
  // 'other' starts as current to show that a save takes the marker from whichever row has it.
  // 'pinned' starts with both flags set and old times to show what an update leaves alone.
  sql("INSERT INTO recent_workspaces (id, title, created_at, updated_at, is_pinned, is_current, is_draft) "
      "VALUES ('pinned', 'Old', 10, 10, 1, 0, 1), ('other', 'Other', 20, 20, 0, 1, 0)");
  EXPECT_EQ(host.ask(save_into("fresh", "New")).dump(), kOk);
  // The page count of -3 is stored as given: the command checks the type of a count, not its
  // range.
  EXPECT_EQ(host.ask(save_into("pinned", "Pinned",
                               {{"customRanges", "1-3"},
                                {"primaryExportAction", "save-each"},
                                {"multiExportStrategy", "zip"},
                                {"selectedPageKey", "p-2"},
                                {"sourceFileNamesJson", R"(["a.pdf"])"},
                                {"sourceFileCount", 1},
                                {"pageCount", -3}}))
                .dump(),
            kOk);
  // Ends the run before the tables are read, so the checks see its final state.
  host.finish();

  const auto fresh = workspace("fresh").value();
  EXPECT_FALSE(fresh.is_current);  // the later save took the marker
  EXPECT_FALSE(fresh.is_draft);
  EXPECT_FALSE(fresh.is_pinned);
  EXPECT_EQ(fresh.created_at, fresh.updated_at);

  const auto pinned = workspace("pinned").value();
  EXPECT_TRUE(pinned.is_current);
  EXPECT_TRUE(pinned.is_pinned);
  EXPECT_TRUE(pinned.is_draft);
  // An update keeps the creation time, the pin and the draft marker, and moves only updated_at
  // along with the saved content.
  EXPECT_EQ(pinned.created_at, 10);
  EXPECT_GT(pinned.updated_at, 10);
  EXPECT_EQ(pinned.title, "Pinned");
  EXPECT_EQ(pinned.custom_ranges, "1-3");
  EXPECT_EQ(pinned.primary_export_action, "save-each");
  EXPECT_EQ(pinned.multi_export_strategy, "zip");
  EXPECT_EQ(pinned.selected_page_key, "p-2");
  EXPECT_EQ(pinned.source_file_names_json, R"(["a.pdf"])");
  EXPECT_EQ(pinned.source_file_count, 1);
  EXPECT_EQ(pinned.page_count, -3);
  EXPECT_FALSE(workspace("other")->is_current);
}

TEST_F(Workspaces, WhileProjectsAreHiddenNothingIsWritten) {
  // No settings file (a fresh install), the switch on, or a value that is no boolean.
  for (const char* settings : {static_cast<const char*>(nullptr), R"({"hide_projects": true})",
                               R"({"hide_projects": "no"})"}) {
    // The case without a file has to come first: later rounds overwrite the settings but never
    // delete them.
    if (settings) write_settings(settings);
    const auto lines = run({request("save_workspace_as_new", save_args("A")),
                            request("save_current_workspace", save_args("B")), save_into("w", "C")});
    const std::string disabled = R"({"error":"Workspace history is disabled while Hide Projects is on."})";
    // The two saves that answer an id report an error, since they have none to give. Saving under
    // a known id answers null as if it had worked, although nothing is stored.
    EXPECT_EQ(lines[0].dump(), disabled);
    EXPECT_EQ(lines[1].dump(), disabled);
    EXPECT_EQ(lines[2].dump(), kOk);
    EXPECT_TRUE(workspaces().empty()) << (settings ? settings : "no file");
  }
}

TEST_F(Workspaces, BadArgumentsWriteNothing) {
  write_settings(kKept);
  // The row that most bad requests aim at. Its title and its updated_at of 1 would reveal a save
  // or pin that got through.
  sql("INSERT INTO recent_workspaces (id, title, created_at, updated_at) VALUES ('w', 'Kept', 1, 1)");
  struct Case {
    Json line;
    std::string error;
  };
  // An absent key and a value of the wrong type have different messages. Values are not converted:
  // 2.5 is no integer, "3" no number and "true" no boolean. In a list, one element of the wrong
  // type refuses the whole request. The last case has valid arguments but names no existing
  // workspace.
  const std::vector<Case> cases = {
      {request("save_workspace", save_args("T")), "command save_workspace missing required key workspaceId"},
      {request("save_workspace", {{"workspaceId", "w"}, {"snapshotJson", "{}"}}),
       "command save_workspace missing required key title"},
      {request("save_workspace_as_new", {{"title", "T"}}),
       "command save_workspace_as_new missing required key snapshotJson"},
      {request("save_current_workspace", save_args("T", {{"sourceFileCount", 2.5}})),
       "invalid args `sourceFileCount` for command `save_current_workspace`: invalid type: floating point `2.5`, "
       "expected i64"},
      {request("save_workspace_as_new", save_args("T", {{"pageCount", "3"}})),
       "invalid args `pageCount` for command `save_workspace_as_new`: invalid type: string \"3\", expected i64"},
      {save_into("w", "T", {{"workspaceSourceIds", {"a", 1}}}),
       "invalid args `workspaceSourceIds` for command `save_workspace`: invalid type: integer `1`, expected a "
       "string"},
      {request("save_workspace", save_args("T", {{"workspaceId", 7}})),
       "invalid args `workspaceId` for command `save_workspace`: invalid type: integer `7`, expected a string"},
      {request("pin_workspace", {{"workspaceId", "w"}, {"isPinned", "true"}}),
       "invalid args `isPinned` for command `pin_workspace`: invalid type: string \"true\", expected a boolean"},
      {request("pin_workspace", {{"workspaceId", "w"}}), "command pin_workspace missing required key isPinned"},
      {request("open_workspace"), "command open_workspace missing required key workspaceId"},
      {request("remove_workspace"), "command remove_workspace missing required key workspaceId"},
      {request("duplicate_workspace", {{"workspaceId", "none"}}), "Workspace not found"},
  };
  std::vector<Json> lines;
  for (const auto& c : cases) lines.push_back(c.line);
  // All requests go into one run, so the answer at index i belongs to the case at index i.
  const auto answers = run(lines);
  for (std::size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(answers[i]["error"], cases[i].error) << cases[i].line.dump();
  const auto rows = workspaces();
  // Still exactly one row, so neither the saves nor the failed duplicate inserted anything.
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].title, "Kept");
  EXPECT_EQ(rows[0].updated_at, 1);
  EXPECT_FALSE(rows[0].is_pinned);
}

TEST_F(Workspaces, SourceRowsFollowTheRequestedOrderFromTheRegistry) {
  write_settings(kKept);
  const auto a = make_pdf("a.pdf");
  const auto b = make_pdf("b.pdf");
  const auto c = make_pdf("c.pdf");
  HostSession host(home_);
  const auto ids = register_in(host, {a, b, c});
  // The request names b, an unknown id, a and c. The unknown id is skipped without an error and
  // leaves no gap: the stored positions are 0, 1 and 2.
  EXPECT_EQ(host.ask(save_into("w", "W", {{"workspaceSourceIds", sources_of({ids[1], "not-registered", ids[0], ids[2]})}}))
                .dump(),
            kOk);
  const std::vector<SourceRow> expected = {{0, ids[1], b.string(), "b.pdf", "pdf", 9, std::nullopt},
                                           {1, ids[0], a.string(), "a.pdf", "pdf", 9, std::nullopt},
                                           {2, ids[2], c.string(), "c.pdf", "pdf", 9, std::nullopt}};
  EXPECT_EQ(sources("w"), expected);

  // The same id twice: the database refuses, the row is written, the old source rows stay.
  EXPECT_EQ(host.ask(save_into("w", "Renamed", {{"workspaceSourceIds", sources_of({ids[0], ids[0]})}}))["error"],
            kDuplicateSource);
  EXPECT_EQ(workspace("w")->title, "Renamed");
  EXPECT_EQ(sources("w"), expected);

  EXPECT_EQ(host.ask(save_into("w", "W")).dump(), kOk);
  // The answer "w" shows that this save went to the row that the previous one had made current.
  EXPECT_EQ(host.ask(request("save_current_workspace", save_args("W"))).dump(), R"({"ok":"w"})");
  EXPECT_EQ(sources("w"), expected);  // saves without the key leave the rows
  // An empty list is a real request for no sources and deletes the rows, unlike the absent key
  // above.
  EXPECT_EQ(host.ask(save_into("w", "W", {{"workspaceSourceIds", Json::array()}})).dump(), kOk);
  EXPECT_TRUE(sources("w").empty());
}

// A file on an unplugged drive is not in this run's registry: its row, with
// its path and bookmark, must survive a save, at its place in the order.
TEST_F(Workspaces, AMissingFileKeepsItsRowThroughASave) {
  write_settings(kKept);
  const auto a = make_pdf("a.pdf");
  const auto b = make_pdf("b.pdf");
  const auto c = make_pdf("c.pdf");
  std::string old_a;
  {
    // The first session lives only in this block, so the ids it registered are unknown to the
    // second one. The id of a is copied out because the later save has to name it.
    HostSession host(home_);
    const auto ids = register_in(host, {a, b});
    old_a = ids[0];
    EXPECT_EQ(host.ask(save_into("w", "W", {{"workspaceSourceIds", sources_of({ids[0], ids[1]})}})).dump(), kOk);
  }
  // Registration stored no bookmark, so one is written by hand to see whether it survives. It has
  // to be a blob, as a text in this column is refused when the sources are rehydrated.
  sql("UPDATE recent_workspace_sources SET security_bookmark = CAST('grant' AS BLOB) WHERE name = 'a.pdf'");
  fs::remove(a);

  // A later run: `a` is gone, `b` and `c` are registered under new ids.
  HostSession host(home_);
  const auto ids = register_in(host, {b, c});
  // Asks for c, the old a, an unknown id and b. The old id is found only among the workspace's
  // stored rows, and "never" is found nowhere, so it drops out. This gives c, a, b at positions 0,
  // 1 and 2, with a keeping its path and bookmark.
  EXPECT_EQ(host.ask(save_into("w", "W", {{"workspaceSourceIds", sources_of({ids[1], old_a, "never", ids[0]})}})).dump(),
            kOk);
  host.finish();
  const std::vector<SourceRow> expected = {{0, ids[1], c.string(), "c.pdf", "pdf", 9, std::nullopt},
                                           {1, old_a, a.string(), "a.pdf", "pdf", 9, "grant"},
                                           {2, ids[0], b.string(), "b.pdf", "pdf", 9, std::nullopt}};
  EXPECT_EQ(sources("w"), expected);
}

TEST_F(Workspaces, ListingOpeningPinningAndPromoting) {
  write_settings(kKept);
  HostSession host(home_);
  // Besides checking the empty list, this puts the host past its start, so the draft inserted next
  // is not pruned.
  EXPECT_EQ(host.ask(request("list_workspaces")).dump(), R"({"ok":[]})");
  sql("INSERT INTO recent_workspaces (id, title, created_at, updated_at, is_draft, snapshot_json) "
      "VALUES ('draft', 'Draft', 1, 50, 1, '{\"d\":1}')");
  EXPECT_EQ(host.ask(request("list_workspaces")).dump(), R"({"ok":[]})");  // drafts only
  sql("INSERT INTO recent_workspaces (id, title, created_at, updated_at, is_pinned, is_current, selected_page_key) "
      "VALUES ('old', 'Old', 1, 10, 1, 0, 'p1'), ('new', 'New', 1, 20, 0, 1, NULL)");
  // The pinned row comes first although it was updated at 10 and the other at 20. The list entries
  // leave out the snapshot, and comparing the dump fixes the order of their keys.
  EXPECT_EQ(host.ask(request("list_workspaces"))["ok"].dump(),
            R"([{"id":"old","title":"Old","created_at":1,"updated_at":10,"is_pinned":true,"is_current":false,)"
            R"("custom_ranges":"","primary_export_action":"save-one-pdf","multi_export_strategy":"individual-pages",)"
            R"("selected_page_key":"p1","source_file_names_json":"[]","source_file_count":0,"page_count":0},)"
            R"({"id":"new","title":"New","created_at":1,"updated_at":20,"is_pinned":false,"is_current":true,)"
            R"("custom_ranges":"","primary_export_action":"save-one-pdf","multi_export_strategy":"individual-pages",)"
            R"("selected_page_key":null,"source_file_names_json":"[]","source_file_count":0,"page_count":0}])");
  // A draft is absent from the list but can still be opened by id. This answer carries the
  // snapshot and no flags or times.
  EXPECT_EQ(host.ask(request("open_workspace", {{"workspaceId", "draft"}}))["ok"].dump(),
            R"({"id":"draft","title":"Draft","snapshot_json":"{\"d\":1}","custom_ranges":"",)"
            R"("primary_export_action":"save-one-pdf","multi_export_strategy":"individual-pages",)"
            R"("selected_page_key":null})");
  EXPECT_EQ(host.ask(request("open_workspace", {{"workspaceId", "none"}})).dump(), kOk);
  EXPECT_EQ(host.ask(request("open_workspace", {{"workspaceId", "old"}}))["ok"]["selected_page_key"], "p1");
  EXPECT_EQ(host.ask(request("get_current_workspace_id")).dump(), R"({"ok":"new"})");  // opening marks nothing
  // Repeating a promotion or naming an unknown workspace is not an error; these commands answer
  // null and change nothing further.
  for (const auto& line : {request("pin_workspace", {{"workspaceId", "old"}, {"isPinned", false}}),
                           request("pin_workspace", {{"workspaceId", "none"}, {"isPinned", true}}),
                           request("promote_workspace", {{"workspaceId", "draft"}}),
                           request("promote_workspace", {{"workspaceId", "draft"}}),
                           request("promote_workspace", {{"workspaceId", "none"}})})
    EXPECT_EQ(host.ask(line).dump(), kOk) << line.dump();
  std::vector<std::string> order;
  const Json listed = host.ask(request("list_workspaces"));
  for (const auto& row : listed["ok"]) order.push_back(row["id"]);
  // With the pin removed nothing is pinned, so the order is by updated_at from the latest down:
  // 50, 20, 10.
  EXPECT_EQ(order, (std::vector<std::string>{"draft", "new", "old"}));
  host.finish();
  EXPECT_EQ(workspace("old")->updated_at, 10);  // pinning leaves updated_at
  EXPECT_EQ(workspace("draft")->updated_at, 50);
  EXPECT_EQ(workspaces().size(), 3u);
  EXPECT_EQ(run({request("list_workspaces")})[0]["ok"].size(), 3u);  // the promoted draft outlives its run
}

TEST_F(Workspaces, ADamagedStoredValueFailsTheReadNamingItsColumn) {
  write_settings(kKept);
  struct Case {
    const char* name;
    const char* set;
    const char* error;  // of list_workspaces, then of open_workspace (nullptr: it reads the row)
    const char* open_error;
  };
  // SQLite stores a value that does not fit the column's type as it is, so 'abc' stays TEXT, 2.5
  // stays REAL and a blob stays a blob. A command fails only on columns it reads: listing does not
  // read the snapshot, and opening does not read times, counts or flags.
  const Case cases[] = {
      {"text in an integer", "created_at = 'abc'", R"(error decoding column "created_at": expected INTEGER, found TEXT)",
       nullptr},
      {"a fraction", "page_count = 2.5", R"(error decoding column "page_count": expected INTEGER, found REAL)", nullptr},
      {"a flag of text", "is_pinned = 'yes'", R"(error decoding column "is_pinned": expected INTEGER, found TEXT)",
       nullptr},
      {"a blob for a title", "title = X'4f6c64'", R"(error decoding column "title": expected TEXT, found BLOB)",
       R"(error decoding column "title": expected TEXT, found BLOB)"},
      {"a blob for a page key", "selected_page_key = X'70'",
       R"(error decoding column "selected_page_key": expected TEXT or NULL, found BLOB)",
       R"(error decoding column "selected_page_key": expected TEXT or NULL, found BLOB)"},
      {"a blob for the snapshot", "snapshot_json = X'7b7d'", nullptr,
       R"(error decoding column "snapshot_json": expected TEXT, found BLOB)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from one good row, so the damage of the case before cannot cause the error.
    sql("DELETE FROM recent_workspaces");
    sql("INSERT INTO recent_workspaces (id, title, created_at, updated_at) VALUES ('w', 'Old', 1, 10)");
    sql(std::string("UPDATE recent_workspaces SET ") + c.set + " WHERE id = 'w'");
    // Both commands run in one host, which also shows that a failed read does not stop the
    // requests after it.
    const auto lines = run({request("list_workspaces"), request("open_workspace", {{"workspaceId", "w"}})});
    ASSERT_EQ(lines.size(), 2u);
    if (c.error)
      EXPECT_EQ(lines[0], (Json{{"error", c.error}}));
    else
      EXPECT_TRUE(lines[0].contains("ok")) << lines[0].dump();
    if (c.open_error)
      EXPECT_EQ(lines[1], (Json{{"error", c.open_error}}));
    else
      EXPECT_TRUE(lines[1].contains("ok")) << lines[1].dump();
  }
}

TEST_F(Workspaces, RemovingTakesTheSourceRowsAlong) {
  write_settings(kKept);
  const auto a = make_pdf("a.pdf");
  HostSession host(home_);
  const auto ids = register_in(host, {a});
  // Both workspaces use the same source id. That is allowed, as ids have to be unique only within
  // a workspace, and it shows that the removal is limited to one workspace's rows.
  EXPECT_EQ(host.ask(save_into("stays", "Stays", {{"workspaceSourceIds", sources_of({ids[0]})}})).dump(), kOk);
  EXPECT_EQ(host.ask(save_into("gone", "Gone", {{"workspaceSourceIds", sources_of({ids[0]})}})).dump(), kOk);
  EXPECT_EQ(sources("gone").size(), 1u);
  EXPECT_EQ(host.ask(request("remove_workspace", {{"workspaceId", "gone"}})).dump(), kOk);
  // Removing an unknown workspace succeeds quietly.
  EXPECT_EQ(host.ask(request("remove_workspace", {{"workspaceId", "none"}})).dump(), kOk);
  EXPECT_EQ(host.ask(request("get_current_workspace_id")).dump(), kOk);  // the removed one was current
  host.finish();
  EXPECT_FALSE(workspace("gone"));
  EXPECT_TRUE(sources("gone").empty());
  EXPECT_EQ(sources("stays").size(), 1u);
}

// The copy takes the source rows along, so it can be reopened in a later run
// even after its original, a draft, was pruned at start.
TEST_F(Workspaces, ADuplicateKeepsItsSourcesIntoTheNextRun) {
  write_settings(kKept);
  const auto a = make_pdf("a.pdf");
  const auto b = make_pdf("b.pdf");
  HostSession host(home_);
  const auto ids = register_in(host, {a, b});
  // The sources are given in reverse order of registration, so a copy that sorted them by anything
  // but their stored position would be noticed.
  const Json saved = host.ask(request(
      "save_workspace_as_new",
      save_args("Deck", {{"selectedPageKey", "p1"}, {"customRanges", "2-4"}, {"workspaceSourceIds", sources_of({ids[1], ids[0]})}})));
  ASSERT_TRUE(saved["ok"].is_string()) << saved.dump();
  const std::string original = saved["ok"];
  const Json copied = host.ask(request("duplicate_workspace", {{"workspaceId", original}}));
  ASSERT_TRUE(copied["ok"].is_string()) << copied.dump();
  const std::string copy = copied["ok"];
  // Copying a copy adds the suffix again instead of numbering it.
  const Json copy_of_copy = host.ask(request("duplicate_workspace", {{"workspaceId", copy}}));
  host.finish();
  EXPECT_EQ(workspace(copy_of_copy["ok"])->title, "Deck (Copy) (Copy)");

  const auto row = workspace(copy).value();
  EXPECT_EQ(row.title, "Deck (Copy)");
  // The copy is saved work even though its original is a draft. It takes over ranges, snapshot and
  // sources, but not the pin, the current marker or the selected page.
  EXPECT_FALSE(row.is_pinned);
  EXPECT_FALSE(row.is_current);
  EXPECT_FALSE(row.is_draft);
  EXPECT_EQ(row.selected_page_key, std::nullopt);
  EXPECT_EQ(row.custom_ranges, "2-4");
  EXPECT_EQ(row.snapshot_json, R"({"v":"Deck"})");
  EXPECT_EQ(row.created_at, row.updated_at);
  const auto original_sources = sources(original);
  ASSERT_EQ(original_sources.size(), 2u);
  EXPECT_EQ(sources(copy), original_sources);

  // A new run: its start prunes the original draft, which leaves the copy and the copy of the
  // copy, hence two rows.
  const auto later = run({request("list_workspaces"), request("open_workspace", {{"workspaceId", copy}})});
  EXPECT_FALSE(workspace(original));  // a draft does not outlive its run
  EXPECT_EQ(later[0]["ok"].size(), 2u);
  EXPECT_EQ(later[1]["ok"]["title"], "Deck (Copy)");
  EXPECT_EQ(sources(copy), original_sources);
}

// The write lock is held from the test's own connection while the lines are
// dispatched, so every write waits and the order they run in is the queue's.
class WriterQueue : public Workspaces {
 protected:
  // Sends the lines while another connection blocks writing, then releases the lock and answers
  // with all output of the run. The first entry belongs to the request sent before the lock, so
  // the result has one line more than the caller's list.
  std::vector<Json> run_while_locked(const std::vector<Json>& lines) {
    HostSession host(home_);
    host.send(request("get_current_workspace_id"));  // the host is past its start-up writes
    // Without this wait the lock could be taken while the host is still writing at start-up, and
    // that work would be held up too.
    EXPECT_TRUE(host.wait_for_lines(1));
    auto holder = connect();
    // BEGIN IMMEDIATE takes SQLite's write lock at once, whereas a plain BEGIN would wait for the
    // first write and block nobody.
    EXPECT_TRUE(holder.execute_script("BEGIN IMMEDIATE"));
    // Each line is copied, so the added flag does not reach the caller's list.
    for (auto line : lines) {
      line["async"] = true;
      host.send(line);
    }
    // Gives the host time to receive the lines and have their writes waiting before the lock goes.
    // On a much slower machine some could arrive later, and the test would then show less about
    // waiting writes.
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    EXPECT_TRUE(holder.execute_script("COMMIT"));
    auto all = host.finish();
    EXPECT_EQ(all.size(), lines.size() + 1) << read_text(home_.root() / "session-stderr");
    return all;
  }
};

TEST_F(WriterQueue, ASaveSentBeforeARemovalLeavesItRemoved) {
  write_settings(kKept);
  run({save_into("w", "W")});
  ASSERT_TRUE(workspace("w"));
  // The order is what counts: a save under an unknown id inserts a row, so if the save ran after
  // the removal, the workspace would come back.
  const auto lines = run_while_locked({save_into("w", "W2"), request("remove_workspace", {{"workspaceId", "w"}})});
  for (const auto& line : lines) EXPECT_TRUE(line.contains("ok")) << line.dump();
  EXPECT_FALSE(workspace("w"));
}

TEST_F(WriterQueue, OverlappingSavesLeaveOneRowCurrent) {
  write_settings(kKept);
  // Each of the three saves takes the current marker from the others. If clearing the old marker
  // and setting the new one could interleave between saves, more than one row could end up
  // current.
  const auto lines = run_while_locked({save_into("a", "A"), save_into("b", "B"),
                                       request("save_workspace_as_new", save_args("C"))});
  for (const auto& line : lines) EXPECT_TRUE(line.contains("ok")) << line.dump();
  EXPECT_EQ(workspaces().size(), 3u);
  EXPECT_EQ(current_count(), 1);
  EXPECT_FALSE(workspace("b")->is_current);  // the last one sent was the new draft
}


// ---- bringing a stored workspace's sources back in a later run ----

const std::regex kUuid("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$");

// An entry as rehydration answers it for a file not registered: the record of
// the first run stands in for the stored row.
Json unregistered(const Json& record, const std::string& status) {
  // The record uses snake_case keys and the answer camelCase ones, so the fields are mapped by
  // hand. `registered` is null because the file has no registry entry in this run.
  return Json{{"sourceId", record["source_id"]}, {"sourcePath", record["file_path"]}, {"name", record["file_name"]},
              {"modifiedAt", record["modified_at"]}, {"fileKind", record["file_kind"]},
              {"mimeType", record["mime_type"]}, {"sizeBytes", record["size_bytes"]}, {"status", status},
              {"registered", nullptr}};
}

// The same entry with status ok and the full record nested in it, which also requires the restored
// record to equal the one from the first run, id included.
Json registered(const Json& record) {
  Json entry = unregistered(record, "ok");
  entry["registered"] = record;
  return entry;
}

// Adds what tests across restarts need: files in a folder that drops are accepted from, a first
// run that stores them, and scripted answers for open panels.
class Rehydrate : public Workspaces {
 protected:
  // A file under ~/Documents, where dropped files may come from; its canonical path.
  fs::path document(const std::string& name, const std::string& bytes = "%PDF-1.7\n") {
    const fs::path file = home_.root() / "home" / "Documents" / name;
    fs::create_directories(file.parent_path());
    std::ofstream(file) << bytes;
    // Resolving works only on an existing path, so it comes after the write. Tests compare paths
    // as text, and a temporary folder reached through a symbolic link would otherwise differ from
    // the path the app answers.
    return fs::canonical(file);
  }

  // The first run: drops the files and saves them as workspace "w". Answers
  // the records the drop registered.
  Json seed_workspace(const std::vector<fs::path>& files) {
    write_settings(kKept);
    HostSession host(home_);
    // The ids are collected in the order of the answer, and the number is checked because a
    // refused file would shift the ones after it.
    std::vector<std::string> paths, ids;
    for (const auto& file : files) paths.push_back(file.string());
    const Json dropped = host.ask(request("register_dropped_paths", {{"paths", paths}}));
    for (const auto& record : dropped["ok"]) ids.push_back(record["source_id"]);
    EXPECT_EQ(ids.size(), files.size()) << dropped.dump();
    EXPECT_EQ(host.ask(save_into("w", "W", {{"workspaceSourceIds", ids}})).dump(), kOk);
    return dropped["ok"];
  }

  // The environment that answers the next open panels from `answers`, in order.
  std::string dialogs(const std::vector<Json>& answers) {
    // One JSON value per line, one line per panel; null stands for a cancelled panel. The stream
    // closes on return, so the script is complete before the host that reads it is started.
    const auto script = home_.root() / "dialogs.jsonl";
    std::ofstream out(script);
    for (const auto& answer : answers) out << answer.dump() << '\n';
    return "VORLANE_INVOKE_DIALOGS='" + script.string() + "'";
  }

  // Every call is a new run with an empty registry, so whatever is registered afterwards was
  // brought back by the requests given here. The log is handed out on demand for tests that check
  // what was reported.
  std::vector<Json> restart(const std::vector<Json>& requests, std::string* log = nullptr) {
    const auto result = run_invoke_host(home_, requests);
    EXPECT_EQ(result.exit_code, 0) << result.stderr_text;
    EXPECT_EQ(result.lines.size(), requests.size()) << result.stderr_text;
    if (log) *log = result.stderr_text;
    return result.lines;
  }

  void insert_workspace(const std::string& id) {
    sql("INSERT INTO recent_workspaces (id, title, created_at, updated_at) VALUES ('" + id + "', 'W', 1, 1)");
  }
};

Json rehydrate(const std::string& workspace_id) {
  return request("rehydrate_workspace_sources", {{"workspaceId", workspace_id}});
}

// Shows the registry from outside: the answer maps ids to paths and leaves out ids that are not
// registered.
Json source_paths(const std::vector<std::string>& ids) { return request("get_source_paths", {{"sourceIds", ids}}); }

// Moves on by one character after a match, so overlapping matches would count too: "aa" occurs
// twice in "aaa".
std::size_t count_of(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

TEST_F(Rehydrate, AfterARestartAFoundFileKeepsItsIdAndAGoneOneIsMissing) {
  const auto kept = document("kept.pdf");
  const auto deleted = document("deleted.pdf");
  const auto folder = document("folder.pdf");
  const Json records = seed_workspace({kept, deleted, folder});
  ASSERT_EQ(records.size(), 3u);
  fs::remove(deleted);
  // A folder now has the file's name. The path exists but is not a file, so the answer is the same
  // as for a deleted file, while the log differs.
  fs::remove(folder);
  fs::create_directory(folder);

  std::string log;
  // Rehydrates the same workspace twice to show that repeating it neither changes ids nor fails,
  // then asks the registry for all three ids. Only the kept file has an entry.
  const auto lines = restart({rehydrate("w"), rehydrate("w"), rehydrate("none"),
                              source_paths({records[0]["source_id"], records[1]["source_id"],
                                            records[2]["source_id"]})},
                             &log);
  const Json expected = {registered(records[0]), unregistered(records[1], "missing"),
                         unregistered(records[2], "missing")};
  EXPECT_EQ(lines[0]["ok"], expected) << lines[0].dump();
  EXPECT_EQ(lines[1]["ok"], expected) << "a second time in one run answers the same";
  EXPECT_EQ(lines[2].dump(), R"({"ok":[]})");
  EXPECT_EQ(lines[3]["ok"], (Json{{records[0]["source_id"], kept.string()}}));

  // Only the folder is logged, once per rehydration; a file that is gone is not.
  const std::string folder_log = "[vorlane_desktop_lib::commands::workspaces][ERROR] Rehydrate failed for " +
                                 folder.string() + ": Path '" + folder.string() + "' is not a file";
  // Two matches come from the two rehydrations of "w". The second count has no path in it, so it
  // would also catch a line logged for the deleted file.
  EXPECT_EQ(count_of(log, folder_log), 2u) << log;
  EXPECT_EQ(count_of(log, "Rehydrate failed for"), 2u) << log;
  EXPECT_EQ(sources("w").size(), 3u);  // rehydration deletes no row
}

TEST_F(Rehydrate, AnUnreadableFileComesBackBecauseRegisteringNeedsOnlyItsMetadata) {
  if (::geteuid() == 0) GTEST_SKIP() << "mode bits do not stop root";
  const auto locked = document("locked.pdf");
  const Json records = seed_workspace({locked});
  // The rights go only after the first run has stored the file. Reading a file's metadata needs
  // access to its folder, not to the file, so it can still be registered.
  fs::permissions(locked, fs::perms::none);
  const auto lines = restart({rehydrate("w")});
  EXPECT_EQ(lines[0]["ok"], Json::array({registered(records[0])})) << lines[0].dump();
}

// Rows written before ids were stored, and two rows naming one file.
TEST_F(Rehydrate, RowsWithoutAnIdGetAFreshOneUntilItIsStored) {
  write_settings(kKept);
  const auto file = document("a.pdf");
  // Built by hand because document() would create the file.
  const auto gone = home_.root() / "home" / "Documents" / "gone.pdf";
  insert_workspace("w");
  // Row 0 has no id and an outdated name, row 1 names the same file with the wrong kind, type and
  // size, and row 2 has no id and no file. Together they show which stored values are corrected
  // and which are left.
  sql("INSERT INTO recent_workspace_sources (workspace_id, sort_order, source_path, name, modified_at, source_id, "
      "file_kind, mime_type, size_bytes) VALUES "
      "('w', 0, '" + file.string() + "', 'old-name.pdf', '2020-01-01T00:00:00+00:00', NULL, NULL, NULL, NULL), "
      "('w', 1, '" + file.string() + "', 'a.pdf', '2020-01-01T00:00:00+00:00', 'twin', 'image', 'image/png', 1), "
      "('w', 2, '" + gone.string() + "', 'gone.pdf', '2020-01-01T00:00:00+00:00', NULL, 'pdf', NULL, 5)");

  const auto first = restart({rehydrate("w")});
  const Json entries = first[0]["ok"];
  ASSERT_EQ(entries.size(), 3u) << first[0].dump();
  const std::string fresh = entries[0]["sourceId"];
  EXPECT_TRUE(std::regex_match(fresh, kUuid)) << fresh;
  EXPECT_EQ(entries[0]["status"], "ok");
  EXPECT_EQ(entries[0]["name"], "a.pdf");  // the answer describes the file as it is now
  EXPECT_EQ(entries[0]["registered"]["source_id"], fresh);
  EXPECT_EQ(entries[1]["sourceId"], "twin");
  EXPECT_EQ(entries[1]["status"], "ok");
  EXPECT_EQ(entries[1]["fileKind"], "pdf");
  const std::string unsaved = entries[2]["sourceId"];
  EXPECT_TRUE(std::regex_match(unsaved, kUuid)) << unsaved;
  // The missing file cannot be examined, so this entry repeats the stored values, with null for
  // the unknown type. Its id is new and is not written to the row.
  EXPECT_EQ(entries[2].dump(),
            R"({"sourceId":")" + unsaved + R"(","sourcePath":")" + gone.string() +
                R"(","name":"gone.pdf","modifiedAt":"2020-01-01T00:00:00+00:00","fileKind":"pdf","mimeType":null,)"
                R"("sizeBytes":5,"status":"missing","registered":null})");

  // Registered rows store their id and the file's kind, type and size; path,
  // name and time stay as saved. The missing row is left as it was.
  const std::vector<SourceRow> stored = {{0, fresh, file.string(), "old-name.pdf", "pdf", 9, std::nullopt},
                                         {1, "twin", file.string(), "a.pdf", "pdf", 9, std::nullopt}};
  auto rows = sources("w");  // the reader skips no row: a NULL id reads as ""
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0], stored[0]);
  EXPECT_EQ(rows[1], stored[1]);
  EXPECT_EQ(rows[2], (SourceRow{2, "", gone.string(), "gone.pdf", "pdf", 5, std::nullopt}));

  // The id of row 0 was stored with the first registration and is found again. The missing row
  // still has none, so it gets a different one in every run.
  const auto second = restart({rehydrate("w"), source_paths({fresh, "twin"})});
  EXPECT_EQ(second[0]["ok"][0]["sourceId"], fresh);
  EXPECT_EQ(second[0]["ok"][1]["sourceId"], "twin");
  EXPECT_NE(second[0]["ok"][2]["sourceId"], unsaved);
  // One file, two stored ids: two registry entries.
  EXPECT_EQ(second[1]["ok"], (Json{{fresh, file.string()}, {"twin", file.string()}}));
}

TEST_F(Rehydrate, AColumnOfTheWrongStorageClassFailsTheWholeRead) {
  write_settings(kKept);
  const auto file = document("a.pdf");
  struct Case {
    std::string change;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"size_bytes = 'many'", R"(error decoding column "size_bytes": expected INTEGER or NULL, found TEXT)"},
      {"name = X'6E616D65'", R"(error decoding column "name": expected TEXT, found BLOB)"},
      {"mime_type = X'00'", R"(error decoding column "mime_type": expected TEXT or NULL, found BLOB)"},
      {"security_bookmark = 'grant'",
       R"(error decoding column "security_bookmark": expected BLOB or NULL, found TEXT)"},
      {"sort_order = 1.5", R"(error decoding column "sort_order": expected INTEGER, found REAL)"},
  };
  std::vector<Json> requests;
  // Each case has a workspace of its own, so one damaged row cannot affect another case. Two
  // requests are added per case: the read that has to fail, and a look at the registry for the
  // good row.
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const std::string id = "w" + std::to_string(i);
    insert_workspace(id);
    // The good row comes first: it must not be registered either.
    sql("INSERT INTO recent_workspace_sources (workspace_id, sort_order, source_path, name, modified_at, source_id) "
        "VALUES ('" + id + "', 0, '" + file.string() + "', 'a.pdf', 'then', 'good-" + id + "'), ('" + id +
        "', 1, '" + file.string() + "', 'a.pdf', 'then', 'bad-" + id + "')");
    // Only the row at position 1 is damaged; the one at position 0 stays readable.
    sql("UPDATE recent_workspace_sources SET " + cases[i].change + " WHERE workspace_id = '" + id +
        "' AND sort_order = 1");
    requests.push_back(rehydrate(id));
    requests.push_back(source_paths({"good-" + id}));
  }
  const auto lines = restart(requests);
  for (std::size_t i = 0; i < cases.size(); ++i) {
    // With two requests per case, case i has its answers at 2i and 2i + 1: case 2 is at 4 and 5.
    // The empty object shows that the whole read is checked before anything is registered.
    EXPECT_EQ(lines[2 * i]["error"], cases[i].error) << cases[i].change;
    EXPECT_EQ(lines[2 * i + 1].dump(), R"({"ok":{}})") << cases[i].change;
  }
}

TEST_F(Rehydrate, RepairPointsTheRowAtThePickedFileAndKeepsItsBookmark) {
  write_settings(kKept);
  const auto found = document("found.pdf");
  const auto other = document("other.pdf");
  const auto notes = document("notes.txt", "plain text");
  const auto gone = home_.root() / "home" / "Documents" / "gone.pdf";
  insert_workspace("w");
  // The row names a file that was never there, with a size of 5 and a bookmark, so a changed path
  // and size and a kept bookmark can be told apart after the repair.
  sql("INSERT INTO recent_workspace_sources (workspace_id, sort_order, source_path, name, modified_at, source_id, "
      "file_kind, mime_type, size_bytes, security_bookmark) VALUES ('w', 0, '" + gone.string() +
      "', 'gone.pdf', '2020-01-01T00:00:00+00:00', 's1', 'pdf', 'application/pdf', 5, CAST('grant' AS BLOB))");
  const std::vector<SourceRow> before = {{0, "s1", gone.string(), "gone.pdf", "pdf", 5, "grant"}};
  const auto repair = [](const std::string& source_id) {
    return request("repair_missing_source", {{"workspaceId", "w"}, {"sourceId", source_id}});
  };

  // Each repair uses up one scripted answer, so the order of the calls below has to follow this
  // list: cancelled, a text file, something that is not a path, the right file, and another file
  // for an unknown id.
  HostSession host(home_, dialogs({nullptr, Json::array({notes.string()}), Json::array({"remote-choice"}),
                                   Json::array({found.string()}), Json::array({other.string()})}));
  EXPECT_EQ(host.ask(repair("s1")).dump(), kOk);  // cancelled
  EXPECT_EQ(host.ask(repair("s1"))["error"],
            "Failed to register repaired source: Unsupported file type: " + notes.string());
  EXPECT_EQ(host.ask(repair("s1"))["error"], "URL is not a valid path");
  // After a cancelled panel, a refused type and an unusable choice, neither the row nor the
  // registry has changed.
  EXPECT_EQ(sources("w"), before);
  EXPECT_EQ(host.ask(source_paths({"s1"})).dump(), R"({"ok":{}})");

  // Only the fourth try succeeds. The source keeps its id s1, so whatever refers to that id in the
  // snapshot still fits, while path, name, size and time come from the picked file.
  const Json repaired = host.ask(repair("s1"));
  ASSERT_TRUE(repaired["ok"].is_object()) << repaired.dump();
  EXPECT_EQ(repaired["ok"]["source_id"], "s1");
  EXPECT_EQ(repaired["ok"]["file_path"], found.string());
  EXPECT_EQ(repaired["ok"]["file_name"], "found.pdf");
  EXPECT_EQ(host.ask(source_paths({"s1"}))["ok"], (Json{{"s1", found.string()}}));
  const std::vector<SourceRow> after = {{0, "s1", found.string(), "found.pdf", "pdf", 9, "grant"}};
  EXPECT_EQ(sources("w"), after);
  {
    auto connection = connect();
    // No condition is needed, as the table holds a single row. The modified time has to equal the
    // one in the answer, so row and registry agree.
    auto statement = connection.prepare("SELECT modified_at, mime_type FROM recent_workspace_sources");
    ASSERT_TRUE(statement && *statement->step());
    EXPECT_EQ(statement->text(0), repaired["ok"]["modified_at"]);
    EXPECT_EQ(statement->text(1), "application/pdf");
  }

  // An id the workspace lacks is registered and changes no row.
  EXPECT_EQ(host.ask(repair("elsewhere"))["ok"]["file_path"], other.string());
  EXPECT_EQ(host.ask(source_paths({"elsewhere"}))["ok"], (Json{{"elsewhere", other.string()}}));
  EXPECT_EQ(sources("w"), after);
  EXPECT_EQ(host.ask(request("list_recent_sources")).dump(), R"({"ok":[]})");  // no recent file

  EXPECT_EQ(host.ask(request("repair_missing_source", {{"workspaceId", "w"}}))["error"],
            "command repair_missing_source missing required key sourceId");
  EXPECT_EQ(host.ask(request("rehydrate_workspace_sources"))["error"],
            "command rehydrate_workspace_sources missing required key workspaceId");
  host.finish();

  // The next run finds the repaired file at the row's new path.
  const auto later = restart({rehydrate("w")});
  EXPECT_EQ(later[0]["ok"][0]["status"], "ok");
  EXPECT_EQ(later[0]["ok"][0]["sourcePath"], found.string());
}

// ---- bookmark branches, in-process with a provider of the test's own ----

// Bookmarks are texts: "to:<name>" resolves to that file of the test's
// folder and records when its access stops; anything else does not resolve.
class TextBookmarks final : public platform::BookmarkProvider {
 public:
  // Only the folder is given; bookmarks name files relative to it, so "to:moved/a.pdf" leads to
  // moved/a.pdf inside it.
  explicit TextBookmarks(fs::path folder) : folder_(std::move(folder)) {}
  std::optional<platform::BookmarkData> create(const fs::path&) const override {
    // Counted so that the test can show that rehydration never makes a new bookmark. The counters
    // are mutable because the interface's methods are const.
    ++creates;
    return std::nullopt;
  }
  std::optional<platform::ResolvedBookmark> resolve(const platform::BookmarkData& bookmark) const override {
    const std::string text(bookmark.begin(), bookmark.end());
    if (!text.starts_with("to:")) return std::nullopt;
    const std::string path = (folder_ / text.substr(3)).string();
    // Does not look whether the file exists: a bookmark can resolve to a missing file, and that
    // access has to be stopped as well.
    ++started;
    // The callback holds its own share of the list, so it can still record a stop after the
    // provider is gone.
    return platform::ResolvedBookmark{path, [stopped = stopped, path] { stopped->push_back(path); }};
  }

  mutable int creates = 0;
  mutable int started = 0;
  // Outlives the provider: the state stops what it still holds when it goes.
  std::shared_ptr<std::vector<std::string>> stopped = std::make_shared<std::vector<std::string>>();

 private:
  fs::path folder_;
};

// Selects which of the state's two maps is made unusable before the rehydration: the one that
// holds running accesses or the one that keeps bookmark bytes.
enum class Broken { none, access, bookmarks };

// The defaults describe a plain source without a bookmark that is found at its stored path, so a
// case names only what differs. The three fields after `answered` describe the state while it is
// still alive.
struct BookmarkCase {
  std::string name;
  std::string stored;                   // the row's file name in the folder
  std::optional<std::string> bookmark;  // the row's bookmark text
  Broken broken = Broken::none;
  int runs = 1;  // rehydrations in one process
  std::string status = "ok";
  std::string answered;  // the file name of sourcePath
  bool access_held = false;
  bool bookmark_kept = false;
  std::size_t stopped_while_running = 0;
};

TEST_F(Workspaces, BookmarkBranchesOfRehydration) {
  // Resolved once here, because the expected paths are compared as text.
  const fs::path folder = fs::canonical(home_.root()) / "files";
  fs::create_directories(folder / "moved");
  std::ofstream(folder / "a.pdf") << "%PDF-1.7\n";
  std::ofstream(folder / "moved" / "a.pdf") << "%PDF-1.7\n";
  const std::vector<BookmarkCase> cases = {
      {.name = "none", .stored = "a.pdf", .answered = "a.pdf"},
      {.name = "resolved", .stored = "a.pdf", .bookmark = "to:a.pdf", .answered = "a.pdf", .access_held = true,
       .bookmark_kept = true},
      // A bookmark made stale by a move still resolves, to the new place, and is kept as it was.
      {.name = "stale_after_a_move", .stored = "gone.pdf", .bookmark = "to:moved/a.pdf", .answered = "moved/a.pdf",
       .access_held = true, .bookmark_kept = true},
      {.name = "failed_uses_the_stored_path", .stored = "a.pdf", .bookmark = "unresolvable", .answered = "a.pdf"},
      {.name = "failed_and_gone", .stored = "gone.pdf", .bookmark = "unresolvable", .status = "missing",
       .answered = "gone.pdf"},
      {.name = "resolved_to_a_missing_file", .stored = "a.pdf", .bookmark = "to:gone.pdf", .status = "missing",
       .answered = "a.pdf", .access_held = true, .bookmark_kept = true},
      {.name = "twice_replaces_the_access", .stored = "a.pdf", .bookmark = "to:a.pdf", .runs = 2,
       .answered = "a.pdf", .access_held = true, .bookmark_kept = true, .stopped_while_running = 1},
      {.name = "access_map_broken_stops_at_once", .stored = "a.pdf", .bookmark = "to:a.pdf",
       .broken = Broken::access, .answered = "a.pdf", .bookmark_kept = true, .stopped_while_running = 1},
      {.name = "bookmark_map_broken_drops_the_bytes", .stored = "a.pdf", .bookmark = "to:a.pdf",
       .broken = Broken::bookmarks, .answered = "a.pdf", .access_held = true},
  };
  auto pool = init_database(home_.database_file());
  ASSERT_TRUE(pool) << pool.error();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    sql("INSERT INTO recent_workspaces (id, title, created_at, updated_at) VALUES ('" + c.name + "', 'W', 1, 1)");
    auto connection = connect();
    const auto bookmark =
        c.bookmark ? std::optional(db::Blob(c.bookmark->begin(), c.bookmark->end())) : std::nullopt;
    ASSERT_TRUE(connection.execute(
        "INSERT INTO recent_workspace_sources (workspace_id, sort_order, source_path, name, modified_at, source_id, "
        "security_bookmark) VALUES (?1, 0, ?2, 'a.pdf', 'then', 's', ?3)",
        c.name, (folder / c.stored).string(), bookmark));

    // A new provider per case starts the counters at zero. The list of stops is copied out, as it
    // is read again after the state has gone.
    TextBookmarks provider(folder);
    const auto stopped = provider.stopped;
    {
      // The state lives in this block only. Its end stops the accesses it still holds, which is
      // why the stops are counted once inside and once after it.
      AppState state(*pool);
      const auto break_part = [](auto& part) {
        (void)part.with([](auto&) -> void { throw std::runtime_error("holder failed"); });
      };
      if (c.broken == Broken::access) break_part(state.security_scoped_urls);
      if (c.broken == Broken::bookmarks) break_part(state.security_bookmarks);
      Result<Json> answer;
      // All runs share one state, so a second run meets the access of the first and has to stop it
      // when it stores its own. Only the last answer is checked.
      for (int run = 0; run < c.runs; ++run) answer = commands::rehydrate_workspace_sources(state, c.name, provider);
      ASSERT_TRUE(answer) << answer.error();
      ASSERT_EQ(answer->size(), 1u);
      EXPECT_EQ((*answer)[0]["status"], c.status);
      EXPECT_EQ((*answer)[0]["sourcePath"], (folder / c.answered).string());

      // A broken holder gives no value and an intact one without the id gives an empty text;
      // value_or below treats both as no access held.
      const auto held = state.security_scoped_urls.with([](auto& urls) {
        return urls.contains("s") ? urls.at("s").path().string() : std::string();
      });
      // Cuts off the three characters "to:", so "to:gone.pdf" is expected as gone.pdf in the
      // folder even though that file does not exist.
      const std::string target = c.access_held ? (folder / c.bookmark->substr(3)).string() : "";
      EXPECT_EQ(held.value_or(""), target);
      const auto kept = state.security_bookmarks.with([](auto& bookmarks) {
        return bookmarks.contains("s") ? std::optional(bookmarks.at("s")) : std::nullopt;
      });
      // Two layers are unwrapped here: the outer one is empty if the holder is broken, the inner
      // one if it has no bytes for the id.
      EXPECT_EQ(kept.value_or(std::nullopt), c.bookmark_kept ? bookmark : std::nullopt);
      EXPECT_EQ(stopped->size(), c.stopped_while_running);
    }
    // Every access started is stopped exactly once, by the end of the state.
    EXPECT_EQ(stopped->size(), static_cast<std::size_t>(provider.started));
    EXPECT_EQ(provider.creates, 0) << "a stale bookmark is not renewed";
    EXPECT_EQ(sources(c.name)[0].source_path, (folder / c.stored).string()) << "the row keeps its stored path";
  }
}

TEST_F(Workspaces, RepairAsksForOneSourceFileInAPlainPanel) {
  auto pool = init_database(home_.database_file());
  ASSERT_TRUE(pool) << pool.error();
  AppState state(*pool);
  testing_support::RecordingApp app;
  // Only one answer is queued, a failure. The second call finds none left and is treated as
  // cancelled, which answers null and not an error.
  app.panel_answers.push_back(fail("the portal went away"));
  EXPECT_EQ(commands::repair_missing_source(state, app, "w", "s"), Result<Json>(fail("the portal went away")));
  EXPECT_EQ(commands::repair_missing_source(state, app, "w", "s"), Result<Json>(Json(nullptr)));
  ASSERT_EQ(app.panels.size(), 2u);
  const auto& panel = app.panels[0];
  EXPECT_FALSE(panel.multiple);
  EXPECT_TRUE(panel.title.empty());
  // The open panel's filters: every allowed type first, then the two of a kind.
  const std::vector<std::string> images{"jpg", "jpeg", "png", "webp", "gif", "tif", "tiff", "avif", "heic", "heif", "bmp"};
  // Built from the image list, so the combined filter has to offer pdf first and then the same
  // extensions in the same order as the image filter.
  std::vector<std::string> every{"pdf"};
  every.insert(every.end(), images.begin(), images.end());
  ASSERT_EQ(panel.filters.size(), 3u);
  EXPECT_EQ(panel.filters[0].name, "PDFs and images");
  EXPECT_EQ(panel.filters[0].extensions, every);
  EXPECT_EQ(panel.filters[1].name, "PDF Documents");
  EXPECT_EQ(panel.filters[1].extensions, std::vector<std::string>{"pdf"});
  EXPECT_EQ(panel.filters[2].name, "Images");
  EXPECT_EQ(panel.filters[2].extensions, images);
  // Neither a failed nor a cancelled panel may leave a registry entry behind.
  EXPECT_EQ(state.source_registry.with([](SourceRegistry& r) { return r.size(); }).value(), 0u);
}

}  // namespace
}  // namespace vorlane
