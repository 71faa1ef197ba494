/*
 * Exports single pages as loose PDF files or as one zip, then reads the results back with qpdf and
 * the unzip tool. Setup builds two small sources whose page texts name their source and page
 * index, registers them, and registers the folder the output goes to; without either registration
 * an export is refused. A test fills in a request, runs it on the shared state and checks the
 * answer against the folder's contents. The last test stands alone and checks how PDF date texts
 * become seconds.
 */
#include <gtest/gtest.h>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "commands/exports.h"
#include "invoke_host.h"
#include "lib/init_database.h"
#include "recording_app.h"
#include "services/export_service/document_info.h"
#include "state/output_directories.h"

namespace vorlane {
namespace {

namespace fs = std::filesystem;
using testing_support::TempHome;

// A PDF of `pages` pages of 200 x 200 points, page i drawing "% <tag> page i", with `info` as /Info.
void write_pdf(const fs::path& file, int pages, const std::string& tag, const std::string& info = "") {
  QPDF pdf;
  pdf.emptyPDF();
  QPDFPageDocumentHelper helper(pdf);
  for (int i = 0; i < pages; ++i) {
    auto page = pdf.makeIndirectObject(QPDFObjectHandle::parse("<< /Type /Page /MediaBox [0 0 200 200] >>"));
    page.replaceKey("/Contents", QPDFObjectHandle::newStream(&pdf, "% " + tag + " page " + std::to_string(i)));
    // The page at index 1 starts out turned by 90, so a test can tell a rotation added to the
    // page's own from one that replaces it.
    if (i == 1) page.replaceKey("/Rotate", QPDFObjectHandle::newInteger(90));
    helper.addPage(page, false);
  }
  // The text is parsed as PDF syntax; when it is empty the trailer gets no /Info at all.
  if (!info.empty()) pdf.getTrailer().replaceKey("/Info", pdf.makeIndirectObject(QPDFObjectHandle::parse(info)));
  fs::create_directories(file.parent_path());
  QPDFWriter writer(pdf, file.c_str());
  writer.setStaticID(true);
  writer.write();
}

struct PageSeen {
  std::string content;
  int rotate;
};

// The one page of an output: its content and its /Rotate; and the output's /Info.
PageSeen only_page(const fs::path& file, QPDFObjectHandle* info = nullptr, QPDF* keep = nullptr) {
  // A handle taken from a PDF depends on the QPDF it came from. A caller that asks for info
  // therefore passes keep, which has to outlive the handle; otherwise the local reader is gone on
  // return.
  auto pdf = std::make_unique<QPDF>();
  QPDF& read = keep ? *keep : *pdf;
  read.processFile(file.c_str());
  auto pages = QPDFPageDocumentHelper(read).getAllPages();
  EXPECT_EQ(pages.size(), 1u) << file;
  if (pages.empty()) return {};
  auto page = pages[0].getObjectHandle();
  // The stream is decoded here, so the comparison holds whether or not the writer compressed it.
  const auto data = page.getKey("/Contents").getStreamData();
  if (info) *info = read.getTrailer().getKey("/Info");
  auto rotate = page.getKey("/Rotate");
  return {std::string(reinterpret_cast<const char*>(data->getBuffer()), data->getSize()),
          rotate.isInteger() ? rotate.getIntValueAsInt() : 0};
}

std::string run_tool(const std::string& command) {
  std::string out;
  // The shell runs the command and stderr is merged into the text. The exit status is dropped, so
  // callers judge by the words printed; a missing tool shows up as text without them.
  if (FILE* pipe = ::popen((command + " 2>&1").c_str(), "r")) {
    char buffer[4096];
    while (std::size_t got = std::fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, got);
    ::pclose(pipe);
  }
  return out;
}

class SeparatePdfs : public testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(home_.data_folder());
    auto pool = init_database(home_.database_file());
    ASSERT_TRUE(pool) << pool.error();
    state_ = std::make_shared<AppState>(*pool);
    fs::create_directories(home_.root() / "picked");
    // Canonical, because the paths in an answer are compared as text with ones built from this
    // folder.
    picked_ = fs::canonical(home_.root() / "picked");
    ASSERT_TRUE(register_output_directory(state_->output_directories, picked_));
    // Title, keywords, producer and date of this source all come out changed in an export; the
    // author comes out as it is.
    add_source("a", 3, "<< /Title (  Annual report ) /Author (Ann) /Keywords (alpha, beta gamma) "
                       "/Producer (Other) /CreationDate (D:20230102030405+01'00') >>");
    add_source("b", 2, "");
  }

  void add_source(const std::string& id, int pages, const std::string& info) {
    const fs::path file = home_.root() / "home" / "Documents" / (id + ".pdf");
    write_pdf(file, pages, id, info);
    (void)state_->source_registry.with([&](SourceRegistry& registry) {
      registry.insert({.source_id = id, .file_name = file.filename(), .file_path = file, .file_kind = "pdf"});
    });
  }

