/*
 * Exports PDF sources to files along two roads. run_export makes a job id, a cancel flag in
 * state.export_jobs and a history row, and sends status events while ExportJob works.
 * assemble_export_pdf keeps no row, sends no events and answers the path and size. Both resolve
 * the sources, then the output path, then the list of pages. cancel_export just sets the flag, so
 * a job stops where it next looks: once before a single PDF is built, or before each page of a
 * page-by-page export.
 */
#include "commands/export_jobs.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <system_error>
#include <type_traits>
#include <utility>

#include "base/log.h"
#include "base/no_link_open.h"
#include "base/os_error.h"
#include "base/random.h"
#include "base/text.h"
#include "commands/export_artifacts.h"
#include "commands/export_fields.h"
#include "commands/output_naming.h"
#include "commands/user_path.h"
#include "lib/database.h"
#include "services/export_service/output_paths.h"

namespace vorlane::commands {
namespace {

namespace fs = std::filesystem;
using export_fields::is_blank;
using export_fields::unix_seconds_now;

constexpr log::Channel kLog{"vorlane_desktop_lib::commands::exports"};

// output_bytes starts at 0, which get_export_status reads as still running until kFinishJob puts
// the size in.
constexpr std::string_view kStartJob =
    "INSERT INTO recent_jobs (id, created_at, source_file_names_json, source_file_count, page_count, input_bytes,\n"
    "output_kind, output_bytes, output_name, output_path)\n"
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, 0, ?8, ?9)";
constexpr std::string_view kFinishJob =
    "UPDATE recent_jobs SET output_bytes = ?1, output_path = ?2, output_name = ?3 WHERE id = ?4";
constexpr std::string_view kForgetJob = "DELETE FROM recent_jobs WHERE id = ?1";

constexpr std::string_view kCanceled = "Export canceled.";

using export_service::ExportPageSpec;

// Built on first use and shared by the reader and the setter; both take pause_hook_mutex around
// it.
std::function<void(std::string_view)>& pause_hook() {
  static std::function<void(std::string_view)> hook;
  return hook;
}
std::mutex pause_hook_mutex;

void pause_for_tests(std::string_view job_id) {
  std::function<void(std::string_view)> hook;
  {
    std::lock_guard lock(pause_hook_mutex);
    // Copied under the lock and called after it is released, so a hook that blocks does not hold
    // up set_export_pause_hook, and one that calls it does not deadlock.
    hook = pause_hook();
  }
  if (hook) hook(job_id);
}

// Paths become text with bad bytes replaced, as the history stores them.
std::string path_text(const fs::path& path) { return text::to_valid_utf8(path.native()); }

// A source's name in messages: its last component when that is UTF-8.
std::string display_name(const std::string& path) {
  const std::string last = fs::path(path).filename().native();
  // "/in/a.pdf" is shown as "a.pdf". If repairing the name changes it, it was not UTF-8, and the
  // whole path is used instead.
  return text::to_valid_utf8(last) == last ? last : path;
}

// The job already runs on the blocking pool (its row's mode), so work that
// blocks runs right here without holding a command worker; what it throws
// becomes the job's message.
template <typename Fn>
auto blocking_task(Fn&& fn) -> std::invoke_result_t<Fn> {
  // The result type is that of `fn`, so `fn` has to return a Status or a Result that the failure
  // below converts to.
  try {
    return std::forward<Fn>(fn)();
  } catch (const std::exception& e) {
    return fail(std::string("export task failed: ") + e.what());
  }
}

std::string too_many_sources() {
  return "Too many sources requested (max " + std::to_string(kMaxExportSources) + ")";
}

Result<std::vector<std::string>> resolve_sources(AppState& state, const ExportPlan& plan) {
  // Ids win: when the plan carries them, source_paths is not looked at. Their number is checked in
  // resolve_registered_sources, that of the paths on the next line.
  if (plan.source_ids) return resolve_registered_sources(state, *plan.source_ids);
  if (plan.source_paths.size() > kMaxExportSources) return fail(too_many_sources());
  // The canonical forms the rule tested are what is read: every later open
  // refuses links, so a path through a link reads where the rule looked.
  std::vector<std::string> paths;
  // One refused path fails the whole export. Order and duplicates are kept, because
  // page_source_indices refers to sources by position.
  for (const auto& path : plan.source_paths) paths.push_back(VORLANE_TRY(validate_user_path(path)).native());
  return paths;
}

Result<std::size_t> count_source_pages(const std::string& path) {
  const std::string prefix = "Could not read \"" + display_name(path) + "\": ";
  // Opened just to learn whether the file can be read, so that a failure carries its name and the
  // system's reason; the count below opens it again by path.
  const int fd = open_registered_source(path);
  struct stat status{};
  if (fd < 0 || ::fstat(fd, &status) != 0) {
    // Saved before close, which may overwrite errno.
    const int error = errno;
    if (fd >= 0) ::close(fd);
    return fail(prefix + "IO error: " + os_error_text(error));
  }
  ::close(fd);
  // The assembly's own walk, so both agree on damaged trees; its failures
  // already name the file.
  return export_service::count_pdf_pages(path);
}

// One run of one job. It keeps references to the state, the app handle and the plan, so it must
// not outlive run_export's call, which uses it as a temporary. run fills sources_ and output_
// before the format methods read them, and those two methods end the row and send the final event.
class ExportJob {
 public:
  ExportJob(AppState& state, framework::AppHandle& app, std::string_view id, CancelFlag flag, std::int64_t created_at,
            const ExportPlan& plan)
      : state_(state), app_(app), id_(id), flag_(std::move(flag)), created_at_(created_at), plan_(plan) {}

