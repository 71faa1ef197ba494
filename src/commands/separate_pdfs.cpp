/*
 * Turns a planned list of files into separate PDFs, either loose in a folder or as entries of one
 * zip. The exported function checks the request, resolves the sources and registers a cancel flag
 * under the job id, then hands over to a run object that works through the files one at a time.
 * Both ways of writing follow the same cycle: read the flag, assemble one PDF into a temporary
 * file, store it, then release finished sources and report progress. A file gets its final name
 * only once it is complete. The run remembers which loose files it has named, so a later failure
 * can remove them.
 */
#include "commands/separate_pdfs.h"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <memory>
#include <system_error>

#include "base/log.h"
#include "base/os_error.h"
#include "commands/export_artifacts.h"
#include "commands/export_fields.h"
#include "commands/export_jobs.h"
#include "commands/export_plan.h"
#include "lib/arguments.h"
#include "services/export_service/document_info.h"
#include "services/export_service/output_paths.h"
#include "services/export_service/stored_zip.h"

namespace vorlane::commands {
namespace {

namespace fs = std::filesystem;
using export_fields::field;
using export_fields::invalid_type;
using export_fields::is_blank;
using export_fields::kJobIdRequired;
using export_fields::read_u64;
using export_fields::text_field;
using export_service::ExportPageSpec;

constexpr log::Channel kLog{"vorlane_desktop_lib::commands::exports"};
constexpr std::string_view kTooLarge = "Artifact exceeds maximum size of 500 MB";
constexpr std::string_view kCanceled = "Export canceled.";

Result<std::int32_t> read_rotation(const Json& value) {
  if (!value.is_number_integer()) return fail(invalid_type(value, "i32"));
  const std::int64_t rotation = value.get<std::int64_t>();
  // The unsigned test catches values above INT64_MAX, which wrap in the conversion:
  // 18446744073709551615 becomes -1 and would pass the signed range check.
  if (rotation < INT32_MIN || rotation > INT32_MAX || (value.is_number_unsigned() && value.get<std::uint64_t>() > INT32_MAX))
    return fail("invalid value: " + Arguments::describe(value) + ", expected i32");
  return static_cast<std::int32_t>(rotation);
}

Result<ExportPageSpec> parse_page(const Json& value) {
  if (!value.is_object()) return fail(invalid_type(value, "a page"));
  return ExportPageSpec{.source_index = VORLANE_TRY(read_u64(*VORLANE_TRY(field(value, "sourceIndex")))),
                        .page_index = VORLANE_TRY(read_u64(*VORLANE_TRY(field(value, "pageIndex")))),
                        .rotation = VORLANE_TRY(read_rotation(*VORLANE_TRY(field(value, "rotation"))))};
}

// Hands back the whole stat result as well, so the caller gets the size and the file's identity
// from one call.
std::uint64_t size_of(const fs::path& path, struct stat& status) {
  return ::stat(path.c_str(), &status) == 0 ? static_cast<std::uint64_t>(status.st_size) : 0;
}

// State of a single export. It keeps references to the state, the app handle and the request, so
// these must outlive it, and its lists and flags are never reset for a second run.
class SeparatePdfsRun {
 public:
  // Later files overwrite earlier entries of last_use_. If file 0 uses source 2 and file 1 uses
  // sources 2 and 3, the map ends as {2: 1, 3: 1}, and nothing is released after file 0.
  SeparatePdfsRun(AppState& state, framework::AppHandle& app, const SeparatePdfsRequest& request, CancelFlag flag,
                  std::vector<std::string> sources)
      : state_(state), app_(app), request_(request), flag_(std::move(flag)), split_(std::move(sources)),
        exported_at_(std::time(nullptr)) {
    // Each source is let go after the last file that names it.
    for (std::size_t k = 0; k < request.files.size(); ++k)
      for (const auto& page : request.files[k].pages) last_use_[page.source_index] = k;
  }

