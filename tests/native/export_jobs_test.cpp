#include <gtest/gtest.h>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <future>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include "commands/export_leftovers.h"
#include "commands/exports.h"
#include "commands/storage.h"
#include "invoke_host.h"
#include "lib/database.h"
#include "lib/dispatch.h"
#include "lib/init_database.h"
#include "recording_app.h"
#include "services/export_service/output_file.h"
#include "state/output_directories.h"

namespace vorlane {
namespace {

namespace fs = std::filesystem;
using testing_support::host_request;
using testing_support::read_text;
using testing_support::run_invoke_host;
using testing_support::TempHome;

// A PDF of `pages` pages of 200 x 200 points, page i drawing "% page i".
void write_pdf(const fs::path& file, int pages) {
  QPDF pdf;
  pdf.emptyPDF();
  QPDFPageDocumentHelper helper(pdf);
  for (int i = 0; i < pages; ++i) {
    auto page = pdf.makeIndirectObject(QPDFObjectHandle::parse("<< /Type /Page /MediaBox [0 0 200 200] >>"));
    page.replaceKey("/Contents", QPDFObjectHandle::newStream(&pdf, "% page " + std::to_string(i)));
    helper.addPage(page, false);
  }
  fs::create_directories(file.parent_path());
  QPDFWriter writer(pdf, file.c_str());
  writer.setStaticID(true);
  writer.write();
}

// Each page's /Rotate, in page order.
std::vector<int> rotations_of(const fs::path& file) {
  QPDF pdf;
  pdf.processFile(file.c_str());
  std::vector<int> rotations;
  for (auto& page : QPDFPageDocumentHelper(pdf).getAllPages()) {
    auto rotate = page.getObjectHandle().getKey("/Rotate");
    rotations.push_back(rotate.isInteger() ? rotate.getIntValueAsInt() : 0);
  }
  return rotations;
}

using Step = std::tuple<std::string, double, std::string>;  // status, progress, message

const Step kStarting{"running", 0, "Starting export…"};
const Step kBuilding{"running", 20, "Building PDF…"};
const Step kDone{"completed", 100, "Done"};

class ExportJobs : public testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(home_.data_folder());
    auto pool = init_database(home_.database_file());
    ASSERT_TRUE(pool) << pool.error();
    state_ = std::make_shared<AppState>(*pool);
    app_.manage(state_);
    fs::create_directories(home_.root() / "picked");
    picked_ = fs::canonical(home_.root() / "picked");
    ASSERT_TRUE(register_output_directory(state_->output_directories, picked_));
    documents_ = home_.root() / "home" / "Documents";
  }
  void TearDown() override { commands::set_export_pause_hook(nullptr); }

  struct Outcome {
    Result<Json> answer;
    std::vector<Step> steps;
    std::string job_id;  // from the events; empty without any
  };

  // Dispatches like the shell does and waits for the answer; the events are
  // those the call sent.
  Outcome call(const char* command, Json args) {
    app_.events.clear();
    std::promise<Result<framework::ReplyBody>> answer;
    framework::Invocation invocation{.command = command, .args = std::move(args)};
    invocation.reply = framework::Reply([&](Result<framework::ReplyBody> r) { answer.set_value(std::move(r)); });
    EXPECT_TRUE(dispatch_command(app_, invocation));
    invocation.reply = {};
    auto body = answer.get_future().get();
    Outcome outcome{body ? Result<Json>(std::get<Json>(*body)) : Result<Json>(fail(body.error())), {}, {}};
    for (const auto& event : app_.events) {
      EXPECT_EQ(event.name, "export-status-changed");
      const Json& p = event.payload;
      // The payload's keys in their order.
      EXPECT_EQ(to_json_text(Json(p.items().begin().key())), "\"job_id\"");
      outcome.steps.emplace_back(p["status"], p["progress"], p["message"]);
      if (outcome.job_id.empty()) outcome.job_id = p["job_id"];
      EXPECT_EQ(p["job_id"], outcome.job_id);
    }
    return outcome;
  }

  Outcome run(const Json& plan) { return call("run_export", {{"plan", plan}}); }

  // A registered PDF source of `pages` pages in ~/Documents.
  fs::path add_source(const std::string& id, int pages) {
    const fs::path file = documents_ / (id + ".pdf");
    write_pdf(file, pages);
    (void)state_->source_registry.with([&](SourceRegistry& registry) {
      registry.insert({.source_id = id, .file_name = file.filename(), .file_path = file, .file_kind = "pdf"});
    });
    return file;
  }

  Json plan_for(std::vector<std::string> ids, const fs::path& folder, const std::string& file_name = "Report.pdf") {
    return Json{{"format", "single-pdf"},      {"output_directory", folder.string()},
                {"file_name", file_name},      {"source_ids", ids},
                {"source_file_names", ids},    {"page_count", 3},
                {"input_bytes", 1234}};
  }

