// The workspace commands at the sizes a heavy user reaches: an autosave of a
// large session with 50 sources, the Home list over 1,000 and 10,000 saved
// workspaces, and four saves racing a promotion on the pool of 4 connections.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "commands/source_records.h"
#include "commands/workspaces.h"
#include "lib/database.h"
#include "lib/init_database.h"
#include "platform/folders.h"

namespace {

namespace fs = std::filesystem;
using vorlane::AppState;
using vorlane::commands::WorkspaceSaveArgs;

constexpr int kSources = 50;

// A data folder of its own with projects shown, and the app's schema.
class Fixture {
 public:
  // Leaves the state null and keeps the message when the database does not open, so callers check
  // state() before anything else. The process id in the folder name keeps parallel runs apart.
  explicit Fixture(const std::string& name)
      : folder_(fs::temp_directory_path() / ("vorlane-workspaces-bench-" + name + "-" + std::to_string(::getpid()))) {
    fs::remove_all(folder_);
    ::setenv("XDG_DATA_HOME", (folder_ / "data").c_str(), 1);
    // The variable above must be set before this asks for the folder, and the folder must exist
    // before the settings file and the database are created in it.
    fs::create_directories(vorlane::platform::app_data_folder());
    std::ofstream(vorlane::platform::app_data_folder() / "settings.json") << R"({"hide_projects": false})";
    auto pool = vorlane::init_database(vorlane::platform::app_data_folder() / "workbench.db");
    if (!pool) {
      error_ = pool.error();
      return;
    }
    state_ = std::make_unique<AppState>(*pool);
  }
  // Members are destroyed after this body has run, so the state is released by hand first;
  // otherwise it would outlive the folder that holds its database.
  ~Fixture() {
    state_.reset();
    fs::remove_all(folder_);
  }

  AppState* state() const { return state_.get(); }
  const std::string& error() const { return error_; }

  // Adds source-0 to source-49, each with a 512-byte bookmark, and returns the ids for save_args.
  // The records name paths, but no files are created there.
  std::vector<std::string> register_sources() {
    std::vector<std::string> ids;
    for (int i = 0; i < kSources; ++i) {
      vorlane::RegisteredSourceRecord record{.source_id = "source-" + std::to_string(i),
                                             .file_name = "file-" + std::to_string(i) + ".pdf",
                                             .file_path = "/data/files/file-" + std::to_string(i) + ".pdf",
                                             .file_kind = "pdf",
                                             .mime_type = "application/pdf",
                                             .modified_at = "2026-01-02T03:04:05+00:00",
                                             .size_bytes = 1'234'567,
                                             .image_format = std::nullopt};
      (void)vorlane::commands::insert_source_record(*state_, record);
      (void)state_->security_bookmarks.with(
          [&](auto& bookmarks) { bookmarks[record.source_id] = std::vector<std::uint8_t>(512, 7); });
      ids.push_back(record.source_id);
    }
    return ids;
  }

