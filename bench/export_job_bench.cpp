// The whole native export job (run_export) over generated corpora, driven by
// native_speed_bench.sh:
//   export_job_bench single|listed|all|separate FOLDER SOURCE...
// "single" lists every page of every source and turns 3 pages in 20, as the
// assembly's own run does; "listed" lists the same pages unturned; "all" sends
// no page list, so every source is parsed once more to count its pages;
// "separate" writes one PDF per page. The job gets a fresh history in FOLDER's
// ".bench-home", the sources as registered ids and FOLDER as a picked folder.
// Prints the number of events and the job id, and on stderr how long
// run_export took (the page list, the history set-up and the process around
// it are the bench's own).
#include <chrono>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "commands/exports.h"
#include "framework/app.h"
#include "lib/init_database.h"
#include "services/export_service/pdf_assembly.h"
#include "services/pdf_metadata/pdf_metadata.h"
#include "state/output_directories.h"

namespace {

namespace fs = std::filesystem;

class CountingApp final : public vorlane::framework::AppHandle {
 public:
  void emit(std::string_view, const vorlane::Json&) override { ++events; }
  void show_main_window(bool) override {}
  bool has_main_window() const override { return false; }
  void show_message_dialog(vorlane::framework::MessageKind, std::string_view, std::string_view) override {}
  vorlane::Result<std::vector<std::string>> show_file_panel(const vorlane::framework::FilePanel&) override {
    return std::vector<std::string>{};
  }
  std::vector<std::string> launch_urls() override { return {}; }
  void on_open_urls(std::function<void(std::string_view)>) override {}
  vorlane::Result<std::size_t> print_pdf_file(const std::string&, const vorlane::framework::PrintRequest&) override {
    return std::size_t{0};
  }
  int events = 0;
};

// The page list is the interface's in the app, not the job's work: it knows
// the counts from measuring the sources at intake, so the bench measures them
// the same way, and only where that fails counts by the assembly's walk.
vorlane::Result<std::size_t> page_count(const std::string& path) {
  if (auto measured = vorlane::pdf_metadata::measure_pdf_file(path)) return measured->pages.size();
  return vorlane::export_service::count_pdf_pages(path);
}

int run(const std::string& mode, const fs::path& folder, const std::vector<std::string>& sources) {
  const fs::path home = folder / ".bench-home";
  fs::remove_all(home);
  fs::create_directories(home);
  auto pool = vorlane::init_database(home / "workbench.db");
  if (!pool) {
    std::cerr << pool.error() << "\n";
    return 1;
  }
  vorlane::AppState state(*pool);
  (void)vorlane::register_output_directory(state.output_directories, fs::canonical(folder));

  vorlane::commands::ExportPlan plan;
  plan.format = mode == "separate" ? "separate-pdfs" : "single-pdf";
  plan.output_directory = fs::canonical(folder).string();
  plan.file_name = "job.pdf";
  plan.source_ids.emplace();
  for (std::size_t s = 0; s < sources.size(); ++s) {
    const std::string id = "source-" + std::to_string(s);
    const fs::path path = fs::canonical(sources[s]);
    (void)state.source_registry.with([&](vorlane::SourceRegistry& registry) {
      registry.insert({.source_id = id, .file_name = path.filename(), .file_path = path, .file_kind = "pdf"});
    });
    plan.source_ids->push_back(id);
    plan.source_file_names.push_back(path.filename());
  }
  if (mode != "all") {
    plan.page_indices.emplace();
    plan.page_rotations.emplace();
    plan.page_source_indices.emplace();
    for (std::size_t s = 0; s < sources.size(); ++s) {
      auto count = page_count(sources[s]);
      if (!count) {
        std::cerr << count.error() << "\n";
        return 1;
      }
      for (std::size_t p = 0; p < *count; ++p) {
        const bool turned = mode == "single" && plan.page_indices->size() % 20 < 3;
        plan.page_indices->push_back(p);
        plan.page_rotations->push_back(turned ? 90 : 0);
        plan.page_source_indices->push_back(s);
      }
    }
  }
  CountingApp app;
  const auto started = std::chrono::steady_clock::now();
  auto job = vorlane::commands::run_export(state, app, plan);
  const auto ended = std::chrono::steady_clock::now();
  fs::remove_all(home);
  if (!job) {
    std::cerr << job.error() << "\n";
    return 1;
  }
  std::cerr << "run_export " << std::chrono::duration_cast<std::chrono::microseconds>(ended - started).count()
            << " us\n";
  std::cout << app.events << " events, job " << *job << "\n";
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    const std::string mode = argc > 1 ? argv[1] : "";
    if ((mode == "single" || mode == "listed" || mode == "all" || mode == "separate") && argc >= 4)
      return run(mode, argv[2], std::vector<std::string>(argv + 3, argv + argc));
  } catch (const std::exception& e) {
    std::cerr << e.what() << "\n";
    return 1;
  }
  std::cerr << "usage: export_job_bench single|listed|all|separate FOLDER SOURCE...\n";
  return 2;
}