  // The row of a finished job: rows of one second come in no fixed order.
  Json row_of(const Outcome& outcome) {
    for (const auto& row : rows())
      if (outcome.answer && row["id"] == *outcome.answer) return row;
    return nullptr;
  }

  Json rows() {
    auto listed = commands::list_recent_jobs(*state_->db_pool, std::nullopt);
    EXPECT_TRUE(listed) << listed.error();
    return listed ? *listed : Json::array();
  }

  TempHome home_;
  testing_support::RecordingApp app_;
  std::shared_ptr<AppState> state_;
  fs::path picked_;
  fs::path documents_;
};

TEST_F(ExportJobs, RefusedJobsLeaveNoRowAndNoFile) {
  add_source("a", 2);
  const fs::path gone = add_source("gone", 1);
  fs::remove(gone);
  const fs::path outside = home_.root() / "outside";
  fs::create_directories(outside);
  std::vector<std::string> many(257);
  for (std::size_t i = 0; i < many.size(); ++i) many[i] = "id" + std::to_string(i);
  const std::vector<std::string> exactly_256(many.begin(), many.end() - 1);

  struct Case {
    const char* name;
    Json plan;
    std::string error;
    std::vector<Step> steps;
  };
  auto with = [&](Json plan, const Json& patch) {
    plan.update(patch);
    return plan;
  };
  auto without = [&](Json plan, const char* key) {
    plan.erase(key);
    return plan;
  };
  const Json base = plan_for({"a"}, picked_);
  const std::vector<Case> cases = {
      {"no folder", without(base, "output_directory"), "Output directory is required", {}},
      {"null folder", with(base, {{"output_directory", nullptr}}), "Output directory is required", {}},
      {"a folder not picked", with(base, {{"output_directory", outside.string()}}),
       "Choose an output folder before saving files.", {}},
      {"empty folder", with(base, {{"output_directory", ""}}),
       "Invalid output directory: Invalid argument (os error 22)", {}},
      {"dot folder", with(base, {{"output_directory", "."}}), "Choose an output folder before saving files.", {}},
      {"empty file name", with(base, {{"file_name", ""}}), "File name cannot be empty", {}},
      {"256 ids are read", with(base, {{"source_ids", exactly_256}}), "Source 'id0' is not registered.", {}},
      {"257 ids are not", with(base, {{"source_ids", many}}), "Too many sources requested (max 256)", {}},
      {"an unregistered id", with(base, {{"source_ids", {"a", "b"}}}), "Source 'b' is not registered.", {}},
      {"an id sent with blanks", with(base, {{"source_ids", {" a"}}}), "Source ' a' is not registered.", {}},
      {"a path outside the allowed folders", with(without(base, "source_ids"), {{"source_paths", {outside.string()}}}),
       "Path '" + outside.string() +
           "' is not an allowed location. Files must be inside your home folder and not in a hidden or system "
           "directory (e.g. ~/.config, ~/.ssh).",
       {}},
      {"format png", with(base, {{"format", "png"}}), "Export format 'png' not yet implemented", {kStarting}},
      {"a source index equal to the count", with(base, {{"page_indices", {0}}, {"page_source_indices", {1}}}),
       "page_source_indices[0]=1 out of range (sources=1)", {kStarting}},
      {"no sources and no pages", with(base, {{"source_ids", Json::array()}}), "No pages selected", {kStarting, kBuilding}},
      {"no sources but pages", with(base, {{"source_ids", Json::array()}, {"page_indices", {0}}}),
       "page_source_indices[0]=0 out of range (sources=0)", {kStarting}},
      {"a page past the end", with(base, {{"page_indices", {0, 2}}}), "page index 2 out of range", {kStarting, kBuilding}},
      {"a deleted source, pages listed", with(base, {{"source_ids", {"gone"}}, {"page_indices", {0}}}),
       "Source file not found: " + gone.string(), {kStarting, kBuilding}},
      {"a deleted source, all pages", with(base, {{"source_ids", {"gone"}}}),
       "Could not read \"gone.pdf\": IO error: No such file or directory (os error 2)", {kStarting}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    home_.clear_log();
    const auto outcome = run(c.plan);
    ASSERT_FALSE(outcome.answer) << outcome.answer->dump();
    EXPECT_EQ(outcome.answer.error(), c.error);
    EXPECT_EQ(outcome.steps, c.steps);
    EXPECT_EQ(rows(), Json::array());
    EXPECT_TRUE(fs::is_empty(picked_));
    // Logged once, with the job's id when events named it.
    const auto records = home_.log_records();
    ASSERT_EQ(records.size(), 1u);
    const std::string job = outcome.job_id.empty() ? "" : outcome.job_id + "): ";
    EXPECT_NE(records[0].find("[vorlane_desktop_lib::commands::exports][ERROR] run_export failed (job " + job),
              std::string::npos)
        << records[0];
    EXPECT_TRUE(records[0].ends_with(c.error)) << records[0];
  }
  EXPECT_TRUE(state_->export_jobs.with([](auto& jobs) { return jobs.empty(); }).value());
}

TEST_F(ExportJobs, SourcesThatCannotBeReadAreNamed) {
  add_source("a", 2);
  const fs::path damaged = add_source("Damaged", 3);
  std::string bytes = testing_support::read_text(damaged);
  std::ofstream(damaged, std::ios::binary) << bytes.substr(0, bytes.size() / 3);
  const std::string named = "\u201CDamaged.pdf\u201D can't be opened: it is damaged or not a PDF.";
  const Json all_pages = plan_for({"a", "Damaged"}, picked_);
  Json listed = all_pages;
  listed.update({{"page_indices", {0, 0}}, {"page_source_indices", {0, 1}}});
  for (const Json& plan : {all_pages, listed}) {
    const auto outcome = run(plan);
    ASSERT_FALSE(outcome.answer) << outcome.answer->dump();
    EXPECT_EQ(outcome.answer.error(), named);
    EXPECT_TRUE(fs::is_empty(picked_));
  }
}

TEST_F(ExportJobs, BrokenGuardsAnswerTheirTexts) {
  add_source("a", 1);
  (void)state_->source_registry.with([](SourceRegistry&) -> int { throw std::runtime_error("lost"); });
  auto outcome = run(plan_for({"a"}, picked_));
  EXPECT_EQ(outcome.answer.error(), "Source registry unavailable");
  EXPECT_TRUE(outcome.steps.empty());

  (void)state_->export_jobs.with([](auto&) -> int { throw std::runtime_error("lost"); });
  outcome = run(plan_for({"a"}, picked_));
  EXPECT_EQ(outcome.answer.error(), "State unavailable");
  EXPECT_EQ(call("cancel_export", {{"jobId", "x"}}).answer.error(), "State unavailable");
  EXPECT_EQ(rows(), Json::array());
}

TEST_F(ExportJobs, ASinglePdfIsWrittenUnderAFreeNameAndRecorded) {
  add_source("a", 2);
  add_source("b", 3);
  Json plan = plan_for({"a", "b"}, picked_);
  plan["page_indices"] = {1, 0, 2};
  plan["page_source_indices"] = {0, 1, 1};
  plan["page_rotations"] = {90};  // the others count as 0
  plan["compression_level"] = "high";
  plan["compression_linearize"] = true;

  const auto outcome = run(plan);
  ASSERT_TRUE(outcome.answer) << outcome.answer.error();
  const std::string id = outcome.answer->get<std::string>();
  EXPECT_EQ(id.size(), 36u);
  EXPECT_EQ(outcome.job_id, id);
  EXPECT_EQ(outcome.steps, (std::vector<Step>{kStarting, kBuilding, kDone}));
  const fs::path report = picked_ / "Report.pdf";
  EXPECT_EQ(rotations_of(report), (std::vector<int>{90, 0, 0}));
  const Json listed = rows();
  ASSERT_EQ(listed.size(), 1u);
  const Json& row = listed[0];
  EXPECT_EQ(row["id"], id);
  EXPECT_EQ(row["source_file_names_json"], "[\"a\",\"b\"]");
  EXPECT_EQ(row["source_file_count"], 2);
  EXPECT_EQ(row["page_count"], 3);
  EXPECT_EQ(row["input_bytes"], 1234);
  EXPECT_EQ(row["output_kind"], "single-pdf");
  EXPECT_EQ(row["output_bytes"], fs::file_size(report));
  EXPECT_EQ(row["output_name"], "Report.pdf");
  EXPECT_EQ(row["output_path"], report.string());

  // The same plan again takes the next name and leaves the first file alone;
  // the options that are read and ignored change no byte.
  const std::string before = read_text(report);
  plan.erase("compression_level");
  plan.erase("compression_linearize");
  const auto again = run(plan);
  ASSERT_TRUE(again.answer) << again.answer.error();
  EXPECT_EQ(read_text(report), before);
  EXPECT_EQ(read_text(picked_ / "Report-1.pdf"), before);
  EXPECT_EQ(row_of(again)["output_name"], "Report-1.pdf");

  // Every page of every source when no page list is given; a name defaults.
  plan.erase("page_indices");
  plan.erase("file_name");
  const auto all = run(plan);
  ASSERT_TRUE(all.answer) << all.answer.error();
  EXPECT_EQ(rotations_of(picked_ / "export.pdf").size(), 5u);
  EXPECT_EQ(row_of(all)["output_name"], "export.pdf");
}

// The interface's road: the same assembly, no row and no events, and the file is
// one delete_export_artifacts may take back.
TEST_F(ExportJobs, AnAssembledPdfIsWrittenUnderAFreeNameWithoutARow) {
  add_source("a", 2);
  add_source("b", 3);
  Json plan = plan_for({"a", "b"}, picked_);
  plan["page_indices"] = {2, 1, 0};
  plan["page_source_indices"] = {1, 0, 1};
  plan["page_rotations"] = {0, 270};
  std::ofstream(picked_ / "Report.pdf") << "kept";

  const auto outcome = call("assemble_export_pdf", {{"jobId", "job"}, {"plan", plan}});
  ASSERT_TRUE(outcome.answer) << outcome.answer.error();
  const fs::path written = picked_ / "Report-1.pdf";
  EXPECT_EQ(*outcome.answer, (Json{{"outputPath", written.string()}, {"outputBytes", fs::file_size(written)}}));
  EXPECT_TRUE(outcome.steps.empty());
  EXPECT_TRUE(rows().empty());
  EXPECT_EQ(rotations_of(written), (std::vector<int>{0, 270, 0}));
  EXPECT_EQ(read_text(picked_ / "Report.pdf"), "kept");

  const std::vector<std::string> both = {written.string(), (picked_ / "Report.pdf").string()};
  ASSERT_TRUE(commands::delete_export_artifacts(*state_, both));
  EXPECT_FALSE(fs::exists(written));
  EXPECT_TRUE(fs::exists(picked_ / "Report.pdf"));

  auto with = [&](Json patch) {
    Json changed = plan;
    changed.update(patch);
    return changed;
  };
  struct Case {
    Json args;
    std::string error;
  };
  const std::vector<Case> refused = {
      {{{"jobId", " "}, {"plan", plan}}, "Export job id is required."},
      {{{"jobId", "job"}, {"plan", with({{"format", "separate-pdfs"}})}}, "Export format 'separate-pdfs' not yet implemented"},
      {{{"jobId", "job"}, {"plan", with({{"source_ids", {"a", "c"}}})}}, "Source 'c' is not registered."},
  };
  for (const auto& c : refused) {
    const auto answer = call("assemble_export_pdf", c.args).answer;
    ASSERT_FALSE(answer) << c.args.dump();
    EXPECT_EQ(answer.error(), c.error);
  }
  EXPECT_FALSE(fs::exists(written));
}

TEST_F(ExportJobs, ADanglingLinkKeepsItsName) {
  add_source("a", 1);
  const fs::path folder = picked_ / "links";
  fs::create_directories(folder);
  fs::create_symlink(folder / "nowhere.pdf", folder / "Report.pdf");
  fs::create_directory(folder / "Report-1.pdf");  // a folder is taken too
  const auto outcome = run(plan_for({"a"}, folder));
  ASSERT_TRUE(outcome.answer) << outcome.answer.error();
  EXPECT_TRUE(fs::is_symlink(fs::symlink_status(folder / "Report.pdf")));
  EXPECT_FALSE(fs::exists(folder / "nowhere.pdf"));
  EXPECT_TRUE(fs::is_regular_file(folder / "Report-2.pdf"));
  EXPECT_EQ(rows()[0]["output_path"], (folder / "Report-2.pdf").string());
}

TEST_F(ExportJobs, FreeNamesAreFoundByLstat) {
  const fs::path folder = picked_;
  EXPECT_EQ(commands::first_free_output_path(folder / "a.pdf")->candidate, 0u);
  fs::create_symlink(folder / "nowhere", folder / "a.pdf");
  std::ofstream(folder / "a-1.pdf") << "x";
  const auto free = commands::first_free_output_path(folder / "a.pdf");
  ASSERT_TRUE(free);
  EXPECT_EQ(free->path, folder / "a-2.pdf");
  EXPECT_EQ(free->candidate, 2u);
  // A name that cannot be examined for another reason than its absence ends
  // the search at once with the system's text, whatever the candidates.
  EXPECT_EQ(commands::first_free_output_path(folder / "a-1.pdf" / "b.pdf").error(), "Not a directory (os error 20)");
  EXPECT_EQ(commands::first_free_output_path(folder / (std::string(5'000, 'n') + ".pdf")).error(),
            "File name too long (os error 36)");
}

TEST_F(ExportJobs, ANameUpToTheLongestTheFolderTakesIsExported) {
  add_source("a", 1);
  std::string cjk;
  for (int i = 0; i < 83; ++i) cjk += "\u6587";  // 249 bytes
  for (const std::string& name : {std::string(251, 'n') + ".pdf", cjk + ".pdf"}) {
    SCOPED_TRACE(name.size());
    const auto outcome = run(plan_for({"a"}, picked_, name));
    ASSERT_TRUE(outcome.answer) << outcome.answer.error();
    EXPECT_TRUE(fs::is_regular_file(picked_ / name));
  }
  const auto too_long = run(plan_for({"a"}, picked_, std::string(252, 'n') + ".pdf"));
  ASSERT_FALSE(too_long.answer);
  EXPECT_EQ(too_long.answer.error(), "File name too long (os error 36)");
  for (const auto& entry : fs::directory_iterator(picked_))
    EXPECT_EQ(entry.path().filename().native().find(".part-"), std::string::npos) << entry.path();
}

TEST_F(ExportJobs, ASourceSwappedForALinkIsNotReadThroughIt) {
  const fs::path source = add_source("a", 1);
  const fs::path secret = home_.root() / "secret.pdf";
  write_pdf(secret, 2);
  fs::remove(source);
  fs::create_symlink(secret, source);
  for (const bool all_pages : {false, true}) {
    Json plan = plan_for({"a"}, picked_);
    if (!all_pages) plan["page_indices"] = {0};
    const auto outcome = run(plan);
    ASSERT_FALSE(outcome.answer);
    EXPECT_NE(outcome.answer.error().find("No such file or directory (os error 2)"), std::string::npos)
        << outcome.answer.error();
  }
  EXPECT_TRUE(fs::is_empty(picked_));
}

TEST_F(ExportJobs, TheStartUpSweepTakesOnlyWhatKilledJobsLeft) {
  const std::string uuid = "0b9e4a52-6f43-4c5e-9a57-3d1c2e7f8a90";
  const auto put = [](const fs::path& file) {
    fs::create_directories(file.parent_path());
    std::ofstream(file) << "x";
  };
  const auto add_row = [&](const std::string& id, const char* kind, std::int64_t bytes, const fs::path& target) {
    auto connection = state_->db_pool->acquire();
    ASSERT_TRUE(connection);
    ASSERT_TRUE((*connection)->execute(
        "INSERT INTO recent_jobs (id, created_at, source_file_names_json, source_file_count, page_count, "
        "input_bytes, output_kind, output_bytes, output_name, output_path) VALUES (?1, 1, '[]', 0, 1, 1, ?2, ?3, "
        "'x', ?4)",
        id, std::string(kind), bytes, target.string()));
  };
  const fs::path pages = picked_ / "pages";
  add_row("killed", "single-pdf", 0, picked_ / "Big.pdf");
  add_row("killed-pages", "separate-pdfs", 0, pages / "export.pdf");
  add_row("finished", "single-pdf", 10, picked_ / "Done.pdf");
  add_row("client", "single-file", 0, picked_ / "Client.pdf");
  add_row("running", "single-pdf", 0, picked_ / "Live.pdf");
  add_row("held", "single-pdf", 0, picked_ / "Held.pdf");
  (void)state_->export_jobs.with([](auto& jobs) { jobs["running"] = std::make_shared<std::atomic<bool>>(false); });
  const std::vector<fs::path> removed = {picked_ / ("Big.pdf.part-" + uuid), pages / ("page_0001.pdf.part-" + uuid),
                                         pages / ("page_10000.pdf.part-" + uuid)};
  const std::vector<fs::path> kept = {
      picked_ / "Big.pdf",  picked_ / "Big.pdf.part-notauuid", picked_ / ("Other.pdf.part-" + uuid),
      picked_ / ("Big.pdf.tmp-" + uuid), picked_ / ("Done.pdf.part-" + uuid), picked_ / ("Client.pdf.part-" + uuid),
      picked_ / ("Live.pdf.part-" + uuid), pages / "page_0001.pdf", pages / ("notes.txt.part-" + uuid)};
  for (const auto& file : removed) put(file);
  for (const auto& file : kept) put(file);
  // A writer that is alive holds its temporary: neither it nor its row goes.
  auto held = export_service::TemporaryFile::create_beside(picked_ / "Held.pdf", "part");
  ASSERT_TRUE(held) << held.error();

  EXPECT_EQ(commands::sweep_unfinished_exports(*state_), 2u);
  for (const auto& file : removed) EXPECT_FALSE(fs::exists(file)) << file;
  for (const auto& file : kept) EXPECT_TRUE(fs::exists(file)) << file;
  EXPECT_TRUE(fs::exists(held->path()));
  std::vector<std::string> ids;
  for (const auto& row : rows()) ids.push_back(row["id"]);
  std::ranges::sort(ids);
  EXPECT_EQ(ids, (std::vector<std::string>{"client", "finished", "held", "running"}));
}

TEST_F(ExportJobs, PageByPageWritesEachPageAndRecordsTheFolder) {
  add_source("a", 3);
  Json plan = plan_for({"a"}, picked_, "Pages.pdf");
  plan["format"] = "separate-pdfs";
  const auto outcome = run(plan);
  ASSERT_TRUE(outcome.answer) << outcome.answer.error();
  EXPECT_EQ(outcome.steps, (std::vector<Step>{kStarting,
                                              {"running", 0.0, "Saving page 1 of 3…"},
                                              {"running", 1.0 / 3.0 * 100.0, "Saving page 2 of 3…"},
                                              {"running", 2.0 / 3.0 * 100.0, "Saving page 3 of 3…"},
                                              kDone}));
  std::uintmax_t total = 0;
  for (const char* name : {"page_0001.pdf", "page_0002.pdf", "page_0003.pdf"}) {
    EXPECT_EQ(rotations_of(picked_ / name).size(), 1u) << name;
    total += fs::file_size(picked_ / name);
  }
  const Json row = rows()[0];
  EXPECT_EQ(row["output_bytes"], total);
  EXPECT_EQ(row["output_path"], picked_.string());
  EXPECT_EQ(row["output_name"], "Pages.pdf");
  EXPECT_EQ(row["output_kind"], "separate-pdfs");
}

TEST_F(ExportJobs, PageByPageKeepsWhatWasThereAndRemovesOnlyItsOwnPages) {
  add_source("a", 3);
  const fs::path folder = picked_ / "pages";
  fs::create_directories(folder);
  std::ofstream(folder / "page_0001.pdf") << "mine";
  Json plan = plan_for({"a"}, folder, "Pages.pdf");
  plan["format"] = "separate-pdfs";
  plan["page_indices"] = {0, 9, 1};

  const auto failed = run(plan);
  EXPECT_EQ(failed.answer.error(), "page index 9 out of range");
  EXPECT_EQ(failed.steps, (std::vector<Step>{kStarting,
                                             {"running", 0.0, "Saving page 1 of 3…"},
                                             {"running", 1.0 / 3.0 * 100.0, "Saving page 2 of 3…"},
                                             {"error", 0.0, "Export failed"}}));
  EXPECT_EQ(rows(), Json::array());
  EXPECT_EQ(read_text(folder / "page_0001.pdf"), "mine");
  EXPECT_FALSE(fs::exists(folder / "page_0001-1.pdf"));  // written, then removed
  EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);

  plan["page_indices"] = {2};
  ASSERT_TRUE(run(plan).answer);
  EXPECT_EQ(read_text(folder / "page_0001.pdf"), "mine");
  EXPECT_EQ(rotations_of(folder / "page_0001-1.pdf").size(), 1u);
}

TEST_F(ExportJobs, ACancelBeforeTheCheckEndsTheJob) {
  add_source("a", 1);
  std::string paused;
  commands::set_export_pause_hook([&](std::string_view id) {
    paused = id;
    EXPECT_TRUE(commands::cancel_export(*state_, id));
  });
  const auto outcome = run(plan_for({"a"}, picked_));
  EXPECT_EQ(outcome.answer.error(), "Export canceled.");
  EXPECT_EQ(outcome.job_id, paused);
  EXPECT_EQ(outcome.steps, (std::vector<Step>{kStarting, {"cancelled", 0.0, "Cancelled"}}));
  EXPECT_EQ(rows(), Json::array());
  EXPECT_TRUE(fs::is_empty(picked_));

  EXPECT_EQ(call("cancel_export", {{"jobId", "   "}}).answer.error(), "job_id is required");
  EXPECT_EQ(call("cancel_export", {{"jobId", "\u3000"}}).answer.error(), "job_id is required");
  EXPECT_EQ(call("cancel_export", {{"jobId", paused}}).answer, Json(nullptr));  // ended: nothing to raise
  EXPECT_EQ(call("cancel_export", Json::object()).answer.error(), "command cancel_export missing required key jobId");
}

TEST_F(ExportJobs, HistoryClearedDuringAJobIsNoFailure) {
  add_source("a", 1);
  commands::set_export_pause_hook([&](std::string_view) {
    EXPECT_EQ(rows().size(), 1u);  // the row is written before the road starts
    ASSERT_TRUE(commands::clear_all_history(*state_));
  });
  const auto outcome = run(plan_for({"a"}, picked_));
  ASSERT_TRUE(outcome.answer) << outcome.answer.error();
  EXPECT_EQ(outcome.steps.back(), kDone);
  EXPECT_EQ(rows(), Json::array());
  EXPECT_TRUE(fs::is_regular_file(picked_ / "Report.pdf"));
}

// Bad plans fail in the command layer, before any job exists: no event line,
// no row.
TEST(ExportPlanReader, RefusesBadPlansBeforeAnyJob) {
  TempHome home;
  const Json valid = {{"format", "single-pdf"}, {"source_file_names", Json::array()}, {"page_count", 0}, {"input_bytes", 0}};
  auto with = [&](const Json& patch) {
    Json plan = valid;
    plan.update(patch);
    return plan;
  };
  auto without = [&](const char* key) {
    Json plan = valid;
    plan.erase(key);
    return plan;
  };
  Json thirteen = Json::array({"single-pdf", nullptr, nullptr, nullptr, false, Json::array(), nullptr, nullptr, nullptr,
                               nullptr, Json::array(), 0, 0});
  Json fourteen = thirteen;
  fourteen.push_back(1);
  const std::string prefix = "invalid args `plan` for command `run_export`: ";
  const std::vector<std::pair<Json, std::string>> cases = {
      {Json::object(), "command run_export missing required key plan"},
      {{{"plan", nullptr}}, prefix + "invalid type: null, expected struct ExportPlan"},
      {{{"plan", "single-pdf"}}, prefix + "invalid type: string \"single-pdf\", expected struct ExportPlan"},
      {{{"plan", Json::object()}}, prefix + "missing field `format`"},
      {{{"plan", without("source_file_names")}}, prefix + "missing field `source_file_names`"},
      {{{"plan", without("page_count")}}, prefix + "missing field `page_count`"},
      {{{"plan", without("input_bytes")}}, prefix + "missing field `input_bytes`"},
      {{{"plan", with({{"format", 3}})}}, prefix + "invalid type: integer `3`, expected a string"},
      {{{"plan", with({{"output_directory", true}})}}, prefix + "invalid type: boolean `true`, expected a string"},
      {{{"plan", with({{"compression_linearize", nullptr}})}}, prefix + "invalid type: null, expected a boolean"},
      {{{"plan", with({{"source_paths", nullptr}})}}, prefix + "invalid type: null, expected a sequence"},
      {{{"plan", with({{"source_ids", "a"}})}}, prefix + "invalid type: string \"a\", expected a sequence"},
      {{{"plan", with({{"source_file_names", {1}}})}}, prefix + "invalid type: integer `1`, expected a string"},
      {{{"plan", with({{"page_count", -1}})}}, prefix + "invalid value: integer `-1`, expected u64"},
      {{{"plan", with({{"page_count", 2.5}})}}, prefix + "invalid type: floating point `2.5`, expected u64"},
      {{{"plan", with({{"page_indices", {0, -1}}})}}, prefix + "invalid value: integer `-1`, expected u64"},
      {{{"plan", with({{"page_source_indices", {2.5}}})}}, prefix + "invalid type: floating point `2.5`, expected u64"},
      {{{"plan", with({{"page_rotations", {2147483648LL}}})}},
       prefix + "invalid value: integer `2147483648`, expected i32"},
      {{{"plan", with({{"page_rotations", {-2147483649LL}}})}},
       prefix + "invalid value: integer `-2147483649`, expected i32"},
      {{{"plan", with({{"page_rotations", {90.0}}})}}, prefix + "invalid type: floating point `90.0`, expected i32"},
      {{{"plan", Json::array()}}, prefix + "invalid length 0, expected struct ExportPlan with 13 elements"},
      {{{"plan", Json::array({"single-pdf"})}}, prefix + "invalid length 1, expected struct ExportPlan with 13 elements"},
      {{{"plan", Json::array({7})}}, prefix + "invalid type: integer `7`, expected a string"},
      {{{"plan", fourteen}}, prefix + "invalid length 14, expected fewer elements in array"},
      // Read whole: these reach the job, which wants a folder.
      {{{"plan", thirteen}}, "Output directory is required"},
      {{{"plan", with({{"unknown", {1, 2}}, {"page_rotations", {-2147483648LL, 2147483647}}})}},
       "Output directory is required"},
  };
  std::vector<Json> requests;
  for (const auto& [args, error] : cases) requests.push_back(Json{{"cmd", "run_export"}, {"args", args}});
  requests.push_back(Json{{"cmd", "list_recent_jobs"}, {"args", Json::object()}});
  const auto host = run_invoke_host(home, requests);
  ASSERT_EQ(host.exit_code, 0) << host.stderr_text;
  ASSERT_EQ(host.lines.size(), cases.size() + 1) << host.stderr_text;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].first.dump());
    EXPECT_EQ(host.lines[i], Json({{"error", cases[i].second}}));
  }
  EXPECT_EQ(host.lines.back(), Json({{"ok", Json::array()}}));
}