 private:
  fs::path folder_;
  std::unique_ptr<AppState> state_;
  std::string error_;
};

// The snapshot comes out 12 bytes longer than asked, for the JSON around the filler. The source
// count is read before the ids are moved away; after the move it could be wrong.
WorkspaceSaveArgs save_args(std::size_t snapshot_bytes, std::vector<std::string> ids) {
  WorkspaceSaveArgs args;
  args.title = "Quarterly report";
  args.snapshot_json = "{\"pages\":\"" + std::string(snapshot_bytes, 'x') + "\"}";
  args.source_file_names_json = "[\"file-0.pdf\"]";
  args.source_file_count = static_cast<std::int64_t>(ids.size());
  args.page_count = 400;
  args.workspace_source_ids = std::move(ids);
  return args;
}

void BM_SaveWorkspace(benchmark::State& state) {
  Fixture fixture("save");
  if (!fixture.state()) return state.SkipWithError(fixture.error().c_str());
  // The argument is in MiB: 1 becomes 1,048,576 bytes and 4 becomes 4,194,304. Building the
  // arguments and registering the sources stay outside the timed loop.
  const auto args = save_args(static_cast<std::size_t>(state.range(0)) << 20, fixture.register_sources());
  for (auto _ : state) {
    // The same id is used each time, so iterations after the first save a workspace that was saved
    // before, as a repeated autosave does.
    auto saved = vorlane::commands::save_workspace(*fixture.state(), "w", args);
    if (!saved) return state.SkipWithError(saved.error().c_str());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(args.snapshot_json.size()));
}
BENCHMARK(BM_SaveWorkspace)->Arg(1)->Arg(4)->ArgName("snapshot_mb")->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_ListWorkspaces(benchmark::State& state) {
  Fixture fixture("list");
  if (!fixture.state()) return state.SkipWithError(fixture.error().c_str());
  auto& pool = *fixture.state()->db_pool;
  {
    // The enclosing block ends this handle's life before the timed loop, so the listing does not
    // run beside a connection still held for seeding.
    auto connection = pool.acquire();
    if (!connection) return state.SkipWithError(connection.error().c_str());
    // One transaction for the whole seed, since a commit per row would make 10,000 inserts slow. A
    // failed insert leaves the lambda early and the benchmark is skipped.
    const auto seeded = (*connection)->transaction([&](vorlane::db::Connection& c) -> vorlane::Status {
      // Both timestamps are i, so the rows have distinct times to order by. Every tenth row is
      // pinned and every seventh a draft: of 1,000 rows 100 are pinned and 143 are drafts, 15 of
      // them both.
      for (std::int64_t i = 0; i < state.range(0); ++i)
        VORLANE_TRY(c.execute("INSERT INTO recent_workspaces (id, title, created_at, updated_at, is_pinned, is_draft, "
                              "source_file_names_json, snapshot_json) VALUES (?1, ?2, ?3, ?3, ?4, ?5, ?6, '{}')",
                              "w-" + std::to_string(i), "Workspace " + std::to_string(i), i, i % 10 == 0, i % 7 == 0,
                              R"(["a.pdf","b.pdf"])"));
      return {};
    });
    if (!seeded) return state.SkipWithError(seeded.error().c_str());
    // The plan must be the index scan, never a scan of the table plus a sort.
    std::string plan;
    // Column 3 of SQLite's plan output is the readable detail; the steps are joined into one text
    // for the check.
    auto explain = (*connection)->prepare("EXPLAIN QUERY PLAN " + std::string(vorlane::commands::kListWorkspaces));
    while (explain && *explain->step()) plan += explain->text(3) + "; ";
    // TEMP B-TREE is how SQLite names a separate sorting step. A wrong plan ends the benchmark
    // with an error, so a lost index shows as more than a slower time.
    if (plan.find("idx_workspaces_draft") == std::string::npos || plan.find("TEMP B-TREE") != std::string::npos)
      return state.SkipWithError(("list query plan: " + plan).c_str());
    state.SetLabel(plan);
  }
  std::size_t listed = 0;
  for (auto _ : state) {
    auto rows = vorlane::commands::list_workspaces(pool);
    if (!rows) return state.SkipWithError(rows.error().c_str());
    listed = rows->size();
  }
  // Shows how many rows the last listing returned, to be held against the number seeded.
  state.counters["listed"] = static_cast<double>(listed);
}
BENCHMARK(BM_ListWorkspaces)->Arg(1000)->Arg(10000)->ArgName("rows")->UseRealTime()->Unit(benchmark::kMillisecond);

// Four autosaves of different workspaces and a promotion at the same time,
// straight on the pool (no writer queue): every write must wait for the lock,
// never fail with "database is locked".
void BM_ParallelSavesAndPromote(benchmark::State& state) {
  Fixture fixture("parallel");
  if (!fixture.state()) return state.SkipWithError(fixture.error().c_str());
  // 262,144 bytes of filler. The threads share these arguments and just read them.
  const auto args = save_args(256 << 10, fixture.register_sources());
  std::atomic<int> failures = 0;
  std::atomic<int> locked = 0;
  // Called from five threads, hence the atomic counters. A lock failure counts in both: 3 failures
  // with 2 locked means one had another cause.
  const auto count = [&](const vorlane::Result<vorlane::Json>& answer) {
    if (answer) return;
    ++failures;
    if (answer.error().find("locked") != std::string::npos) ++locked;
  };
  for (auto _ : state) {
    // The vector's end joins the threads, so an iteration lasts until its 20 saves and 5
    // promotions are done, and none of them runs on into the next.
    std::vector<std::jthread> threads;
    // The index is captured by value, because the loop changes it while the threads run. Each
    // thread keeps to one workspace, w-0 to w-3.
    for (int i = 0; i < 4; ++i)
      threads.emplace_back([&, i] {
        for (int n = 0; n < 5; ++n) count(vorlane::commands::save_workspace(*fixture.state(), "w-" + std::to_string(i), args));
      });
    // Promotes the workspace that the first saving thread is writing, so these two compete for the
    // same row as well as for the lock.
    threads.emplace_back([&] {
      for (int n = 0; n < 5; ++n) count(vorlane::commands::promote_workspace(*fixture.state()->db_pool, "w-0"));
    });
  }
  // Totals over the whole run, not averages per iteration. A count above zero is reported but does
  // not fail the benchmark.
  state.counters["failures"] = failures.load();
  state.counters["database_locked"] = locked.load();
}
// Wall time is needed here: the work happens in other threads, and the main thread's CPU time
// would leave it out.
BENCHMARK(BM_ParallelSavesAndPromote)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