  Result<Json> run() {
    auto written = request_.zip_name ? write_zip() : write_loose();
    if (!written) {
      // Matters for loose files only. The zip path puts nothing in written_, as claiming the
      // archive is its last step that can fail.
      remove_written();
      return fail(written.error());
    }
    return Json{{"paths", paths_}, {"output_bytes", *written}};
  }

 private:
  // The only place the flag is read, so a cancel that arrives while a file is being assembled
  // takes effect before the next one. After the last file has begun, the export runs to its end.
  Status before_file() const {
    if (flag_->load()) return fail(std::string(kCanceled));
    return {};
  }

  void after_file(std::size_t k) {
    for (const auto& page : request_.files[k].pages) {
      const auto last = last_use_.find(page.source_index);
      if (last != last_use_.end() && last->second == k) {
        split_.release(static_cast<std::size_t>(page.source_index));
        // Erasing the entry makes the release happen once, even when several pages of this file
        // come from the same source.
        last_use_.erase(last);
      }
    }
    const auto now = std::chrono::steady_clock::now();
    const bool last = k + 1 == request_.files.size();
    // The last file skips the throttle, so the count reaches the total. If files finish at 0, 20
    // and 60 ms and an event went out at 0, the one at 20 is dropped and the one at 60 is sent.
    if (!last && now - last_emit_ < std::chrono::milliseconds(kSeparatePdfsProgressEveryMs)) return;
    last_emit_ = now;
    // Progress is only informative, so an exception from sending it is logged and must not end the
    // export.
    try {
      app_.emit("separate-pdfs-progress",
                Json{{"job_id", request_.job_id}, {"written", k + 1}, {"total", request_.files.size()}});
    } catch (const std::exception& e) {
      kLog.debug(std::string("separate-pdfs-progress not sent: ") + e.what());
    }
  }

  // Passes the same exported_at_ for each file, so the document information of one run is built
  // from a single moment however long the run takes.
  Result<export_service::PdfWriter> build(std::size_t k, const fs::path& beside) {
    return split_.build(request_.files[k].pages, beside, [&](QPDFObjectHandle info) {
      return export_service::interface_document_info(info, request_.keep_document_info, exported_at_);
    });
  }

  Result<fs::path> target_of(std::string_view name) {
    fs::path target = VORLANE_TRY(
        export_service::resolve_output_path(state_.output_directories, request_.destination_folder, name));
    if (!target.has_parent_path()) return fail("Invalid output path.");
    // The folder is made when the first target is resolved, ahead of the assembly that puts its
    // temporary file beside that target.
    if (!folder_made_) {
      std::error_code error;
      fs::create_directories(target.parent_path(), error);
      if (error) return fail(error.message());
      folder_made_ = true;
    }
    return target;
  }

  // Checks the size before claiming a name, so an oversized document never appears under its final
  // name. The limit holds for each file by itself; the sum in total is only reported.
  Result<std::uint64_t> write_loose() {
    std::uint64_t total = 0;
    for (std::size_t k = 0; k < request_.files.size(); ++k) {
      VORLANE_TRY(before_file());
      const fs::path target = VORLANE_TRY(target_of(request_.files[k].file_name));
      auto writer = VORLANE_TRY(build(k, target));
      struct stat identity{};
      // The identity is taken from the temporary file before the claim and later remembered
      // together with the claimed path.
      const std::uint64_t size = size_of(writer.temporary_path(), identity);
      if (size > kMaxArtifactBytes) return fail(std::string(kTooLarge));
      const fs::path claimed = VORLANE_TRY(writer.claim(0));
      // Noted straight after the claim, so a failure or cancel in a later file also removes this
      // one.
      written_.push_back(claimed);
      remember_written_artifact(state_, claimed, identity);
      paths_.push_back(claimed.string());
      total += size;
      after_file(k);
    }
    return total;
  }

