#pragma once

#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "commands/export_plan.h"
#include "framework/app.h"
#include "framework/json.h"
#include "services/export_service/pdf_assembly.h"
#include "state/app_state.h"

// Native export jobs: a plan run to its end on the blocking pool.
namespace vorlane::commands {

// The path of each of `source_ids` in the source registry, in order; an id
// that is not registered fails, as do more than kMaxExportSources ids.
Result<std::vector<std::string>> resolve_registered_sources(AppState& state, const std::vector<std::string>& source_ids);

// The canonical path of each registered source among `source_ids`.
Result<Json> get_source_paths(AppState& state, std::span<const std::string> source_ids);

// Registers a job under a new id, runs it to its end and answers the id, or
// the job's message (logged once with the id). Blocks while the job runs.
Result<std::string> run_export(AppState& state, framework::AppHandle& app, const ExportPlan& plan);

// One PDF of the plan's pages ("single-pdf"), assembled as run_export does and
// at the first free name, but written for a road of the interface: no history
// row, no status events, and the file remembered as written, so that
// delete_export_artifacts can take it back. Answers `outputPath` and
// `outputBytes`. Blocks.
Result<Json> assemble_export_pdf(AppState& state, std::string_view job_id, const ExportPlan& plan);

// Raises the cancel flag of a running job; an unknown id changes nothing.
Status cancel_export(AppState& state, std::string_view job_id);

// The pages to assemble, in output order: the plan's page list, or every page
// of every source when it has none (each source is parsed to count them).
Result<std::vector<export_service::ExportPageSpec>> collect_export_pages(const ExportPlan& plan,
                                                                         const std::vector<std::string>& sources);

// Sends `export-status-changed` to every web view; failures are not reported.
void emit_export_status(framework::AppHandle& app, std::string_view job_id, std::string_view status,
                        std::string_view message, double progress);

// For tests only: called with the job id just before the single-PDF road
// looks at the cancel flag, so a test can cancel or clear the history there.
void set_export_pause_hook(std::function<void(std::string_view job_id)> hook);

}  // namespace vorlane::commands