  Status run() {
    // The checks up to start_row fail before there is a row, so they return directly and have
    // nothing to remove.
    sources_ = VORLANE_TRY(resolve_sources(state_, plan_));
    const std::string file_name = plan_.file_name.value_or("export.pdf");
    if (!plan_.output_directory) return fail("Output directory is required");
    output_ = VORLANE_TRY(export_service::resolve_output_path(state_.output_directories, *plan_.output_directory, file_name));
    if (!output_.has_parent_path()) return fail("Invalid output path");
    // The row comes before the first event, so an interface that asks for the status on hearing it
    // finds the job.
    VORLANE_TRY(start_row(file_name));
    emit("running", 0, "Starting export…");
    // An unknown format is refused only here, after the row was stored, so it too passes through
    // forget_row below.
    Status ended = plan_.format == "single-pdf"      ? single_pdf(file_name)
                   : plan_.format == "separate-pdfs" ? page_by_page(file_name)
                                                     : fail("Export format '" + plan_.format + "' not yet implemented");
    // A job that did not finish leaves no row, or the history would show it
    // as running for ever.
    if (!ended) forget_row();
    return ended;
  }

 private:
  bool canceled() const { return flag_->load(); }

  void emit(std::string_view status, double progress, std::string_view message) {
    emit_export_status(app_, id_, status, message, progress);
  }

  Status start_row(const std::string& file_name) {
    const std::string names = to_json_text(Json(plan_.source_file_names));
    // The connection is held for this one statement, not while the PDF is built.
    auto connection = VORLANE_TRY(state_.db_pool->acquire());
    VORLANE_TRY(connection->execute(kStartJob, id_, created_at_, names,
                                    static_cast<std::int64_t>(plan_.source_file_names.size()),
                                    static_cast<std::int64_t>(plan_.page_count),
                                    static_cast<std::int64_t>(plan_.input_bytes), plan_.format, file_name,
                                    path_text(output_)));
    return {};
  }

  Status finish_row(std::uint64_t bytes, const fs::path& path, const std::string& name) {
    auto connection = VORLANE_TRY(state_.db_pool->acquire());
    // A row gone meanwhile (history cleared) is no failure.
    VORLANE_TRY(connection->execute(kFinishJob, static_cast<std::int64_t>(bytes), path_text(path), name, id_));
    return {};
  }

