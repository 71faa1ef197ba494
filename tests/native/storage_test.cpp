/*
 * Exercises the storage commands at two levels. Some tests call the functions in this process over
 * a freshly migrated database in a temporary home; others put files and rows in place, send JSON
 * requests to the invoke host, and compare its reply lines and what is left on disk. The size
 * walk, the cache clearing and the path guard are table driven: a row brings its own setup and
 * expected outcome, and one shared body runs it. Where a Store and the host use the same database,
 * the Store is gone before the host starts.
 */
#include "commands/storage.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "invoke_host.h"
#include "lib/database.h"
#include "lib/init_database.h"

namespace vorlane::commands {
namespace {

namespace fs = std::filesystem;
using testing_support::read_text;
using testing_support::host_request;
using testing_support::run_invoke_host;
using testing_support::TempHome;
using testing_support::write_filler_file;

// Compared with the whole reply line, so wording and JSON layout both count. Error 20 is ENOTDIR.
const std::string kNotADirectory = R"x({"error":"Not a directory (os error 20)"})x";

// Where the host keeps its cache when a test passes it no extra variables; tests fill this folder
// before a run and inspect it afterwards.
fs::path cache_folder(const TempHome& home) { return home.root() / "cache" / "com.dralix.vorlane"; }

// A migrated workbench.db in the temporary home and the state over it, as
// setup builds them.
struct Store {
  // The data folder is created first so that the database file has somewhere to go. A failed init
  // is reported with EXPECT, because the ASSERT macros return from the function and cannot be used
  // in a constructor.
  explicit Store(const TempHome& home) {
    fs::create_directories(home.data_folder());
    auto pool = init_database(home.database_file());
    EXPECT_TRUE(pool) << pool.error();
    state = std::make_unique<AppState>(*pool);
  }
  // ASSERT needs a void function and leaves only this one: after a failed script the calling test
  // is marked failed but carries on.
  void run(std::string_view sql) const {
    auto connection = state->db_pool->acquire();
    ASSERT_TRUE(connection) << connection.error();
    const Status ran = (*connection)->execute_script(sql);
    ASSERT_TRUE(ran) << ran.error();
  }
  // Returns -1 when the connection or the query fails, which no expected count can equal, so an
  // error never passes for an empty table. The table name is joined into the text because SQL
  // cannot bind an identifier as a parameter.
  std::int64_t count(std::string_view table) const {
    auto connection = state->db_pool->acquire();
    if (!connection) return -1;
    auto statement = (*connection)->prepare("SELECT COUNT(*) FROM " + std::string(table));
    if (!statement || !*statement->step()) return -1;
    return statement->int64(0);
  }
  std::unique_ptr<AppState> state;
};

// ---- get_storage_info ----

TEST(StorageInfo, FreshStartCountsOnlyTheMainDatabaseFile) {
  TempHome home;
  const Store store(home);
  // Rows written since the last checkpoint sit in the journal beside the file.
  store.run("INSERT INTO recent_jobs (id, created_at, output_kind, output_name, output_path) VALUES ('j', 1, 'pdf', "
            "'a.pdf', '/a.pdf'); DELETE FROM recent_jobs;");
  const fs::path wal = home.database_file().string() + "-wal";
  // Without bytes in the journal the size check below would prove nothing: dbBytes would match the
  // main file whether or not the journal was added.
  ASSERT_GT(fs::file_size(wal), 0u);

  const Json info = get_storage_info(*store.state);
  const auto db_bytes = fs::file_size(home.database_file());
  // Comparing the serialized text pins the key names and their order along with the values.
  EXPECT_EQ(info.dump(), R"({"dbBytes":)" + std::to_string(db_bytes) +
                             R"(,"cacheBytes":0,"workspaceCount":0,"recentFileCount":0,"jobCount":0})");
}

TEST(StorageInfo, ADroppedTableCountsZeroAndTheRestStillAnswer) {
  TempHome home;
  {
    // The inner block ends the Store, and with it this process's hold on the database state,
    // before the host opens the same file.
    const Store store(home);
    store.run(R"(
      INSERT INTO recent_workspaces (id, created_at, updated_at, is_pinned) VALUES ('saved', 1, 1, 0), ('pinned', 1, 1, 1);
      INSERT INTO recent_jobs (id, created_at, output_kind, output_name, output_path)
        VALUES ('j1', 1, 'pdf', 'a.pdf', '/o/a.pdf'), ('j2', 2, 'pdf', 'b.pdf', '/o/b.pdf'), ('j3', 3, 'zip', 'c.zip', '/o/c.zip');
      DROP TABLE recent_sources;)");
  }
  // With the print job below this makes 300 + 1,200 = 1,500 cache bytes, found at different
  // depths.
  write_filler_file(cache_folder(home) / "thumbnails" / "61" / "6161.bin", 300);
  write_filler_file(cache_folder(home) / "print" / "job.pdf", 1'200);

  // One host run answers the three requests in order, one line each, so the third reply shows what
  // the second one removed.
  const auto run = run_invoke_host(home, {host_request("get_storage_info"), host_request("clear_all_history"),
                                          host_request("get_storage_info")});
  ASSERT_EQ(run.exit_code, 0) << run.stderr_text;
  ASSERT_EQ(run.lines.size(), 3u);
  const auto db_bytes = std::to_string(fs::file_size(home.database_file()));
  const Json& before = run.lines[0]["ok"];
  EXPECT_GT(before["dbBytes"].get<std::uint64_t>(), 0u);
  EXPECT_EQ(before["cacheBytes"], 1'500);
  EXPECT_EQ(before["workspaceCount"], 2);
  // The count whose table was dropped comes out as 0 instead of failing the whole reply; the
  // workspace and job counts around it are still real.
  EXPECT_EQ(before["recentFileCount"], 0);
  EXPECT_EQ(before["jobCount"], 3);
  // Clearing succeeds with recent_sources missing, as it has no business with that table.
  EXPECT_EQ(run.lines[1].dump(), R"({"ok":null})");
  EXPECT_EQ(run.lines[2]["ok"]["workspaceCount"], 0);
  EXPECT_EQ(run.lines[2]["ok"]["jobCount"], 0);
}

// ---- the size walk ----

struct WalkCase {
  const char* name;
  // Gets the temporary root as well as the walked folder, so that a case can put link targets
  // outside the tree being measured.
  std::function<void(const fs::path& root, const fs::path& cache)> make;
  // Sum of file sizes and link lengths; folders add nothing for themselves.
  std::uint64_t expected;
  const char* unlistable = nullptr;  // a folder name the listing seam refuses
};

// GoogleTest finds this by argument-dependent lookup and prints the case name in place of the
// object's raw bytes.
void PrintTo(const WalkCase& c, std::ostream* out) { *out << c.name; }

class Walk : public testing::TestWithParam<WalkCase> {};

TEST_P(Walk, SumsEntriesWithoutFollowingLinks) {
  TempHome home;
  // The last case refuses this very name, so renaming the folder here means changing that row too.
  const fs::path cache = home.root() / "walked";
  GetParam().make(home.root(), cache);
  const std::string refused = GetParam().unlistable ? GetParam().unlistable : "";
  // Stands in for the real opener and fails as a system call would, with -1 and errno set. Unlike
  // a folder with its mode bits cleared, this also refuses when the tests run as root.
  const OpenFolder seam = [&](int parent_fd, const char* name) {
    // Only the last path component is compared, so the rule fits a bare entry name as well as the
    // full path of the walked folder.
    if (fs::path(name).filename() == refused) {
      errno = EACCES;
      return -1;
    }
    return open_folder_nofollow(parent_fd, name);
  };
  EXPECT_EQ(folder_size(cache, seam), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Table, Walk,
    testing::Values(
        WalkCase{"nested_folders",
                 [](const fs::path&, const fs::path& cache) {
                   // 10 + 20 + 30 + 7 = 67; the empty folders made at the end must not change
                   // that.
                   write_filler_file(cache / "a" / "one", 10);
                   write_filler_file(cache / "a" / "b" / "two", 20);
                   write_filler_file(cache / "a" / "b" / "c" / "three", 30);
                   write_filler_file(cache / "top", 7);
                   fs::create_directories(cache / "empty" / "deeper");
                 },
                 67},
        WalkCase{"link_to_a_big_file_adds_its_own_size",
                 [](const fs::path& root, const fs::path& cache) {
                   write_filler_file(cache / "small", 5);
                   // Lies outside the walked folder. Following the link would give 10,000,005
                   // instead of 5 + 10 = 15.
                   std::ofstream(root / "big.bin", std::ios::binary) << std::string(10'000'000, 'b');
                   // A relative target is resolved from the link's own folder, so this one really
                   // reaches the big file.
                   fs::create_symlink("../big.bin", cache / "link");
                 },
                 // A link's own size is the length of the path it holds.
                 5 + std::string("../big.bin").size()},
        WalkCase{"link_to_a_folder_is_not_entered",
                 [](const fs::path& root, const fs::path& cache) {
                   write_filler_file(root / "elsewhere" / "inside", 4'000);
                   fs::create_directories(cache);
                   // Counts as the 12 characters of its target; entering it would bring in the
                   // 4,000 bytes behind it.
                   fs::create_directory_symlink("../elsewhere", cache / "linked");
                 },
                 std::string("../elsewhere").size()},
        WalkCase{"no_folder", [](const fs::path&, const fs::path&) {}, 0},
        WalkCase{"the_folder_itself_a_link",
                 [](const fs::path& root, const fs::path& cache) {
                   write_filler_file(root / "elsewhere" / "inside", 4'000);
                   // The starting folder is opened without following links too, so the result is
                   // 0: neither the 4,000 bytes behind the link nor the link's own length.
                   fs::create_directory_symlink(root / "elsewhere", cache);
                 },
                 0},
        WalkCase{"unlistable_folder_counts_zero",
                 [](const fs::path&, const fs::path& cache) {
                   // 10 + 30 = 40: the refused folder loses its 20 bytes, and its siblings are
                   // still counted.
                   write_filler_file(cache / "readable" / "one", 10);
                   write_filler_file(cache / "locked" / "two", 20);
                   write_filler_file(cache / "three", 30);
                 },
                 40, "locked"},
        WalkCase{"unlistable_root_counts_zero",
                 [](const fs::path&, const fs::path& cache) { write_filler_file(cache / "one", 10); }, 0, "walked"}));

// ---- clear_app_cache ----

struct ClearCase {
  const char* name;
  std::function<void(const TempHome&)> make;
  std::string env;  // extra variables for the host, "{root}" standing for the temporary root
  // Called after the host has run, and gives the complete reply line.
  std::function<std::string(const TempHome&)> answer;
  // Looks at the disk after the reply has been compared, since an answer alone does not show what
  // was removed or kept.
  std::function<void(const TempHome&)> check;
};

void PrintTo(const ClearCase& c, std::ostream* out) { *out << c.name; }

class ClearCache : public testing::TestWithParam<ClearCase> {};

TEST_P(ClearCache, AnswersAndLeaves) {
  TempHome home;
  GetParam().make(home);
  std::string env = GetParam().env;
  // Replaces the first "{root}" only; 6 is the length of that marker. The root is known only once
  // TempHome exists, so the table cannot hold it.
  if (const auto at = env.find("{root}"); at != std::string::npos) env.replace(at, 6, home.root().string());
  const auto run = run_invoke_host(home, {host_request("clear_app_cache")}, env);
  // Holds for the error rows too: a command that fails reports it in its reply, and the host still
  // exits with 0.
  ASSERT_EQ(run.exit_code, 0) << run.stderr_text;
  ASSERT_EQ(run.lines.size(), 1u);
  EXPECT_EQ(run.lines[0].dump(), GetParam().answer(home));
  GetParam().check(home);
}

// symlink_status does not follow links, so a link to an empty folder is not accepted. The type
// test comes first because is_empty throws on a missing path.
bool is_empty_folder(const fs::path& folder) {
  return fs::is_directory(fs::symlink_status(folder)) && fs::is_empty(folder);
}

// Success answers with the number of bytes cleared and leaves an empty folder behind, even where
// there was none before.
INSTANTIATE_TEST_SUITE_P(
    Table, ClearCache,
    testing::Values(
        ClearCase{"no_folder", [](const TempHome&) {}, "",
                  [](const TempHome&) { return std::string(R"({"ok":0})"); },
                  [](const TempHome& home) { EXPECT_TRUE(is_empty_folder(cache_folder(home))); }},
        ClearCase{"full_folder",
                  [](const TempHome& home) {
                    // 300 + 1,000 + 5 = 1,305, from nested folders and from a file directly in the
                    // cache folder.
                    write_filler_file(cache_folder(home) / "thumbnails" / "61" / "6161.bin", 300);
                    write_filler_file(cache_folder(home) / "webview" / "cache" / "blob", 1'000);
                    write_filler_file(cache_folder(home) / "vorlane-pending-update.version", 5);
                  },
                  "", [](const TempHome&) { return std::string(R"({"ok":1305})"); },
                  [](const TempHome& home) { EXPECT_TRUE(is_empty_folder(cache_folder(home))); }},
        ClearCase{"plain_file_in_its_place",
                  [](const TempHome& home) { write_filler_file(cache_folder(home), 12); }, "",
                  [](const TempHome&) { return kNotADirectory; },
                  [](const TempHome& home) {
                    // The error must leave the file as it was, down to its 12 filler bytes.
                    EXPECT_TRUE(fs::is_regular_file(cache_folder(home)));
                    EXPECT_EQ(read_text(cache_folder(home)), std::string(12, 'x'));
                  }},
        ClearCase{"link_in_its_place_to_a_full_folder",
                  [](const TempHome& home) {
                    write_filler_file(home.root() / "precious" / "keep.txt", 50);
                    // create_directory_symlink does not create missing parents, so the folder that
                    // will hold the link has to exist first.
                    fs::create_directories(home.root() / "cache");
                    fs::create_directory_symlink(home.root() / "precious", cache_folder(home));
                  },
                  "", [](const TempHome&) { return std::string(R"({"ok":0})"); },
                  [](const TempHome& home) {
                    EXPECT_TRUE(is_empty_folder(cache_folder(home)));  // a real folder now
                    EXPECT_EQ(read_text(home.root() / "precious" / "keep.txt"), std::string(50, 'x'));
                  }},
        // HOME relative and XDG_CACHE_HOME empty: the cache path resolves
        // relative to wherever the host runs; the data and state folders stay
        // absolute, so it starts.
        ClearCase{"relative_cache_path",
                  [](const TempHome& home) { write_filler_file(home.root() / "rel" / ".cache" / "com.dralix.vorlane" / "t", 9); },
                  "cd '{root}' && HOME=rel XDG_CACHE_HOME=",
                  [](const TempHome&) { return std::string(R"({"error":"unknown path"})"); },
                  [](const TempHome& home) {
                    // With HOME=rel and the working directory at the root, the relative cache path
                    // leads exactly here, so the surviving 9 bytes show that nothing was cleared
                    // before the error.
                    EXPECT_EQ(fs::file_size(home.root() / "rel" / ".cache" / "com.dralix.vorlane" / "t"), 9u);
                  }}));

// ---- the guard ----

TEST(CacheGuard, OnlyTheApplicationsOwnFolderPasses) {
  const fs::path home = "/home/u";
  const fs::path root = "/home/u/.cache";
  // The message repeats the path as it was passed in, trailing slash or ".." included.
  const auto refused = [](const std::string& path) {
    return "Refusing to clear " + path + ": not the application's cache folder";
  };
  struct Case {
    fs::path folder;
    bool passes;
  };
  // The ".." row names the cache root once resolved, and the ".old" row shows that the last
  // component must match in full, not just as a prefix. A trailing slash changes neither verdict:
  // the home folder stays refused and the application's folder still passes.
  const Case cases[] = {
      {"/", false},
      {"/home/u", false},
      {"/home/u/", false},
      {"/home/u/.cache", false},
      {"/home/u/.cache/", false},
      {"/home/u/.cache/com.dralix.vorlane/..", false},
      {".cache/com.dralix.vorlane", false},
      {"/home/u/.cache/other.app", false},
      {"/home/u/.cache/com.dralix.vorlane.old", false},
      {"/home/u/.cache/com.dralix.vorlane", true},
      {"/home/u/.cache/com.dralix.vorlane/", true},
  };
  for (const auto& [folder, passes] : cases) {
    const Status checked = check_own_cache_folder(folder, home, root);
    if (passes) {
      EXPECT_TRUE(checked) << folder << ": " << checked.error();
    } else {
      // ASSERT, because the next line reads an error that exists only when the check has failed.
      ASSERT_FALSE(checked) << folder;
      EXPECT_EQ(checked.error(), refused(folder.string()));
    }
  }
  // A home folder or cache root that is itself named like the application.
  EXPECT_FALSE(check_own_cache_folder("/srv/com.dralix.vorlane", "/srv/com.dralix.vorlane", "/x"));
  // The right last component is not enough when the folder is the cache root itself and not
  // something inside it.
  EXPECT_FALSE(check_own_cache_folder("/srv/com.dralix.vorlane", "/home/u", "/srv/com.dralix.vorlane"));
}

// ---- clear_all_history ----

constexpr std::string_view kHistory = R"(
  INSERT INTO recent_workspaces (id, created_at, updated_at, is_draft, is_pinned, is_current)
    VALUES ('saved', 1, 1, 0, 0, 0), ('draft', 1, 1, 1, 0, 0), ('pinned', 1, 1, 0, 1, 0), ('current', 1, 1, 0, 0, 1);
  INSERT INTO recent_workspace_sources (workspace_id, sort_order, source_path, name, modified_at)
    VALUES ('saved', 0, '/h/a.pdf', 'a.pdf', 't'), ('draft', 0, '/h/b.pdf', 'b.pdf', 't'),
           ('pinned', 0, '/h/c.pdf', 'c.pdf', 't'), ('current', 0, '/h/d.pdf', 'd.pdf', 't');
  INSERT INTO recent_workspace_pages (workspace_id, sort_order, source_path, page_index)
    VALUES ('saved', 0, '/h/a.pdf', 0), ('draft', 0, '/h/b.pdf', 0), ('pinned', 0, '/h/c.pdf', 0),
           ('current', 0, '/h/d.pdf', 0), ('current', 1, '/h/d.pdf', 1);
  INSERT INTO recent_jobs (id, created_at, output_kind, output_name, output_path)
    VALUES ('j1', 1, 'pdf', 'a.pdf', '/o/a.pdf'), ('j2', 2, 'zip', 'b.zip', '/o/b.zip');
  INSERT INTO recent_sources (file_path, file_name, file_kind, size_bytes, opened_at)
    VALUES ('/h/a.pdf', 'a.pdf', 'pdf', 10, 1);)";

TEST(ClearAllHistory, RemovesEveryWorkspaceAndJobButKeepsRecentFiles) {
  TempHome home;
  const Store store(home);
  store.run(kHistory);
  EXPECT_EQ(get_storage_info(*store.state)["workspaceCount"], 3);  // drafts are not counted

  const Status cleared = clear_all_history(*store.state);
  ASSERT_TRUE(cleared) << cleared.error();
  EXPECT_EQ(store.count("recent_workspaces"), 0);
  // Sources and pages are counted separately, since rows orphaned by a deleted workspace would not
  // show in the workspace count.
  EXPECT_EQ(store.count("recent_workspace_sources"), 0);
  EXPECT_EQ(store.count("recent_workspace_pages"), 0);
  EXPECT_EQ(store.count("recent_jobs"), 0);
  // The recent file has the same path as the saved workspace's source, yet it stays.
  EXPECT_EQ(store.count("recent_sources"), 1);
}

TEST(ClearAllHistory, TheFirstFailureStopsIt) {
  TempHome home;
  const Store store(home);
  store.run(kHistory);
  // Makes any delete of a workspace row fail with a known message, while deletes on the other
  // tables would still work.
  store.run("CREATE TRIGGER refuse BEFORE DELETE ON recent_workspaces BEGIN SELECT RAISE(ABORT, 'kept by test'); END;");

  const Status cleared = clear_all_history(*store.state);
  ASSERT_FALSE(cleared);
  EXPECT_EQ(cleared.error(), "error returned from database: kept by test");
  // All four rows, the draft included: this is a plain row count, unlike workspaceCount, which
  // gives 3 for the same data.
  EXPECT_EQ(store.count("recent_workspaces"), 4);
  // The jobs have no trigger guarding them, so a run that carried on past the failed workspace
  // delete would leave 0 here.
  EXPECT_EQ(store.count("recent_jobs"), 2);
}

}  // namespace
}  // namespace vorlane::commands
