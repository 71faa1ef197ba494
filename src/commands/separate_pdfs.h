#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "framework/app.h"
#include "framework/json.h"
#include "services/export_service/pdf_assembly.h"
#include "state/app_state.h"

// Separate PDFs the interface planned, assembled and written by the core: each
// output from one parse of each source, loose into a folder or into one zip.
namespace vorlane::commands {

// How often at most the progress event goes out while files are written.
inline constexpr std::int64_t kSeparatePdfsProgressEveryMs = 50;

struct SeparatePdfFile {
  std::string file_name;  // the file's wished name, or the entry's name in the zip
  std::vector<export_service::ExportPageSpec> pages;
};

struct SeparatePdfsRequest {
  std::string job_id;
  std::string destination_folder;
  std::vector<std::string> source_ids;
  std::vector<SeparatePdfFile> files;
  std::optional<std::string> zip_name;  // one archive of that name instead of loose files
  bool keep_document_info = true;
};

// The `files` argument: [{fileName, pages: [{sourceIndex, pageIndex, rotation}]}].
Result<std::vector<SeparatePdfFile>> parse_separate_pdf_files(const Json& value);

// Writes the files in order, each before the next is assembled, under free
// names (the zip's entries under the names as given), and answers
// {"paths": the written files or the zip, "output_bytes": their total size}.
// Sends `separate-pdfs-progress` ({job_id, written, total}) as files are done;
// the job's cancel flag (cancel_export) is read before each file. On any
// failure every file of this run is removed and the failure answered.
Result<Json> export_separate_pdfs(AppState& state, framework::AppHandle& app, const SeparatePdfsRequest& request);

}  // namespace vorlane::commands