  // A failure to remove the row is only logged, so the caller still gets the reason the job itself
  // failed.
  void forget_row() {
    auto connection = state_.db_pool->acquire();
    // Folds a failed acquire and a failed DELETE into one result, so a single line logs either.
    auto removed = connection ? (*connection)->execute(kForgetJob, id_) : Result<std::int64_t>(fail(connection.error()));
    if (!removed) kLog.warn("could not remove the row of export job " + id_ + ": " + removed.error());
  }

  Status single_pdf(const std::string& requested_name) {
    // Stands right before this road's one look at the cancel flag, so a cancel sent while the hook
    // holds the job is seen. Once the build starts, the flag is not read again.
    pause_for_tests(id_);
    if (canceled()) {
      emit("cancelled", 0, "Cancelled");
      return fail(std::string(kCanceled));
    }
    const auto free = VORLANE_TRY(first_free_output_path(output_));
    const auto pages = VORLANE_TRY(collect_export_pages(plan_, sources_));
    emit("running", 20, "Building PDF…");
    // The claim starts at the free candidate; a name taken since moves on
    // to the next free one, never replacing it.
    const fs::path written = VORLANE_TRY(blocking_task([&] {
      return export_service::build_export_pdf(sources_, pages, output_, export_service::system_file_system(),
                                              free.candidate);
    }));
    // The file is already in place, so a size that cannot be read becomes 0 instead of failing the
    // job.
    const std::uint64_t bytes = blocking_task([&]() -> Result<std::uint64_t> {
                                  struct stat status{};
                                  return ::stat(written.c_str(), &status) == 0 ? static_cast<std::uint64_t>(status.st_size) : 0;
                                }).value_or(0);
    const std::string last = written.filename().native();
    // The name claimed may differ from the one requested when that was taken, and the history
    // should show the real one. A name that is not UTF-8 falls back to the requested text.
    VORLANE_TRY(finish_row(bytes, written, text::to_valid_utf8(last) == last ? last : requested_name));
    emit("completed", 100, "Done");
    return {};
  }

  // `requested_name` goes into the row alone; it names no file here, since the pages get names of
  // their own.
  Status page_by_page(const std::string& requested_name) {
    const fs::path folder = output_.parent_path();
    VORLANE_TRY(blocking_task([&]() -> Status {
      std::error_code error;
      // A folder that already exists is no error.
      fs::create_directories(folder, error);
      if (error) return fail(os_error_text(error));
      return {};
    }));
    const auto pages = VORLANE_TRY(collect_export_pages(plan_, sources_));
    std::vector<fs::path> written;
    // The row names the folder and what was written in it, not a file that
    // never existed.
    const auto bytes = save_pages(folder, pages, written);
    // A row that cannot be updated counts as a failed export too, and the pages are removed again
    // below.
    const Status saved = bytes ? finish_row(*bytes, folder, requested_name) : Status(fail(bytes.error()));
    if (saved) {
      emit("completed", 100, "Done");
      return {};
    }
    // Its result is dropped on purpose: a page that cannot be removed must not hide why the export
    // failed.
    blocking_task([&]() -> Status {
      for (const auto& file : written) ::unlink(file.c_str());  // only what this run claimed
      return {};
    });
    // The flag decides the event, whatever the failure was: a job that broke for another reason
    // after a cancel is shown as cancelled.
    if (canceled())
      emit("cancelled", 0, "Cancelled");
    else
      emit("error", 0, "Export failed");
    return fail(saved.error());
  }

  // Writes page_0001.pdf … into `folder`, each at its first free name; answers
  // the bytes written.
  Result<std::uint64_t> save_pages(const fs::path& folder, const std::vector<ExportPageSpec>& pages,
                                   std::vector<fs::path>& written) {
    const std::size_t n = pages.size();
    std::uint64_t total = 0;
    export_service::PageByPageExport split(sources_);  // parses each source once, for all its pages
    for (std::size_t k = 1; k <= n; ++k) {
      // Looked at before each page, so a page already being written is completed first. The caller
      // removes it with the others.
      if (canceled()) return fail(std::string(kCanceled));
      // Counts finished pages: with four pages the events say 0, 25, 50 and 75. The 100 is sent by
      // page_by_page once the row is updated.
      emit("running", static_cast<double>(k - 1) / static_cast<double>(n) * 100.0,
           "Saving page " + std::to_string(k) + " of " + std::to_string(n) + "…");
      char name[32];
      // Pads to four digits but does not cut: 7 gives "page_0007.pdf" and 12345 gives
      // "page_12345.pdf". Even a 20-digit number needs 30 bytes with the terminator, so 32 are
      // enough.
      std::snprintf(name, sizeof name, "page_%04zu.pdf", k);
      const fs::path page = VORLANE_TRY(blocking_task(
          [&] { return split.write_page(pages[k - 1], folder / name); }));
      // Noted as soon as the page is claimed, so a failure on a later page removes this one too.
      written.push_back(page);
      struct stat status{};
      // A page whose size cannot be read adds nothing to the total but is still kept.
      if (::stat(page.c_str(), &status) == 0) total += static_cast<std::uint64_t>(status.st_size);
    }
    return total;
  }

