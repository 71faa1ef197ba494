/*
 * Clears what a native export leaves when its process ends early: temporaries beside the output,
 * and history rows whose size is still 0. The sweep reads those rows, skips jobs found in
 * `state.export_jobs`, removes the temporaries of the others and deletes a row only when none of
 * its files is still held. The background form first clears the temporary journals, then runs the
 * same sweep. A latch guarded by a mutex lets a reader wait for the end; it is set before the work
 * is queued, so a wait that follows the start cannot miss it.
 */
#include "commands/export_leftovers.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "base/log.h"
#include "base/os_error.h"
#include "base/runtime.h"
#include "base/text.h"
#include "lib/database.h"
#include "platform/folders.h"
#include "services/export_service/output_file.h"
#include "services/export_service/temporary_journal.h"

namespace vorlane::commands {
namespace {

namespace fs = std::filesystem;

constexpr log::Channel kLog{"vorlane_desktop_lib::commands::exports"};

constexpr std::string_view kUnfinishedJobs =
    "SELECT id, output_kind, output_path FROM recent_jobs\n"
    "WHERE output_bytes = 0 AND output_kind IN ('single-pdf', 'separate-pdfs')";
// A job that finished meanwhile has its size: its row stays.
constexpr std::string_view kDropUnfinished = "DELETE FROM recent_jobs WHERE id = ?1 AND output_bytes = 0";

// A sweep that takes longer than this (a folder on a hung mount) no longer
// holds the listing back.
constexpr auto kListingWait = std::chrono::seconds(5);

struct UnfinishedJob {
  std::string id;
  std::string kind;
  fs::path target;
};

// page_0001.pdf … as the page-by-page road names its files.
bool is_page_file_name(std::string_view name) {
  if (!name.starts_with("page_") || !name.ends_with(".pdf")) return false;
  // 5 is the length of "page_" and 9 that of "page_" and ".pdf" together: "page_0001.pdf" has 13
  // characters and leaves "0001". "page_.pdf" leaves an empty text, which the length test refuses.
  const std::string_view digits = name.substr(5, name.size() - 9);
  // Four digits are the least, not the rule: page 10000 is written with five.
  return digits.size() >= 4 && digits.find_first_not_of("0123456789") == std::string_view::npos;
}

bool is_leftover_of(const UnfinishedJob& job, std::string_view name) {
  if (export_service::is_temporary_name_of(name, job.target, "part")) return true;
  if (job.kind != "separate-pdfs") return false;
  // The last ".part-" is the cut, so "page_0003.pdf.part-…" gives "page_0003.pdf", which is then
  // tried as a target in the job's folder.
  const auto part = name.rfind(".part-");
  if (part == std::string_view::npos || !is_page_file_name(name.substr(0, part))) return false;
  return export_service::is_temporary_name_of(name, job.target.parent_path() / std::string(name.substr(0, part)), "part");
}

// Removes the job's abandoned temporaries; false when one is still held, so
// the job may be running in another process and keeps its row.
bool remove_leftovers(const UnfinishedJob& job) {
  const fs::path folder = job.target.parent_path();
  if (folder.empty()) return true;
  const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return true;  // no folder, no temporaries
  // From here the listing owns the descriptor and closedir closes both; only when fdopendir fails
  // must it be closed by hand.
  DIR* listing = ::fdopendir(dir);
  if (!listing) {
    ::close(dir);
    return true;
  }
  // Names are copied first and removed afterwards, because readdir makes no promise about entries
  // unlinked during the walk.
  std::vector<std::string> names;
  while (const dirent* entry = ::readdir(listing))
    if (is_leftover_of(job, entry->d_name)) names.emplace_back(entry->d_name);
  bool all_gone = true;
  for (const auto& name : names) {
    if (export_service::remove_unless_held(::dirfd(listing), name.c_str()) != export_service::Leftover::held) continue;
    all_gone = false;
    kLog.info("kept an export temporary that is still held: " + text::to_valid_utf8((folder / name).native()));
  }
  ::closedir(listing);
  return all_gone;
}

// A row with a column that does not decode is passed over, so it is neither swept nor dropped.
Result<std::vector<UnfinishedJob>> unfinished_jobs(db::Pool& pool) {
  auto connection = VORLANE_TRY(pool.acquire());
  auto statement = VORLANE_TRY(connection->prepare(kUnfinishedJobs));
  std::vector<UnfinishedJob> jobs;
  while (VORLANE_TRY(statement.step())) {
    auto id = statement.decode_text("id");
    auto kind = statement.decode_text("output_kind");
    auto path = statement.decode_text("output_path");
    if (id && kind && path) jobs.push_back({std::move(*id), std::move(*kind), fs::path(*path)});
  }
  return jobs;
}

struct SweepLatch {
  std::mutex mutex;
  std::condition_variable ended;
  bool running = false;
};

SweepLatch& latch() {
  static SweepLatch instance;
  return instance;
}

}  // namespace

std::size_t sweep_unfinished_exports(AppState& state) {
  auto jobs = unfinished_jobs(*state.db_pool);
  if (!jobs) {
    kLog.warn("could not read unfinished export jobs: " + jobs.error());
    return 0;
  }
  std::size_t dropped = 0;
  for (const auto& job : *jobs) {
    // A job of this run is still writing: its row and temporary are its own.
    const auto live = state.export_jobs.with([&](const auto& running) { return running.contains(job.id); });
    // A job table that cannot be read counts as live, since a running job's files might be taken
    // otherwise.
    if (!live || *live) continue;
    // Files go before the row: its path is what they are found by, so a kept row lets a later
    // sweep try again.
    if (!remove_leftovers(job)) continue;
    auto connection = state.db_pool->acquire();
    auto removed = connection ? (*connection)->execute(kDropUnfinished, job.id) : Result<std::int64_t>(fail(connection.error()));
    if (!removed) {
      kLog.warn("could not drop the row of unfinished export job " + job.id + ": " + removed.error());
      continue;
    }
    // The delete matches no row when the job got its size in the meantime, so such a job is not
    // counted.
    dropped += static_cast<std::size_t>(*removed);
  }
  if (dropped > 0) kLog.info("Removed " + std::to_string(dropped) + " unfinished export job(s) from the history");
  return dropped;
}

void start_unfinished_exports_sweep(std::shared_ptr<AppState> state) {
  {
    std::lock_guard lock(latch().mutex);
    latch().running = true;
  }
  runtime::spawn_blocking([state = std::move(state)] {
    try {
      const std::size_t removed =
          export_service::sweep_temporary_journals(platform::app_data_folder() / export_service::kTemporaryJournalFolder);
      if (removed > 0) kLog.info("Removed " + std::to_string(removed) + " export temporary file(s) a run that ended left");
      (void)sweep_unfinished_exports(*state);
    } catch (const std::exception& e) {
      // Logging instead of rethrowing lets the task reach the latch below; with `running` left
      // true, each wait would last its full five seconds.
      kLog.error(std::string("the sweep of unfinished exports failed: ") + e.what());
    }
    {
      std::lock_guard lock(latch().mutex);
      latch().running = false;
    }
    latch().ended.notify_all();
  });
}

void wait_for_unfinished_exports_sweep() {
  std::unique_lock lock(latch().mutex);
  // A timeout is not told apart from a finished sweep: the caller goes on either way.
  latch().ended.wait_for(lock, kListingWait, [] { return !latch().running; });
}

}  // namespace vorlane::commands