// The real host: a folder picked from its scripted dialog, sources dropped in,
// and every event line printed before the answer of the call that sent it.
TEST(ExportJobsThroughTheHost, EventLinesPrecedeTheirAnswer) {
  TempHome home;
  fs::create_directories(home.data_folder());
  const fs::path root = fs::canonical(home.root());
  const fs::path picked = root / "home" / "Exports";
  const fs::path documents = root / "home" / "Documents";
  fs::create_directories(picked);
  write_pdf(documents / "a.pdf", 2);
  write_pdf(documents / "b.pdf", 1);
  const fs::path script = root / "dialogs.jsonl";
  std::ofstream(script) << Json(picked.string()).dump() << '\n';
  testing_support::HostSession host(home, "VORLANE_INVOKE_DIALOGS='" + script.string() + "'");

  const Json plan_without_folder = {{"format", "single-pdf"}, {"file_name", "Report.pdf"},
                                    {"source_paths", {(documents / "a.pdf").string(), (documents / "b.pdf").string()}},
                                    {"source_file_names", {"a.pdf", "b.pdf"}}, {"page_count", 3}, {"input_bytes", 10}};
  Json plan = plan_without_folder;
  plan["output_directory"] = picked.string();
  // Refused before the pick: no event line.
  EXPECT_EQ(host.ask(Json{{"cmd", "run_export"}, {"args", {{"plan", plan}}}}),
            (Json{{"error", "Choose an output folder before saving files."}}));
  ASSERT_EQ(host.ask(Json{{"cmd", "pick_directory"}}), (Json{{"ok", picked.string()}}));

  // Sends one request and collects what followed it up to its answer.
  std::size_t seen = host.line_count();
  const auto call = [&](const Json& request) {
    host.send(request);
    std::vector<Json> got;
    for (;;) {
      if (!host.wait_for_lines(seen + 1)) return got;
      const Json line = host.line(seen++);
      got.push_back(line);
      if (!line.contains("event")) return got;
    }
  };
  const auto step = [](const char* status, double progress, const char* message) {
    return Json{{"status", status}, {"progress", progress}, {"message", message}};
  };
  const auto steps_and_answer = [&](const std::vector<Json>& got, std::string& job) {
    std::vector<Json> steps;
    for (const auto& line : got) {
      if (!line.contains("event")) break;
      EXPECT_EQ(line["event"], "export-status-changed");
      Json payload = line["payload"];
      if (job.empty()) job = payload["job_id"];
      EXPECT_EQ(payload["job_id"], job);
      payload.erase("job_id");
      steps.push_back(payload);
    }
    return steps;
  };

  std::vector<Json> got = call(Json{{"cmd", "run_export"}, {"args", {{"plan", plan}}}});
  std::string job;
  EXPECT_EQ(steps_and_answer(got, job), (std::vector<Json>{step("running", 0, "Starting export…"),
                                                           step("running", 20, "Building PDF…"),
                                                           step("completed", 100, "Done")}));
  EXPECT_EQ(got.back(), (Json{{"ok", job}}));
  EXPECT_EQ(rotations_of(picked / "Report.pdf").size(), 3u);

  got = call(Json{{"cmd", "run_export"}, {"args", {{"plan", plan}}}});
  ASSERT_TRUE(got.back().contains("ok"));
  EXPECT_EQ(read_text(picked / "Report-1.pdf"), read_text(picked / "Report.pdf"));

  plan["format"] = "separate-pdfs";
  plan["source_paths"] = {(documents / "a.pdf").string()};
  job.clear();
  got = call(Json{{"cmd", "run_export"}, {"args", {{"plan", plan}}}});
  EXPECT_EQ(steps_and_answer(got, job),
            (std::vector<Json>{step("running", 0, "Starting export…"), step("running", 0, "Saving page 1 of 2…"),
                               step("running", 50, "Saving page 2 of 2…"), step("completed", 100, "Done")}));
  EXPECT_EQ(got.back(), (Json{{"ok", job}}));

  // A dropped source gone from disk: the job has started and says so before failing.
  got = call(Json{{"cmd", "register_dropped_paths"}, {"args", {{"paths", {(documents / "a.pdf").string()}}}}});
  ASSERT_EQ(got.back()["ok"].size(), 1u);
  fs::remove(documents / "a.pdf");
  plan.erase("source_paths");
  plan["source_ids"] = {got.back()["ok"][0]["source_id"]};
  plan["format"] = "single-pdf";
  plan["page_indices"] = {0};
  job.clear();
  got = call(Json{{"cmd", "run_export"}, {"args", {{"plan", plan}}}});
  EXPECT_EQ(steps_and_answer(got, job), (std::vector<Json>{step("running", 0, "Starting export…"),
                                                           step("running", 20, "Building PDF…")}));
  EXPECT_EQ(got.back(), (Json{{"error", "Source file not found: " + (documents / "a.pdf").string()}}));

  got = call(Json{{"cmd", "list_recent_jobs"}});
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0]["ok"].size(), 3u);
  EXPECT_EQ(call(Json{{"cmd", "cancel_export"}, {"args", {{"jobId", "no-such-job"}}}}).back(), (Json{{"ok", nullptr}}));
}

}  // namespace
}  // namespace vorlane
