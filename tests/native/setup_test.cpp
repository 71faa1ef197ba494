/*
 * Runs setup_app against a recording host and a temporary home, then checks the result from
 * outside: the returned state, the calls the host received, the log records, and the database file
 * read over separate connections. Tests about a later start first do one complete start with a
 * throwaway host, alter the file with plain SQL, clear the log and then start again with the
 * fixture's host. A parameterised suite at the end covers the failing starts, which must produce
 * one dialog, one log record and no further host calls.
 */
#include "lib/setup.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "lib/database.h"
#include "temp_home.h"

namespace vorlane {
namespace {

using testing_support::TempHome;

class FakeHost : public SetupHost {
 public:
  void show_startup_error(std::string_view title, std::string_view text) override {
    dialogs.push_back({std::string(title), std::string(text)});
  }
  void manage_state(std::shared_ptr<AppState> state) override { managed.push_back(std::move(state)); }
  // Exchange empties the list as it hands it over, so a second take within the same start would
  // get no paths.
  std::vector<std::string> take_launch_paths() override { return std::exchange(launch_paths, {}); }
  void subscribe_open_requests(std::shared_ptr<AppState>) override { ++subscriptions; }
  void show_main_window_later() override { ++fallbacks; }

  struct Dialog {
    std::string title;
    std::string text;
  };
  std::vector<Dialog> dialogs;
  std::vector<std::shared_ptr<AppState>> managed;
  std::vector<std::string> launch_paths;
  int subscriptions = 0;
  int fallbacks = 0;
};

// Runs `sql` on its own connection to the file and answers the rows as text.
std::string query(const std::filesystem::path& file, std::string_view sql) {
  auto c = db::Connection::open(file);
  if (!c) return "error: " + c.error();
  auto statement = c->prepare(sql);
  if (!statement) return "error: " + statement.error();
  std::string out;
  while (*statement->step()) {
    if (!out.empty()) out += '\n';
    for (int i = 0; i < statement->column_count(); ++i) out += (i ? " " : "") + statement->text(i);
  }
  return out;
}

// Returns void because the fatal ASSERT macros need it. They leave only this function, so a
// failure here is recorded but does not stop the calling test.
void run_sql(const std::filesystem::path& file, std::string_view sql) {
  auto c = db::Connection::open(file);
  ASSERT_TRUE(c) << c.error();
  const Status ran = c->execute_script(sql);
  ASSERT_TRUE(ran) << ran.error();
}

class SetupTest : public testing::Test {
 protected:
  // A first start, so the file holds every released version.
  void start_once() {
    // A separate host keeps the counters and dialogs of host_ untouched, so later assertions see
    // the second start alone.
    FakeHost first;
    ASSERT_TRUE(setup_app(first));
  }
  // Declared before host_, so it is destroyed after it: the states that host_ holds are released
  // while the temporary home still exists.
  TempHome home_;
  FakeHost host_;
};

TEST_F(SetupTest, AFirstStartCreatesTheStoreAndTheState) {
  // The repeated path is deliberate: the buffer must keep order and duplicates, and the log counts
  // 3 paths, not 2.
  host_.launch_paths = {"/docs/a.pdf", "/docs/b.png", "/docs/a.pdf"};
  const auto state = setup_app(host_);
  ASSERT_TRUE(state) << state.error();

  EXPECT_TRUE(std::filesystem::is_regular_file(home_.database_file()));
  // SQLite stores WAL mode in the file itself, which is why a fresh connection can see it.
  EXPECT_EQ(query(home_.database_file(), "PRAGMA journal_mode"), "wal");
  // The run time varies, so only its sign is compared; a valid one prints as 1. The expected
  // versions go from 1 to 3, so numbering need not be contiguous.
  EXPECT_EQ(query(home_.database_file(),
                  "SELECT version, description, success, execution_time >= 0, length(checksum) "
                  "FROM _schema_migrations ORDER BY version"),
            "1 init 1 1 48\n3 workspace sources 1 1 48\n4 recent sources 1 1 48\n"
            "5 workspace draft 1 1 48\n6 source bookmark 1 1 48");

  ASSERT_EQ(host_.managed.size(), 1u);
  // Compares pointers: the host must receive the very object that is returned.
  EXPECT_EQ(host_.managed.front(), *state);
  EXPECT_NE((*state)->db_pool, nullptr);
  EXPECT_EQ((*state)->pending_open_paths.with([](auto& paths) { return paths; }),
            (std::vector<std::string>{"/docs/a.pdf", "/docs/b.png", "/docs/a.pdf"}));
  EXPECT_EQ(host_.subscriptions, 1);
  EXPECT_EQ(host_.fallbacks, 1);
  EXPECT_TRUE(host_.dialogs.empty());
  EXPECT_EQ(home_.log_records(), std::vector<std::string>{
                                     "[vorlane_desktop_lib][INFO] OS open-with (cold start): buffering 3 path(s)"});
}

TEST_F(SetupTest, ALaterStartAppliesNothingAndLogsNothing) {
  start_once();
  // Whole rows are compared, run times and checksums included, so a migration that was recorded
  // again would show up even if the versions stayed the same.
  const std::string before = query(home_.database_file(), "SELECT * FROM _schema_migrations ORDER BY version");
  home_.clear_log();

  ASSERT_TRUE(setup_app(host_));
  EXPECT_EQ(query(home_.database_file(), "SELECT * FROM _schema_migrations ORDER BY version"), before);
  EXPECT_TRUE(home_.log_records().empty());
}

TEST_F(SetupTest, LeftoverDraftsAndTheirSourcesArePruned) {
  start_once();
  // All three workspaces share the path '/a', so pruning has to go by workspace, not by path. The
  // log line counts the 2 drafts, not their 6 sources or the page.
  run_sql(home_.database_file(), R"(
    INSERT INTO recent_workspaces (id, created_at, updated_at, is_draft) VALUES ('d1', 1, 1, 1), ('d2', 1, 1, 1), ('kept', 1, 1, 0);
    INSERT INTO recent_workspace_sources (workspace_id, sort_order, source_path, name, modified_at) VALUES
      ('d1', 0, '/a', 'a', ''), ('d1', 1, '/b', 'b', ''), ('d1', 2, '/c', 'c', ''),
      ('d2', 0, '/a', 'a', ''), ('d2', 1, '/b', 'b', ''), ('d2', 2, '/c', 'c', ''),
      ('kept', 0, '/a', 'a', '');
    INSERT INTO recent_workspace_pages (workspace_id, sort_order, source_path, page_index) VALUES ('d1', 0, '/a', 0);
  )");
  home_.clear_log();

  ASSERT_TRUE(setup_app(host_));
  EXPECT_EQ(query(home_.database_file(), "SELECT id FROM recent_workspaces"), "kept");
  EXPECT_EQ(query(home_.database_file(), "SELECT workspace_id FROM recent_workspace_sources"), "kept");
  EXPECT_EQ(query(home_.database_file(), "SELECT count(*) FROM recent_workspace_pages"), "0");
  EXPECT_EQ(home_.log_records(), std::vector<std::string>{
                                     "[vorlane_desktop_lib][INFO] Pruned 2 leftover draft workspace(s) on startup"});
}

TEST_F(SetupTest, APruningFailureIsLoggedAndStartUpGoesOn) {
  start_once();
  // The trigger makes the delete itself fail while the migration records stay valid. ABORT undoes
  // the statement, so d1 is still there afterwards.
  run_sql(home_.database_file(), R"(
    INSERT INTO recent_workspaces (id, created_at, updated_at, is_draft) VALUES ('d1', 1, 1, 1);
    CREATE TRIGGER keep_drafts BEFORE DELETE ON recent_workspaces BEGIN SELECT RAISE(ABORT, 'kept by a trigger'); END;
  )");
  home_.clear_log();

  ASSERT_TRUE(setup_app(host_));
  EXPECT_TRUE(host_.dialogs.empty());
  EXPECT_EQ(query(home_.database_file(), "SELECT id FROM recent_workspaces"), "d1");
  EXPECT_EQ(home_.log_records(),
            std::vector<std::string>{
                "[vorlane_desktop_lib][ERROR] Failed to prune draft workspaces on startup: error returned from "
                "database: kept by a trigger"});
}

TEST_F(SetupTest, ForeignKeysCascadeOnEveryPoolConnection) {
  const auto state = setup_app(host_);
  ASSERT_TRUE(state);
  // Held until the test ends so that the next acquire cannot be given this same connection.
  auto first = (*state)->db_pool->acquire();
  auto second = (*state)->db_pool->acquire();  // opened by the pool after start-up
  ASSERT_TRUE(second) << second.error();
  ASSERT_TRUE((*second)->execute_script(R"(
    INSERT INTO recent_workspaces (id, created_at, updated_at) VALUES ('w', 1, 1);
    INSERT INTO recent_workspace_sources (workspace_id, sort_order, source_path, name, modified_at) VALUES ('w', 0, '/a', 'a', '');
    DELETE FROM recent_workspaces WHERE id = 'w';
  )"));
  // SQLite enforces foreign keys per connection. The reading connection deletes nothing, so a
  // count of 0 shows that the cascade ran on the second pool connection.
  EXPECT_EQ(query(home_.database_file(), "SELECT count(*) FROM recent_workspace_sources"), "0");
  EXPECT_FALSE((*second)->execute(
      "INSERT INTO recent_workspace_sources (workspace_id, sort_order, source_path, name, modified_at) "
      "VALUES ('nobody', 0, '/a', 'a', '')"));
}

// Each way start-up can fail: the text, the dialog, the single Error record.
struct FailureCase {
  // Becomes part of the test name, so it must be unique and made of letters, digits or
  // underscores.
  const char* name;
  // A plain function pointer, because the test compares it to decide whether a first start is
  // needed.
  void (*arrange)(const TempHome&);
  const char* expected_text;
};

void data_folder_is_a_file(const TempHome& home) {
  std::filesystem::create_directories(home.data_folder().parent_path());
  // Only the parent was created, so this file takes the folder's place. The temporary stream
  // closes at the end of the statement, before setup_app runs.
  std::ofstream(home.data_folder()) << "not a folder";
}
// This also creates the data folder, so start-up gets past that step and fails on opening the
// database.
void database_is_a_folder(const TempHome& home) { std::filesystem::create_directories(home.database_file()); }
// Version 7 lies just above 6, the highest one a first start records.
void unknown_version_applied(const TempHome& home) {
  run_sql(home.database_file(),
          "INSERT INTO _schema_migrations (version, description, success, checksum, execution_time) "
          "VALUES (7, 'from a newer build', TRUE, x'00', 1)");
}
void released_text_changed(const TempHome& home) {
  // A single byte cannot equal the stored checksum, whose length is 48, so version 4 no longer
  // matches.
  run_sql(home.database_file(), "UPDATE _schema_migrations SET checksum = x'00' WHERE version = 4");
}
void migration_left_unfinished(const TempHome& home) {
  // Two versions are marked, 5 and 3, and the expected message names 3: the lowest is reported,
  // whatever order they are listed in.
  run_sql(home.database_file(), "UPDATE _schema_migrations SET success = FALSE WHERE version IN (5, 3)");
}

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// FailureCase; otherwise failures would print the struct's raw bytes.
void PrintTo(const FailureCase& c, std::ostream* out) { *out << c.name; }

class StartupFailure : public SetupTest, public testing::WithParamInterface<FailureCase> {};

TEST_P(StartupFailure, ShowsTheErrorDialogAndFails) {
  const FailureCase& c = GetParam();
  // The first two cases need the path still free, since a first start would already have put the
  // real folder and file there. The others edit _schema_migrations, which exists only after a
  // start.
  if (c.arrange != data_folder_is_a_file && c.arrange != database_is_a_folder) start_once();
  c.arrange(home_);
  home_.clear_log();

  const auto state = setup_app(host_);
  ASSERT_FALSE(state);
  EXPECT_EQ(state.error(), c.expected_text);
  ASSERT_EQ(host_.dialogs.size(), 1u);
  EXPECT_EQ(host_.dialogs[0].title, "Vorlane couldn't start");
  EXPECT_EQ(host_.dialogs[0].text,
            std::string(c.expected_text) +
                "\n\nVorlane can't start because its local store could not be opened. Please relaunch the app; if "
                "this keeps happening, contact support.");
  EXPECT_EQ(home_.log_records(),
            std::vector<std::string>{"[vorlane_desktop_lib][ERROR] Database initialization failed: " +
                                     std::string(c.expected_text)});
  EXPECT_TRUE(host_.managed.empty());
  // Both counters only ever go up from 0, so a sum of 0 proves that neither call was made.
  EXPECT_EQ(host_.subscriptions + host_.fallbacks, 0);
}

// The last argument names each case after its field, giving for example a test ending in
// /UnknownVersion instead of an index.
INSTANTIATE_TEST_SUITE_P(
    Cases, StartupFailure,
    testing::Values(
        FailureCase{"DataFolderIsAFile", data_folder_is_a_file,
                    "Could not create the application data folder: Not a directory (os error 20)"},
        FailureCase{"DatabaseIsAFolder", database_is_a_folder,
                    "Could not open the local database: unable to open database file"},
        FailureCase{"UnknownVersion", unknown_version_applied,
                    "Could not prepare the local database: migration 7 was previously applied but is missing in the "
                    "resolved migrations"},
        FailureCase{"ModifiedText", released_text_changed,
                    "Could not prepare the local database: migration 4 was previously applied but has been modified"},
        FailureCase{"PartiallyApplied", migration_left_unfinished,
                    "Could not prepare the local database: migration 3 is partially applied; fix it, then remove its "
                    "row from _schema_migrations by hand"}),
    [](const auto& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace vorlane