  AppState& state_;
  framework::AppHandle& app_;
  const std::string id_;
  const CancelFlag flag_;
  const std::int64_t created_at_;
  const ExportPlan& plan_;
  std::vector<std::string> sources_;
  fs::path output_;
};


}  // namespace

Result<std::vector<std::string>> resolve_registered_sources(AppState& state, const std::vector<std::string>& source_ids) {
  if (source_ids.size() > kMaxExportSources) return fail(too_many_sources());
  // All ids are looked up under one lock, so the list reflects a single state of the registry. The
  // first unknown id fails the whole call.
  auto resolved = state.source_registry.with([&](const SourceRegistry& registry) -> Result<std::vector<std::string>> {
    std::vector<std::string> paths;
    for (const auto& id : source_ids) {
      const auto* record = registry.find(id);
      if (!record) return fail("Source '" + id + "' is not registered.");
      paths.push_back(record->file_path);
    }
    return paths;
  });
  // Both an unknown id and a broken registry lock end up as a failure here; is_broken tells them
  // apart, so the second gets its own message.
  if (!resolved && state.source_registry.is_broken()) return fail("Source registry unavailable");
  return resolved;
}

Result<Json> get_source_paths(AppState& state, std::span<const std::string> source_ids) {
  auto paths = state.source_registry.with([&](const SourceRegistry& registry) {
    Json found = Json::object();
    for (const auto& id : source_ids) {
      // Unknown ids are left out instead of failing the call, so the caller has to compare keys to
      // notice them. An id given twice yields one key.
      if (const auto* record = registry.find(id)) found[id] = record->file_path;
    }
    return found;
  });
  if (!paths) return fail("Source registry unavailable");
  return std::move(*paths);
}

Result<std::string> run_export(AppState& state, framework::AppHandle& app, const ExportPlan& plan) {
  const std::string job_id = random::uuid_v4();
  const std::int64_t created_at = unix_seconds_now();
  // Shared by the table and the job: cancel_export sets it under the table's lock while the job
  // reads it without, hence the atomic.
  auto flag = std::make_shared<std::atomic<bool>>(false);
  // Entered before the run starts, so a cancel finds the job from its first event on. The events
  // are how the id gets out in time, as the return value comes after the job has ended.
  VORLANE_TRY(state.export_jobs.with([&](auto& jobs) { jobs[job_id] = flag; }));
  const Status ended = ExportJob(state, app, job_id, flag, created_at, plan).run();
  (void)state.export_jobs.with([&](auto& jobs) { jobs.erase(job_id); });  // a broken lock leaves the entry
  if (!ended) {
    kLog.error("run_export failed (job " + job_id + "): " + ended.error());
    return fail(ended.error());
  }
  return job_id;
}