  // Source index 0 means a with three pages and 1 means b with two.
  commands::SeparatePdfsRequest request(std::vector<commands::SeparatePdfFile> files) {
    return {.job_id = "job-1",
            .destination_folder = picked_.string(),
            .source_ids = {"a", "b"},
            .files = std::move(files),
            .zip_name = std::nullopt,
            .keep_document_info = true};
  }

  // One page per output file, with its index counted from 0 and the rotation added to the page's
  // own.
  static commands::SeparatePdfFile file(std::string name, std::uint64_t source, std::uint64_t page, int rotation = 0) {
    return {std::move(name), {{.source_index = source, .page_index = page, .rotation = rotation}}};
  }

  std::vector<std::string> folder_names() {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(picked_)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  TempHome home_;
  testing_support::RecordingApp app_;
  std::shared_ptr<AppState> state_;
  fs::path picked_;
};

TEST_F(SeparatePdfs, LooseFilesHoldTheirPageTurnedAndTheInterfacesDocumentInfo) {
  // This file takes the first requested name, so the export has to write R-page-001-1.pdf and
  // leave it alone.
  write_pdf(picked_ / "R-page-001.pdf", 1, "existing");
  auto req = request({file("R-page-001.pdf", 0, 1, 90), file("R-page-002.pdf", 1, 0), file("R-page-003.pdf", 0, 1)});
  auto answer = commands::export_separate_pdfs(*state_, app_, req);
  ASSERT_TRUE(answer) << answer.error();
  // A taken name moves on to the next free one, which the answer tells.
  const std::vector<std::string> paths = (*answer)["paths"];
  ASSERT_EQ(paths, (std::vector<std::string>{(picked_ / "R-page-001-1.pdf").string(), (picked_ / "R-page-002.pdf").string(),
                                             (picked_ / "R-page-003.pdf").string()}));
  EXPECT_EQ(only_page(picked_ / "R-page-001.pdf").content, "% existing page 0");
  std::uint64_t total = 0;
  for (const auto& path : paths) {
    total += fs::file_size(path);
    const std::string check = run_tool("qpdf --check '" + path + "'");
    EXPECT_NE(check.find("No syntax or stream encoding errors"), std::string::npos) << check;
  }
  EXPECT_EQ((*answer)["output_bytes"], total);

  QPDFObjectHandle info;
  QPDF first;
  const PageSeen turned = only_page(paths[0], &info, &first);
  EXPECT_EQ(turned.content, "% a page 1");
  // The page's own 90 plus the requested 90.
  EXPECT_EQ(turned.rotate, 180);
  EXPECT_EQ(info.getKey("/Title").getUTF8Value(), "Annual report");
  EXPECT_EQ(info.getKey("/Author").getUTF8Value(), "Ann");
  EXPECT_EQ(info.getKey("/Keywords").getUTF8Value(), "alpha beta gamma");
  EXPECT_EQ(info.getKey("/Producer").getUTF8Value(), "Vorlane");
  // 03:04:05 in a zone one hour ahead is 02:04:05 in UTC.
  EXPECT_EQ(info.getKey("/CreationDate").getUTF8Value(), "D:20230102020405Z");
  EXPECT_TRUE(info.getKey("/ModDate").isString());
  // The same page listed again starts from its own rotation, not the last listing's.
  EXPECT_EQ(only_page(paths[2]).rotate, 90);

  // A file whose source has no /Info gets only the producer and the time.
  QPDF second;
  EXPECT_EQ(only_page(paths[1], &info, &second).content, "% b page 0");
  EXPECT_FALSE(info.hasKey("/Title"));
  EXPECT_EQ(info.getKey("/Producer").getUTF8Value(), "Vorlane");

  // What was written may be deleted again like any artifact of this run.
  ASSERT_TRUE(commands::delete_export_artifacts(*state_, paths));
  // The file that was there before the export is not among the answer's paths and survives the
  // deletion.
  EXPECT_EQ(folder_names(), std::vector<std::string>{"R-page-001.pdf"});
}

TEST_F(SeparatePdfs, WithoutDocumentInfoNoSourceEntryIsCarried) {
  auto req = request({file("x.pdf", 0, 0)});
  req.keep_document_info = false;
  auto answer = commands::export_separate_pdfs(*state_, app_, req);
  ASSERT_TRUE(answer) << answer.error();
  QPDFObjectHandle info;
  QPDF read;
  only_page(picked_ / "x.pdf", &info, &read);
  // Source a has a title, an author, keywords and a creation date, so carrying one of them over
  // would raise the count above the producer and the time.
  EXPECT_EQ(info.getDictAsMap().size(), 2u);
  EXPECT_EQ(info.getKey("/Producer").getUTF8Value(), "Vorlane");
  EXPECT_TRUE(info.hasKey("/ModDate"));
}

TEST_F(SeparatePdfs, OneZipOfStoredEntriesInOrder) {
  // The names are not in sorted order and the pages come from both sources, so the listing below
  // shows whether the request's order is kept.
  auto req = request({file("R-page-001.pdf", 1, 1), file("Überblick.pdf", 0, 0), file("R-page-003.pdf", 0, 2)});
  req.zip_name = "R.zip";
  auto answer = commands::export_separate_pdfs(*state_, app_, req);
  ASSERT_TRUE(answer) << answer.error();
  const fs::path zip = picked_ / "R.zip";
  EXPECT_EQ((*answer)["paths"], Json::array({zip.string()}));
  EXPECT_EQ((*answer)["output_bytes"], fs::file_size(zip));
  EXPECT_EQ(folder_names(), std::vector<std::string>{"R.zip"});  // no page file is left beside it
  EXPECT_EQ(run_tool("unzip -Z1 '" + zip.string() + "'"), "R-page-001.pdf\nÜberblick.pdf\nR-page-003.pdf\n");
  const std::string test = run_tool("unzip -tq '" + zip.string() + "'");
  EXPECT_NE(test.find("No errors detected"), std::string::npos) << test;
  const std::string listing = run_tool("unzip -Zl '" + zip.string() + "'");
  EXPECT_NE(listing.find("-rw-r--r--  2.0 unx"), std::string::npos) << listing;
  // defN is zipinfo's mark for a deflated entry.
  EXPECT_EQ(listing.find("defN"), std::string::npos) << listing;  // stored, never deflated

  const fs::path out = home_.root() / "unzipped";
  run_tool("unzip -q '" + zip.string() + "' -d '" + out.string() + "'");
  EXPECT_EQ(only_page(out / "R-page-001.pdf").content, "% b page 1");
  EXPECT_EQ(only_page(out / "Überblick.pdf").content, "% a page 0");
}

TEST_F(SeparatePdfs, AFailureOrACancelLeavesNothingOfTheRun) {
  struct Case {
    const char* name;
    std::optional<std::string> zip;
    bool cancel;
    std::string error;
  };
  for (const Case& c : {Case{"a page beyond its source, loose", std::nullopt, false, "page index 7 out of range"},
                        Case{"a page beyond its source, zipped", "R.zip", false, "page index 7 out of range"},
                        Case{"cancelled after the first file", std::nullopt, true, "Export canceled."},
                        Case{"cancelled after the first entry", "R.zip", true, "Export canceled."}}) {
    SCOPED_TRACE(c.name);
    testing_support::RecordingApp cancelling;
    // The hook runs inside emit, on the emitting thread, so the cancel is in place before the
    // export goes on to its next step.
    cancelling.on_emit = [&](const testing_support::RecordingApp::Event& event) {
      (void)commands::cancel_export(*state_, event.payload["job_id"].get<std::string>());
    };
    // Source a has three pages, so index 7 is out of range. A cancel case asks for index 1
    // instead, so that nothing but the cancel can end it. The good first file shows whether
    // earlier output is cleaned up.
    auto req = request({file("1.pdf", 0, 0), file("2.pdf", 0, c.cancel ? 1 : 7), file("3.pdf", 1, 0)});
    req.zip_name = c.zip;
    auto answer = commands::export_separate_pdfs(*state_, c.cancel ? cancelling : app_, req);
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error(), c.error);
    EXPECT_EQ(folder_names(), std::vector<std::string>{});
  }
}