  // Here the size limit is given to the archive writer, so it concerns the zip as a whole and not
  // each entry. Entries keep the requested names; only the archive itself is claimed under a free
  // name.
  Result<std::uint64_t> write_zip() {
    const fs::path target = VORLANE_TRY(target_of(*request_.zip_name));
    auto zip = VORLANE_TRY(export_service::StoredZipWriter::create(target, exported_at_, kMaxArtifactBytes));
    for (std::size_t k = 0; k < request_.files.size(); ++k) {
      VORLANE_TRY(before_file());
      // The page's file lives beside the archive only until its bytes are in.
      auto writer = VORLANE_TRY(build(k, target));
      VORLANE_TRY(zip.add_file(request_.files[k].file_name, writer.temporary_path(), kTooLarge));
      after_file(k);
    }
    VORLANE_TRY(zip.finish());
    const std::uint64_t size = zip.size();
    const fs::path claimed = VORLANE_TRY(zip.claim());
    struct stat identity{};
    // The archive is already in place, so a failed stat only means it isn't remembered; the export
    // still succeeds.
    if (::stat(claimed.c_str(), &identity) == 0) remember_written_artifact(state_, claimed, identity);
    paths_.push_back(claimed.string());
    return size;
  }

  // Unlink results are ignored, so the caller answers the error that ended the run and not one
  // from the cleanup.
  void remove_written() {
    for (const auto& path : written_) ::unlink(path.c_str());
    paths_.clear();
  }

  AppState& state_;
  framework::AppHandle& app_;
  const SeparatePdfsRequest& request_;
  const CancelFlag flag_;
  export_service::PageByPageExport split_;
  const std::time_t exported_at_;
  // Maps a source index to the index of the last file that uses it. Entries leave the map as their
  // sources are released.
  std::unordered_map<std::uint64_t, std::size_t> last_use_;
  std::chrono::steady_clock::time_point last_emit_{};
  bool folder_made_ = false;
  std::vector<fs::path> written_;
  std::vector<std::string> paths_;
};

}  // namespace

// Stops at the first malformed entry and answers no partial list. An empty pages array is accepted
// here.
Result<std::vector<SeparatePdfFile>> parse_separate_pdf_files(const Json& value) {
  if (!value.is_array()) return fail(invalid_type(value, "a sequence"));
  std::vector<SeparatePdfFile> files;
  files.reserve(value.size());
  for (const auto& item : value) {
    if (!item.is_object()) return fail(invalid_type(item, "a file"));
    SeparatePdfFile file{.file_name = VORLANE_TRY(text_field(item, "fileName")), .pages = {}};
    const Json& pages = *VORLANE_TRY(field(item, "pages"));
    if (!pages.is_array()) return fail(invalid_type(pages, "a sequence"));
    for (const auto& page : pages) file.pages.push_back(VORLANE_TRY(parse_page(page)));
    files.push_back(std::move(file));
  }
  return files;
}

Result<Json> export_separate_pdfs(AppState& state, framework::AppHandle& app, const SeparatePdfsRequest& request) {
  if (is_blank(request.job_id)) return fail(std::string(kJobIdRequired));
  if (request.files.empty()) return fail("No pages selected");
  auto sources = VORLANE_TRY(resolve_registered_sources(state, request.source_ids));
  auto flag = std::make_shared<std::atomic<bool>>(false);
  // Registered only after the sources resolve, so the early failures above leave no job entry
  // behind. The run shares ownership of the flag and can go on reading it whatever happens to the
  // map entry. The entry is erased below whether the run succeeds or fails.
  VORLANE_TRY(state.export_jobs.with([&](auto& jobs) { jobs[request.job_id] = flag; }));
  auto answer = SeparatePdfsRun(state, app, request, flag, std::move(sources)).run();
  (void)state.export_jobs.with([&](auto& jobs) { jobs.erase(request.job_id); });
  if (!answer) kLog.error("export_separate_pdfs failed (job " + request.job_id + "): " + answer.error());
  return answer;
}

}  // namespace vorlane::commands
