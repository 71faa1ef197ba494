/*
 * Checks the SQLite schema migrations: their fixed texts, the schema they produce, upgrades from
 * earlier states, a failure halfway and several hosts starting at once. The fixture tests call
 * run_migrations on a database opened in SetUp and read the outcome back through rows(), which
 * turns a query result into one text that can be compared whole. The other two need no fixture:
 * one launches real host processes and opens their database afterwards, the other compares hashes
 * without a database.
 */
#include "lib/migrations.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "lib/init_database.h"
#include "temp_home.h"

namespace vorlane::db {
namespace {

using testing_support::TempHome;

std::string hex(std::span<const std::uint8_t> bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (const std::uint8_t b : bytes) {
    out += kDigits[b >> 4];
    out += kDigits[b & 0xF];
  }
  return out;
}

// Runs `sql` and joins each row's columns with " " and the rows with "\n".
template <typename... Params>
std::string rows(Connection& c, std::string_view sql, const Params&... params) {
  auto statement = c.prepare(sql, params...);
  // Errors come back as text instead of stopping the test, so a failed query shows its message in
  // the comparison that uses the result.
  if (!statement) return "error: " + statement.error();
  std::string out;
  while (true) {
    auto more = statement->step();
    if (!more) return "error: " + more.error();
    if (!*more) break;
    if (!out.empty()) out += '\n';
    for (int i = 0; i < statement->column_count(); ++i) {
      if (i > 0) out += ' ';
      out += statement->is_null(i) ? "NULL" : statement->text(i);
    }
  }
  return out;
}

// Everything a later version depends on: tables with their columns, indexes
// with their keys, uniqueness and partial conditions.
std::string schema_of(Connection& c) {
  std::string out;
  const std::string tables = rows(c, "SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name");
  std::istringstream table_names(tables);
  for (std::string table; std::getline(table_names, table);) {
    out += table + ":\n" + rows(c, "SELECT name, type, \"notnull\", dflt_value, pk FROM pragma_table_info(?1)", table) + "\n";
  }
  // Sorting by rowid makes the order of creation count as well. Indexes that SQLite makes itself
  // for keys have no SQL text and print as NULL.
  out += rows(c, "SELECT name, sql FROM sqlite_master WHERE type = 'index' ORDER BY rowid");
  return out;
}

class MigrationsTest : public testing::Test {
 protected:
  void SetUp() override {
    // ASSERT_TRUE needs a function returning void, so this cannot move to a constructor. A fatal
    // failure in SetUp also keeps the test body from running with an empty connection_.
    auto opened = Connection::open(home_.root() / "m.db");
    ASSERT_TRUE(opened) << opened.error();
    connection_.emplace(std::move(*opened));
  }
  Connection& c() { return *connection_; }
  TempHome home_;
  // Empty until SetUp has opened the database. Declared after home_, so the connection is
  // destroyed before the TempHome that holds its file.
  std::optional<Connection> connection_;
};

// Two sessions of one user, or a start without a session bus, run several
// processes on one data folder at once: each must start, and each migration
// must be applied once.
TEST(WorkbenchMigrations, HostsStartedAtOnceOnAFreshFolderAllSucceed) {
  TempHome home;
  constexpr int kHosts = 6;
  const auto dir = home.root();
  std::ofstream(dir / "request.jsonl") << R"({"cmd":"get_app_info"})" << '\n';
  std::string script;
  for (int i = 0; i < kHosts; ++i) {
    const std::string n = std::to_string(i);
    // The trailing & puts each subshell in the background, so the hosts overlap instead of running
    // one after the other.
    script += "(ASAN_OPTIONS=detect_leaks=0 '" VORLANE_INVOKE_BINARY "' < request.jsonl > out" + n + " 2> err" + n +
              "; echo $? > rc" + n + ") & ";
  }
  // Holds bash until the background hosts have ended; without it the output files could be read
  // while still being written.
  script += "wait";
  const std::string command = "cd '" + dir.string() + "' && bash -c \"" + script + "\"";
  ASSERT_EQ(std::system(command.c_str()), 0);
  for (int i = 0; i < kHosts; ++i) {
    const std::string n = std::to_string(i);
    EXPECT_EQ(testing_support::read_text(dir / ("rc" + n)), "0\n") << testing_support::read_text(dir / ("err" + n));
    // With position 0, rfind can match only at the very start, so this tests the prefix of a
    // successful reply.
    EXPECT_EQ(testing_support::read_text(dir / ("out" + n)).rfind("{\"ok\":", 0), 0u) << "host " << n;
  }
  auto c = Connection::open(home.database_file());
  ASSERT_TRUE(c) << c.error();
  std::string expected;
  // One line per migration with success 1, so the text starts with "1 1", then "3 1". A version
  // that is missing, failed or recorded twice would not match.
  for (const auto& m : workbench_migrations()) expected += (expected.empty() ? "" : "\n") + std::to_string(m.version) + " 1";
  EXPECT_EQ(rows(*c, "SELECT version, success FROM _schema_migrations ORDER BY version"), expected);
  // SQLite keeps WAL mode in the database file, so a connection opened later reports it too.
  EXPECT_EQ(rows(*c, "PRAGMA journal_mode"), "wal");
}

TEST(WorkbenchMigrations, ReleasedTextsNeverChange) {
  // A changed text stops every existing database at start: add a new version instead.
  struct Frozen {
    std::int64_t version;
    std::string_view description;
    std::string_view sha384;
  };
  // Each hash is taken of a migration's SQL text, so even a changed space or comment shows here.
  // The versions go from 1 to 3: the numbers need to rise, not to be without gaps.
  const Frozen expected[] = {
      {1, "init", "2435ac90b96802255dd366b964dc3d00dd8e147de1f0508a55989e97275aee11b6f48a06596052a27e3c6dea0690a2a7"},
      {3, "workspace sources", "7bea96f501d76e0199773f9269bcc2fa631a1d980b31e0e53fa62087bc9c9f4d14888dc217e132d9168fd285afa47eab"},
      {4, "recent sources", "afa547a08bbbcc1d613916833beac6cc061c5a9e89937bb5376f46954b953e6b00282a27a719fe755f7abffa69dd4619"},
      {5, "workspace draft", "bd8a6f7310f9bb621df770c8241e4aea8521f9f3b3c8067152134ef013d67219260cbe893ca5361db7b011b0b0b9b8c8"},
      {6, "source bookmark", "57020253fe392b3529284855af67126921038f7d8667c26cdeb641b19b0e36e19af7cfa4092c5079a9b7c8353c70f021"},
  };
  const auto migrations = workbench_migrations();
  // Fatal, because the loop below uses positions in migrations to index expected. A new migration
  // therefore needs its row in the table too.
  ASSERT_EQ(migrations.size(), std::size(expected));
  for (std::size_t i = 0; i < migrations.size(); ++i) {
    SCOPED_TRACE(migrations[i].version);
    EXPECT_EQ(migrations[i].version, expected[i].version);
    EXPECT_EQ(migrations[i].description, expected[i].description);
    EXPECT_EQ(hex(checksum_of(migrations[i].sql)), expected[i].sha384);
  }
}

TEST_F(MigrationsTest, TheSchemaMatchesTheStoredFormat) {
  ASSERT_TRUE(run_migrations(c(), workbench_migrations()));
  // Each row gives name, type, not-null flag, default and position in the primary key. Here
  // workspace_id has position 1 and sort_order 2, so the key is that pair in that order; 0 marks a
  // column outside the key.
  const std::string columns = rows(c(), "SELECT name, type, \"notnull\", dflt_value, pk FROM pragma_table_info(?1)",
                                   "recent_workspace_sources");
  EXPECT_EQ(columns,
            "workspace_id TEXT 1 NULL 1\n"
            "sort_order INTEGER 1 NULL 2\n"
            "source_path TEXT 1 NULL 0\n"
            "name TEXT 1 NULL 0\n"
            "modified_at TEXT 1 NULL 0\n"
            "source_id TEXT 0 NULL 0\n"
            "file_kind TEXT 0 NULL 0\n"
            "mime_type TEXT 0 NULL 0\n"
            "size_bytes INTEGER 0 NULL 0\n"
            "security_bookmark BLOB 0 NULL 0");
  // Defaults appear as SQL text: '' is an empty string, whereas NULL means that no default was
  // declared. The not-null flag of id is 0 because SQLite does not imply NOT NULL for a TEXT
  // primary key.
  EXPECT_EQ(rows(c(), "SELECT name, type, \"notnull\", dflt_value, pk FROM pragma_table_info('recent_workspaces')"),
            "id TEXT 0 NULL 1\n"
            "title TEXT 1 '' 0\n"
            "created_at INTEGER 1 NULL 0\n"
            "updated_at INTEGER 1 NULL 0\n"
            "is_pinned INTEGER 1 0 0\n"
            "is_current INTEGER 1 0 0\n"
            "custom_ranges TEXT 1 '' 0\n"
            "primary_export_action TEXT 1 'save-one-pdf' 0\n"
            "multi_export_strategy TEXT 1 'individual-pages' 0\n"
            "selected_page_key TEXT 0 NULL 0\n"
            "source_file_names_json TEXT 1 '[]' 0\n"
            "source_file_count INTEGER 1 0 0\n"
            "page_count INTEGER 1 0 0\n"
            "snapshot_json TEXT 1 '{}' 0\n"
            "is_draft INTEGER 1 0 0");
  EXPECT_EQ(rows(c(), "SELECT name, type, \"notnull\", dflt_value, pk FROM pragma_table_info('recent_sources')"),
            "file_path TEXT 0 NULL 1\n"
            "file_name TEXT 1 NULL 0\n"
            "file_kind TEXT 1 NULL 0\n"
            "size_bytes INTEGER 1 0 0\n"
            "opened_at INTEGER 1 NULL 0");
  EXPECT_EQ(rows(c(), "SELECT name, type, \"notnull\", dflt_value, pk FROM pragma_table_info('recent_jobs')"),
            "id TEXT 0 NULL 1\n"
            "created_at INTEGER 1 NULL 0\n"
            "source_file_names_json TEXT 1 '[]' 0\n"
            "source_file_count INTEGER 1 0 0\n"
            "page_count INTEGER 1 0 0\n"
            "input_bytes INTEGER 1 0 0\n"
            "output_kind TEXT 1 NULL 0\n"
            "output_bytes INTEGER 1 0 0\n"
            "output_name TEXT 1 NULL 0\n"
            "output_path TEXT 1 NULL 0");
  // Keys with their direction, in creation order, with uniqueness and partial conditions.
  EXPECT_EQ(rows(c(),
                 "SELECT m.name, m.tbl_name, l.\"unique\", l.partial, "
                 "(SELECT group_concat(x.name || CASE x.desc WHEN 1 THEN ' DESC' ELSE '' END, ',') "
                 " FROM pragma_index_xinfo(m.name) x WHERE x.key = 1) "
                 "FROM sqlite_master m JOIN pragma_index_list(m.tbl_name) l ON l.name = m.name "
                 "WHERE m.type = 'index' AND m.sql IS NOT NULL ORDER BY m.rowid"),
            "idx_workspaces_updated recent_workspaces 0 0 updated_at DESC\n"
            "idx_workspaces_pinned recent_workspaces 0 0 is_pinned DESC,updated_at DESC\n"
            "idx_jobs_created recent_jobs 0 0 created_at DESC\n"
            "idx_workspace_sources recent_workspace_sources 0 0 workspace_id\n"
            "idx_workspace_pages recent_workspace_pages 0 0 workspace_id\n"
            "idx_workspace_sources_source_id recent_workspace_sources 1 1 workspace_id,source_id\n"
            "idx_recent_sources_opened recent_sources 0 0 opened_at DESC\n"
            "idx_workspaces_draft recent_workspaces 0 0 is_draft,is_pinned DESC,updated_at DESC");
}

// A database left at any released version reaches the same schema, keeping its rows.
class UpgradeFrom : public MigrationsTest, public testing::WithParamInterface<std::size_t> {};

TEST_P(UpgradeFrom, AnEarlierVersionReachesTheCurrentSchema) {
  const auto all = workbench_migrations();
  // Counts migrations, not versions: 2 applies the first two entries, which are versions 1 and 3.
  const std::size_t applied = GetParam();
  ASSERT_TRUE(run_migrations(c(), all.first(applied)));
  if (applied > 0) {
    ASSERT_TRUE(c().execute("INSERT INTO recent_workspaces (id, created_at, updated_at) VALUES ('kept', 1, 2)"));
  }
  const Status upgraded = run_migrations(c(), all);
  ASSERT_TRUE(upgraded) << upgraded.error();

  auto fresh = Connection::open(home_.root() / "fresh.db");
  ASSERT_TRUE(run_migrations(*fresh, all));
  EXPECT_EQ(schema_of(c()), schema_of(*fresh));
  EXPECT_EQ(rows(c(), "SELECT group_concat(version) FROM _schema_migrations"), "1,3,4,5,6");
  if (applied > 0) {
    // The row was inserted without is_draft, so the 0 comes from the column's default.
    EXPECT_EQ(rows(c(), "SELECT id, is_draft FROM recent_workspaces"), "kept 0");
  }
}

// 0 starts from an empty database. 5 starts with the full list applied, so the second run must
// find nothing left to do.
INSTANTIATE_TEST_SUITE_P(EveryVersion, UpgradeFrom, testing::Values(0u, 1u, 2u, 3u, 4u, 5u));

TEST_F(MigrationsTest, AFailingMigrationRollsBackAloneAndStopsTheRest) {
  // Migration 2 creates b and then fails on a, which migration 1 already made. The rollback must
  // take b away again but leave a, and migration 3 must not start.
  const Migration list[] = {
      {1, "first", "CREATE TABLE a (x);"},
      {2, "halfway", "CREATE TABLE b (x); CREATE TABLE a (x);"},
      {3, "never reached", "CREATE TABLE c (x);"},
  };
  const Status result = run_migrations(c(), list);
  EXPECT_EQ(result.error(), "while executing migration 2: error returned from database: table a already exists");
  EXPECT_EQ(rows(c(), "SELECT group_concat(name) FROM sqlite_master WHERE name IN ('a', 'b', 'c')"), "a");
  // No row stays behind for the failed version, so a later run can take it up again.
  EXPECT_EQ(rows(c(), "SELECT version, success, execution_time >= 0 FROM _schema_migrations"), "1 1 1");
  EXPECT_FALSE(c().in_transaction());

  // Mended, the same database carries on from where it stopped.
  const Migration mended[] = {list[0], {2, "halfway", "CREATE TABLE b (x);"}, list[2]};
  // Migration 1 keeps its text because it is recorded as applied. Migration 2 may change, since
  // its failed attempt left no record to compare with.
  ASSERT_TRUE(run_migrations(c(), mended));
  EXPECT_EQ(rows(c(), "SELECT group_concat(version) FROM _schema_migrations"), "1,2,3");
}

TEST_F(MigrationsTest, SourceRowsOfOneWorkspaceNeverShareASourceId) {
  ASSERT_TRUE(run_migrations(c(), workbench_migrations()));
  ASSERT_TRUE(c().execute("INSERT INTO recent_workspaces (id, created_at, updated_at) VALUES ('w', 1, 1)"));
  // Each call takes a new order, because workspace_id and sort_order form the primary key; a
  // refusal can then come only from the source id. An empty optional is stored as NULL.
  const auto add = [&](int order, std::optional<std::string> source_id) {
    return c().execute(
        "INSERT INTO recent_workspace_sources (workspace_id, sort_order, source_path, name, modified_at, source_id) "
        "VALUES ('w', ?1, '/a.pdf', 'a.pdf', '', ?2)",
        order, source_id);
  };
  // A SQLite unique index treats NULLs as different from one another, so two rows without a source
  // id are accepted.
  EXPECT_TRUE(add(0, std::nullopt));
  EXPECT_TRUE(add(1, std::nullopt)) << "rows from before source ids may repeat";
  EXPECT_TRUE(add(2, "s1"));
  const auto repeated = add(3, "s1");
  ASSERT_FALSE(repeated);
  EXPECT_EQ(repeated.error(),
            "error returned from database: UNIQUE constraint failed: recent_workspace_sources.workspace_id, "
            "recent_workspace_sources.source_id");
}

}  // namespace
}  // namespace vorlane::db