TEST_F(SeparatePdfs, RefusedRequests) {
  auto blank = request({file("1.pdf", 0, 0)});
  blank.job_id = "  ";
  auto unknown = request({file("1.pdf", 0, 0)});
  // Nothing in the files refers to zz, yet the request is refused, so the whole id list is
  // checked.
  unknown.source_ids = {"a", "zz"};
  auto outside = request({file("1.pdf", 0, 0)});
  outside.destination_folder = (home_.root() / "home").string();
  for (const auto& [req, error] : std::vector<std::pair<commands::SeparatePdfsRequest, std::string>>{
           {blank, "Export job id is required."},
           {request({}), "No pages selected"},
           {unknown, "Source 'zz' is not registered."},
           {outside, "Choose an output folder before saving files."},
           {request({file("1.pdf", 2, 0)}), "source_index 2 out of range"}}) {
    auto answer = commands::export_separate_pdfs(*state_, app_, req);
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error(), error);
  }
  EXPECT_EQ(folder_names(), std::vector<std::string>{});
}

TEST(PdfDates, ReadAsTheInterfaceReadsThem) {
  // The first text is 03:04:05 UTC on the second of January. One hour ahead of UTC means 3600
  // seconds less, 1672625045, and an hour and a half behind means 5400 more, 1672634045. Parts
  // left out take their lowest value, so D:2023 is midnight on the first of January. Month 13, a
  // missing D: and a leading space are all refused.
  const std::vector<std::pair<std::string, std::optional<std::time_t>>> cases = {
      {"D:20230102030405Z", 1672628645},
      {"D:20230102030405+01'00'", 1672625045},
      {"D:20230102030405-0130", 1672634045},
      {"D:2023", 1672531200},
      {"D:20231301", std::nullopt},
      {"20230102", std::nullopt},
      {" D:20230102", std::nullopt},
  };
  for (const auto& [text, seconds] : cases) EXPECT_EQ(export_service::parse_pdf_date(text), seconds) << text;
}

}  // namespace
}  // namespace vorlane