// `job_id` is only tested for being blank; no flag is registered under it, so cancel_export does
// not reach this road.
Result<Json> assemble_export_pdf(AppState& state, std::string_view job_id, const ExportPlan& plan) {
  if (is_blank(job_id)) return fail(std::string(export_fields::kJobIdRequired));
  if (plan.format != "single-pdf") return fail("Export format '" + plan.format + "' not yet implemented");
  const auto sources = VORLANE_TRY(resolve_sources(state, plan));
  if (!plan.output_directory) return fail("Output directory is required");
  const fs::path output = VORLANE_TRY(export_service::resolve_output_path(
      state.output_directories, *plan.output_directory, plan.file_name.value_or("export.pdf")));
  if (!output.has_parent_path()) return fail("Invalid output path");
  const auto free = VORLANE_TRY(first_free_output_path(output));
  const auto pages = VORLANE_TRY(collect_export_pages(plan, sources));
  const fs::path written = VORLANE_TRY(blocking_task([&] {
    return export_service::build_export_pdf(sources, pages, output, export_service::system_file_system(), free.candidate);
  }));
  // Without this record delete_export_artifacts would skip the file as one it does not know.
  VORLANE_TRY(remember_export_artifact(state, written));
  struct stat status{};
  const std::uint64_t bytes = ::stat(written.c_str(), &status) == 0 ? static_cast<std::uint64_t>(status.st_size) : 0;
  return Json{{"outputPath", written.string()}, {"outputBytes", bytes}};
}

Status cancel_export(AppState& state, std::string_view job_id) {
  if (is_blank(job_id)) return fail("job_id is required");
  return state.export_jobs.with([&](auto& jobs) {
    // An id that has finished or never ran is not an error. Success means the request was noted,
    // not that the job has stopped.
    if (const auto it = jobs.find(std::string(job_id)); it != jobs.end()) it->second->store(true);
  });
}

Result<std::vector<ExportPageSpec>> collect_export_pages(const ExportPlan& plan, const std::vector<std::string>& sources) {
  const std::size_t source_count = sources.size();
  std::vector<ExportPageSpec> pages;
  // An empty list counts the same as an absent one: every page of every source is exported.
  if (plan.page_indices && !plan.page_indices->empty()) {
    const auto& indices = *plan.page_indices;
    // A list that is absent or too short yields zero for the missing places. With page_indices {2,
    // 0} and page_source_indices {1}, the first page is index 2 of source 1 and the second is
    // index 0 of source 0, both unrotated if no rotations are given.
    const auto at = [](const auto& list, std::size_t i) {
      return list && i < list->size() ? (*list)[i] : typename std::decay_t<decltype(*list)>::value_type{};
    };
    pages.reserve(indices.size());
    for (std::size_t i = 0; i < indices.size(); ++i) {
      const std::uint64_t source = at(plan.page_source_indices, i);
      // Later steps use this value to index the sources, so one outside the list is refused here,
      // along with its place in the plan.
      if (source >= source_count)
        return fail("page_source_indices[" + std::to_string(i) + "]=" + std::to_string(source) +
                    " out of range (sources=" + std::to_string(source_count) + ")");
      pages.push_back({.source_index = source, .page_index = indices[i], .rotation = at(plan.page_rotations, i)});
    }
    return pages;
  }
  for (std::size_t k = 0; k < source_count; ++k) {
    if (sources[k].empty())
      return fail("Missing source path for source " + std::to_string(k + 1) + " of " + std::to_string(source_count) + ".");
    const std::size_t count = VORLANE_TRY(count_source_pages(sources[k]));
    // Sources follow one another in order, each from its first page: two sources of 2 and 1 pages
    // give (0, 0), (0, 1) and (1, 0).
    for (std::size_t j = 0; j < count; ++j) pages.push_back({.source_index = k, .page_index = j, .rotation = 0});
  }
  return pages;
}

void emit_export_status(framework::AppHandle& app, std::string_view job_id, std::string_view status,
                        std::string_view message, double progress) {
  // An event is a courtesy to the interface: if building or sending it throws, the export goes on
  // and the log gets a debug line.
  try {
    app.emit("export-status-changed",
             Json{{"job_id", job_id}, {"status", status}, {"progress", progress}, {"message", message}});
  } catch (const std::exception& e) {
    kLog.debug(std::string("export-status-changed not sent: ") + e.what());
  }
}

// An empty `hook` turns the pausing off. A job that has already copied the old hook still calls
// that one.
void set_export_pause_hook(std::function<void(std::string_view job_id)> hook) {
  std::lock_guard lock(pause_hook_mutex);
  pause_hook() = std::move(hook);
}

}  // namespace vorlane::commands
