/*
 * Tests PDF export by writing small source files by hand, exporting chosen pages and reading the
 * result back with qpdf and pdfinfo. The fixture's build helper calls build_export_pdf with a
 * fixed target and checks either a sound output or a clean folder, so a test adds only what is
 * special to it. Output opens a result for inspection of its objects. The later tests compare
 * build_export_pdf with its relatives: the metadata reader must list the same pages, and
 * PageByPageExport must write the same bytes for one page.
 */
#include "services/export_service/pdf_assembly.h"

#include <gtest/gtest.h>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFWriter.hh>
#include <stdio.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "disk_faults.h"
#include "raw_pdf.h"
#include "services/pdf_metadata/pdf_metadata.h"
#include "temp_home.h"

namespace vorlane::export_service {
namespace {

namespace fs = std::filesystem;

// Runs a shell command and returns its output with standard error mixed in. status receives the
// raw wait status, so the exit code sits in its upper byte; it is left unchanged if the command
// cannot be started, which is why check_output starts it at -1.
std::string run_tool(const std::string& command, int& status) {
  std::string output;
  FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
  if (!pipe) return output;
  char chunk[4096];
  while (const std::size_t got = std::fread(chunk, 1, sizeof chunk, pipe)) output.append(chunk, got);
  status = ::pclose(pipe);
  return output;
}

// Bodies become objects numbered from 1 in list order, so references such as "2 0 R" are worked
// out by hand from the position. A "|" divides a dictionary from its stream data, and
// trailer_extra adds entries to the trailer.
void write_raw_pdf(const fs::path& file, const std::vector<std::string>& bodies, const std::string& trailer_extra = "") {
  std::ofstream(file, std::ios::binary) << testing_support::raw_pdf(bodies, trailer_extra);
}

// Catalog 1, pages node 2, then each page and its contents: `count` pages, page
// i showing "page i".
void write_pages(const fs::path& file, int count, const std::string& trailer_extra = "") {
  // The second body is a placeholder: the pages node needs the finished list of kids and is filled
  // in after the loop.
  std::vector<std::string> bodies{"<< /Type /Catalog /Pages 2 0 R >>", ""};
  std::string kids;
  for (int i = 0; i < count; ++i) {
    // A page and its contents take two numbers each after the first two objects, so page 2 is
    // object 7 and its contents object 8.
    const int page = 3 + 2 * i;
    kids += std::to_string(page) + " 0 R ";
    bodies.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents " + std::to_string(page + 1) +
                     " 0 R >>");
    bodies.push_back("<< >>|% page " + std::to_string(i));
  }
  bodies[1] = "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(count) + " >>";
  write_raw_pdf(file, bodies, trailer_extra);
}

// `source` rewritten by the library with object streams or encryption.
void rewrite(const fs::path& source, const fs::path& target, bool object_streams, const char* user_password = nullptr) {
  QPDF pdf;
  pdf.processFile(source.c_str());
  QPDFWriter writer(pdf, target.c_str());
  if (object_streams) writer.setObjectStreamMode(qpdf_o_generate);
  // An empty password is not the same as none: "" encrypts the file so that it opens without
  // asking, while nullptr leaves it unencrypted.
  if (user_password) {
    writer.setR6EncryptionParameters(user_password, "owner", true, true, true, true, true, true, qpdf_r3p_full, true);
  }
  writer.write();
}

template <typename T>
std::string error_of(const Result<T>& result) {
  // The marker text lets a comparison fail readably when a call succeeds unexpectedly, without
  // reading an error that is not there.
  return result ? "(no failure)" : result.error();
}

class PdfAssemblyTest : public testing::Test {
 protected:
  fs::path path(const std::string& name) const { return home_.root() / name; }

  // Every output must pass both readers.
  void check_output(const fs::path& file) {
    int status = -1;
    const std::string check = run_tool("qpdf --check '" + file.native() + "'", status);
    // A page listed twice is one shared object, which the checker reports as a
    // warning and nothing else.
    std::istringstream lines(check);
    for (std::string line; std::getline(lines, line);) {
      // Other warnings fail the test, so a new kind of damage cannot hide behind the accepted one.
      if (line.starts_with("WARNING")) EXPECT_NE(line.find("appears more than once in the pages tree"), std::string::npos) << check;
    }
    // qpdf exits with 3 when it found warnings but no errors; the shift takes that code out of the
    // wait status.
    EXPECT_TRUE(status == 0 || (status >> 8) == 3) << check;
    EXPECT_EQ(check.find("ERROR"), std::string::npos) << check;
    const std::string info = run_tool("pdfinfo '" + file.native() + "'", status);
    EXPECT_EQ(status, 0) << info;
  }

  // The output after a failure: nothing at the target, no temporary file.
  void expect_nothing_written(const fs::path& target) {
    // symlink_status does not follow links, so a dangling link left at the target would be noticed
    // too.
    EXPECT_FALSE(fs::exists(fs::symlink_status(target)));
    for (const auto& entry : fs::directory_iterator(target.parent_path())) {
      EXPECT_EQ(entry.path().filename().native().find(".part-"), std::string::npos) << entry.path();
    }
  }

  // Every result goes to the same out.pdf, so a test that builds again removes the earlier output
  // first; otherwise a later failure would seem to have left a file behind. The parameter fs hides
  // the namespace alias of that name inside the body.
  Result<fs::path> build(const std::vector<std::string>& sources, const std::vector<ExportPageSpec>& pages,
                         const FileSystem& fs = system_file_system()) {
    auto result = build_export_pdf(sources, pages, path("out.pdf"), fs);
    if (result) {
      EXPECT_EQ(*result, path("out.pdf"));
      check_output(*result);
    } else {
      expect_nothing_written(path("out.pdf"));
    }
    return result;
  }

  testing_support::TempHome home_;
};

// The output's objects by number, read from its own cross-reference stream.
struct Output {
  explicit Output(const fs::path& file) { pdf.processFile(file.c_str()); }
  // Reads the kids of the root node directly, which suits the flat page tree that the export
  // writes. A page exported twice appears twice here.
  std::vector<QPDFObjectHandle> kids() { return pdf.getRoot().getKey("/Pages").getKey("/Kids").getArrayAsVector(); }
  // Goes through all objects in the file and not only those a page reaches, so needless copies are
  // counted as well. For a stream the key is looked up in its dictionary.
  int count_type(const char* key, const char* value) {
    int n = 0;
    for (auto& object : pdf.getAllObjects()) {
      QPDFObjectHandle dict = object.isStream() ? object.getDict() : object;
      if (dict.isDictionary() && dict.getKey(key).isNameAndEquals(value)) ++n;
    }
    return n;
  }
  // The handles that kids() returns depend on this document, so it must outlive them. Calls on a
  // temporary Output work because it lasts until the end of the whole expression.
  QPDF pdf;
};

TEST_F(PdfAssemblyTest, BadInputFailsInPageOrderAndWritesNothing) {
  write_pages(path("ten.pdf"), 10);
  std::ofstream(path("garbage.pdf")) << "not a pdf at all";
  const std::string ten = path("ten.pdf"), missing = path("missing.pdf"), garbage = path("garbage.pdf");
  struct Case {
    std::vector<std::string> sources;
    std::vector<ExportPageSpec> pages;
    std::optional<std::string> error;  // none: it succeeds
  };
  // Both indices count from 0: ten.pdf has pages 0 to 9, so 10 is the first bad page, and with
  // three sources 3 is the first bad source. The fourth row succeeds because a missing source
  // matters only when a page names it.
  const Case cases[] = {
      {{ten}, {}, "No pages selected"},
      {{ten, ten, ten}, {{0, 0, 0}, {3, 0, 0}}, "source_index 3 out of range"},
      {{ten, missing}, {{1, 0, 0}}, "Source file not found: " + missing},
      {{ten, missing}, {{0, 0, 0}}, std::nullopt},
      {{ten}, {{0, 9, 0}, {0, 10, 0}}, "page index 10 out of range"},
      // The first error the page list meets wins, however the sources load.
      {{ten, garbage}, {{0, 10, 0}, {1, 0, 0}}, "page index 10 out of range"},
      {{ten, missing, garbage}, {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}}, "Source file not found: " + missing},
      // Each source's pages are checked on its own loader; the page list still decides.
      {{ten, ten}, {{0, 0, 0}, {1, 12, 0}, {0, 11, 0}}, "page index 12 out of range"},
      {{ten, ten}, {{0, 0, 0}, {1, 0, 0}, {0, 11, 0}, {1, 12, 0}}, "page index 11 out of range"},
      {{ten, ten, ten, ten, ten, ten}, {{5, 1, 0}, {4, 1, 0}, {3, 1, 0}, {2, 1, 0}, {1, 1, 0}, {0, 1, 0}, {5, 10, 0}, {0, 10, 0}},
       "page index 10 out of range"},
      {{ten, ten, ten, ten, ten, ten}, {{0, 1, 0}, {1, 1, 0}, {2, 1, 0}, {3, 1, 0}, {4, 1, 0}, {5, 10, 0}, {6, 0, 0}},
       "page index 10 out of range"},
      {{ten, ten, ten, ten, ten, ten}, {{0, 1, 0}, {1, 1, 0}, {2, 1, 0}, {3, 1, 0}, {4, 1, 0}, {6, 0, 0}, {5, 10, 0}},
       "source_index 6 out of range"},
  };
  for (const auto& c : cases) {
    auto result = build(c.sources, c.pages);
    if (c.error) {
      ASSERT_FALSE(result) << *c.error;
      EXPECT_EQ(result.error(), *c.error);
    } else {
      ASSERT_TRUE(result) << result.error();
      // Clears the target for the next row, whose failure check expects it to be absent.
      fs::remove(*result);
    }
  }
  // A file that is no PDF is named in the user's words.
  auto result = build({garbage}, {{0, 0, 0}});
  ASSERT_FALSE(result);
  // The message gives the bare file name in curly quotes, unlike the not-found error above, which
  // holds the full path.
  EXPECT_EQ(result.error(), "\u201Cgarbage.pdf\u201D can't be opened: it is damaged or not a PDF.");
}

TEST_F(PdfAssemblyTest, SourcesThatCannotBeUsedAreNamedOnEveryRoad) {
  write_pages(path("plain.pdf"), 2);
  // Three encrypted variants: two need a password, one of them with its objects packed into
  // streams, and the third has an empty user password and has to open like a plain file.
  rewrite(path("plain.pdf"), path("Locked.pdf"), false, "secret");
  rewrite(path("plain.pdf"), path("Locked streams.pdf"), true, "secret");
  rewrite(path("plain.pdf"), path("Open.pdf"), false, "");
  const std::string plain = testing_support::read_text(path("plain.pdf"));
  // Keeping the first third cuts off the end of the file, where the trailer stands.
  std::ofstream(path("Damaged.pdf"), std::ios::binary) << plain.substr(0, plain.size() / 3);
  // A well-formed tree without pages is treated like damage, so count_pdf_pages gives an error
  // here and not 0.
  write_raw_pdf(path("No pages.pdf"), {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [] /Count 0 >>"});
  // The /Info value is 2 to the power of 64, one more than the largest unsigned 64-bit number, so
  // reading it overflows. That has to end in the usual message.
  write_raw_pdf(path("Big number.pdf"), {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                         "<< /Type /Page /Parent 2 0 R >>"},
                " /Info 18446744073709551616");
  const struct {
    const char* file;
    std::string error;
  } cases[] = {
      {"Locked.pdf", "PDF source \"Locked.pdf\" is password-protected."},
      {"Locked streams.pdf", "PDF source \"Locked streams.pdf\" is password-protected."},
      {"Damaged.pdf", "\u201CDamaged.pdf\u201D can't be opened: it is damaged or not a PDF."},
      {"No pages.pdf", "\u201CNo pages.pdf\u201D can't be opened: it is damaged or not a PDF."},
      {"Big number.pdf", "\u201CBig number.pdf\u201D can't be opened: it is damaged or not a PDF."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string source = path(c.file);
    EXPECT_EQ(error_of(count_pdf_pages(source)), c.error);
    // The good source comes first in the page list, so the error has to name the second file and
    // no output may remain from the first page.
    EXPECT_EQ(error_of(build({path("plain.pdf"), source}, {{0, 0, 0}, {1, 0, 0}})), c.error);
    // One object serves both calls: after write_page has failed on the source, build must report
    // the same error again.
    PageByPageExport split({source});
    EXPECT_EQ(error_of(split.write_page({0, 0, 0}, path("x.pdf"))), c.error);
    EXPECT_EQ(error_of(split.build({{0, 0, 0}}, path("x.pdf"), [](QPDFObjectHandle) { return std::string("<< >>"); })),
              c.error);
  }
  // An empty user password opens a file as it always did.
  auto open = build({path("Open.pdf")}, {{0, 1, 0}});
  ASSERT_TRUE(open) << open.error();
  EXPECT_FALSE(Output(*open).pdf.isEncrypted());
}

TEST_F(PdfAssemblyTest, KeptObjectsAreNumberedBySourceThenTreeThenXref) {
  // Object numbers in each source rise with the page, so the kept ones keep that order.
  write_pages(path("a.pdf"), 3);
  // Only b has an /Info, written directly in the trailer; it turns up inside the output's
  // cross-reference stream below.
  write_pages(path("b.pdf"), 2, " /Info << /Title (B) >>");
  // b is named first, so its two kept objects come first.
  auto result = build({path("a.pdf"), path("b.pdf")}, {{1, 1, 0}, {0, 2, 0}, {1, 1, 0}, {0, 0, 0}});
  ASSERT_TRUE(result) << result.error();
  Output out(*result);
  // b's page 1 and its contents become 1 and 2. From a, page 0 becomes 3 and 4 and page 2 becomes
  // 5 and 6, whatever order they were asked for. The list b1, a2, b1, a0 therefore reads 1, 5, 1,
  // 3.
  std::vector<int> kids;
  for (auto& kid : out.kids()) kids.push_back(kid.getObjectID());
  // b's page 5 0 and contents, then a's pages 3 and 7 with their contents.
  EXPECT_EQ(kids, (std::vector<int>{1, 5, 1, 3}));
  // Six copied objects are followed by the new pages node 7, the catalog 8 and the cross-reference
  // stream 9. /Size is one more than the highest number, so 10.
  EXPECT_EQ(out.pdf.getRoot().getKey("/Pages").getObjectID(), 7);
  EXPECT_EQ(out.pdf.getRoot().getObjectID(), 8);
  EXPECT_EQ(out.pdf.getTrailer().getKey("/Size").getIntValue(), 10);
  EXPECT_EQ(out.pdf.getRoot().getKey("/Pages").getKey("/Count").getIntValue(), 4);
  const std::string bytes = testing_support::read_text(*result);
  EXPECT_NE(bytes.find("\n9 0 obj\n<< /Info << /Title (B) >> /Root 8 0 R /Type /XRef /Size 10"), std::string::npos);
  EXPECT_EQ(bytes.substr(0, 15), "%PDF-1.4\n%\xBB\xAD\xC0\xDE\n");
  // Four listed pages but three page objects, because b's page is shared by both of its places.
  EXPECT_EQ(out.count_type("/Type", "/Page"), 3);
  EXPECT_EQ(out.kids()[0].getKey("/Contents").getStreamData()->getSize(), 8u);  // "% page 1"
  EXPECT_EQ(out.kids()[0].getKey("/Parent").getObjectID(), 7);
}

TEST_F(PdfAssemblyTest, RotationsAddUpWithWrapAround) {
  struct Case {
    std::string rotate;  // the page's own entry, or empty
    std::int32_t rotation;
    std::int64_t expected;
  };
  // Sums are reduced to 0 to 359: 270 + 180 = 450 gives 90. A real number loses its fraction, and
  // text counts as 0. The sum wraps at 32 bits: 2147483647 + 1 becomes -2147483648, whose
  // remainder by 360 is -128, hence 232. 4294967386 is 2 to the power of 32 plus 90, so 90 is left
  // of it.
  const std::vector<Case> cases = {
      {"90", 180, 270},       {"270", 180, 90},  {"", -90, 270},       {"450", 90, 180},
      {"90.7", 90, 180},      {"-90", 0, -90},   {"(text)", 90, 90},   {"2147483647", 1, 232},
      {"4294967386", 0, 0},   {"4294967386", 90, 180},  {"100000000000000000000.0", 0, 0}, {"-100000000000000000000.0", 360, 232},
  };
  std::vector<std::string> bodies{"<< /Type /Catalog /Pages 2 0 R >>", ""};
  std::string kids;
  std::vector<ExportPageSpec> pages;
  // These pages have no contents, so page i is simply object 3 + i, and its rotation is tested at
  // index i of the output.
  for (std::size_t i = 0; i < cases.size(); ++i) {
    kids += std::to_string(3 + i) + " 0 R ";
    const std::string rotate = cases[i].rotate.empty() ? "" : " /Rotate " + cases[i].rotate;
    bodies.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100]" + rotate + " >>");
    pages.push_back({0, i, cases[i].rotation});
  }
  bodies[1] = "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(cases.size()) + " >>";
  write_raw_pdf(path("rotations.pdf"), bodies);
  auto result = build({path("rotations.pdf")}, pages);
  ASSERT_TRUE(result) << result.error();
  Output out(*result);
  auto out_kids = out.kids();
  for (std::size_t i = 0; i < cases.size(); ++i) {
    QPDFObjectHandle rotate = out_kids[i].getKey("/Rotate");
    // For an added turn of 0 the expected column is not read. The stored number is compared with
    // the source text instead, so -90 stays -90 and is not turned into 270.
    if (cases[i].rotation == 0) {
      // Left alone: whatever the page had stays as it was.
      if (!cases[i].rotate.empty() && rotate.isInteger()) {
        EXPECT_EQ(rotate.getIntValue(), std::stoll(cases[i].rotate));
      }
      continue;
    }
    ASSERT_TRUE(rotate.isInteger()) << cases[i].rotate;
    EXPECT_EQ(rotate.getIntValue(), cases[i].expected) << cases[i].rotate << " + " << cases[i].rotation;
  }
  // The loop skips these two because their turn is 0, so add_rotation is called directly. A real
  // that is too large stops at 2147483647, and 2147483647 modulo 360 is 127, whereas a large
  // integer keeps its low 32 bits.
  EXPECT_EQ(add_rotation(QPDFObjectHandle::newReal(1e20), 0), 127);  // saturates at 2147483647
  EXPECT_EQ(add_rotation(QPDFObjectHandle::parse("4294967386"), 0), 90);  // the low 32 bits
}

TEST_F(PdfAssemblyTest, InheritedAttributesAreCarriedDownAndATwiceListedPageIsOneObject) {
  // The first page takes /Rotate, /MediaBox and /Resources from the root node and /CropBox from
  // the node between. The second page has its own /Rotate 0, which must win over the inherited 90.
  write_raw_pdf(path("inherit.pdf"),
                {"<< /Type /Catalog /Pages 2 0 R >>",
                 "<< /Type /Pages /Kids [3 0 R] /Count 2 /Rotate 90 /MediaBox [0 0 300 400] /Resources 6 0 R >>",
                 "<< /Type /Pages /Parent 2 0 R /Kids [4 0 R 5 0 R] /Count 2 /CropBox [10 10 290 390] >>",
                 "<< /Type /Page /Parent 3 0 R >>", "<< /Type /Page /Parent 3 0 R /Rotate 0 >>",
                 "<< /Font << /F1 7 0 R >> >>", "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"});
  auto result = build({path("inherit.pdf")}, {{0, 0, 0}, {0, 1, 90}, {0, 1, 90}});
  ASSERT_TRUE(result) << result.error();
  Output out(*result);
  auto kids = out.kids();
  ASSERT_EQ(kids.size(), 3u);
  EXPECT_EQ(kids[0].getKey("/Rotate").getIntValue(), 90);
  EXPECT_EQ(kids[0].getKey("/MediaBox").unparse(), "[ 0 0 300 400 ]");
  EXPECT_EQ(kids[0].getKey("/CropBox").unparse(), "[ 10 10 290 390 ]");
  EXPECT_EQ(kids[0].getKey("/Resources").getKey("/Font").getKey("/F1").getKey("/BaseFont").getName(), "/Helvetica");
  // One object for both listings; its own /Rotate 0 took both turns.
  EXPECT_EQ(kids[1].getObjGen(), kids[2].getObjGen());
  // 0 + 90 + 90: each listing turns the same object, so the two turns add up on both places.
  EXPECT_EQ(kids[1].getKey("/Rotate").getIntValue(), 180);
  EXPECT_EQ(out.pdf.getRoot().getKey("/Pages").getKey("/Count").getIntValue(), 3);
  // The font is reached through inherited resources and still copied once. The single /Pages node
  // is the new one, so the source's two nodes were not taken along.
  EXPECT_EQ(out.count_type("/Type", "/Font"), 1);
  EXPECT_EQ(out.count_type("/Type", "/Pages"), 1);

  fs::remove(*result);
  result = build({path("inherit.pdf")}, {{0, 0, 90}});
  ASSERT_TRUE(result) << result.error();
  // An inherited turn counts as the starting point as well: 90 from the root plus 90 requested.
  EXPECT_EQ(Output(*result).kids()[0].getKey("/Rotate").getIntValue(), 180);
}

TEST_F(PdfAssemblyTest, InfoComesFromTheFirstLoadedSourceThatHasOne) {
  write_pages(path("none.pdf"), 1);
  // /Title is a reference to object 5, so the copy has to follow references out of the information
  // dictionary and not just take its entries.
  write_raw_pdf(path("info.pdf"), {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                   "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 10 10] >>",
                                   "<< /Title 5 0 R /Author (B) >>", "(Title of B)"},
                " /Info 4 0 R");
  write_pages(path("later.pdf"), 1, " /Info << /Title (C) >>");
  // The pages name the sources in the order 0, 2, 1. "First" follows that order and not the source
  // list, so info.pdf wins over later.pdf although later.pdf stands before it among the sources.
  auto result = build({path("none.pdf"), path("later.pdf"), path("info.pdf")}, {{0, 0, 0}, {2, 0, 0}, {1, 0, 0}});
  ASSERT_TRUE(result) << result.error();
  Output out(*result);
  QPDFObjectHandle info = out.pdf.getTrailer().getKey("/Info");
  ASSERT_TRUE(info.isIndirect());
  EXPECT_EQ(info.getKey("/Title").getUTF8Value(), "Title of B");
  EXPECT_EQ(info.getKey("/Author").getUTF8Value(), "B");
}

TEST_F(PdfAssemblyTest, ObjectStreamsAndEncryptionAreReadAsPlainObjects) {
  write_pages(path("plain.pdf"), 4, " /Info << /Title (Plain) >>");
  rewrite(path("plain.pdf"), path("objstm.pdf"), true);
  rewrite(path("plain.pdf"), path("open.pdf"), false, "");
  rewrite(path("plain.pdf"), path("locked.pdf"), false, "secret");
  // In objstm.pdf the objects lie packed in streams and in open.pdf they are encrypted. Both have
  // to come out as ordinary, readable objects.
  for (const char* name : {"objstm.pdf", "open.pdf"}) {
    auto result = build({path(name)}, {{0, 2, 0}, {0, 0, 0}});
    ASSERT_TRUE(result) << name << ": " << result.error();
    Output out(*result);
    // A second /XRef object would mean that the source's own cross-reference stream was copied as
    // if it were content.
    EXPECT_EQ(out.count_type("/Type", "/XRef"), 1) << name;  // the output's own
    EXPECT_EQ(out.count_type("/Type", "/ObjStm"), 0) << name;
    EXPECT_FALSE(out.pdf.isEncrypted()) << name;
    EXPECT_FALSE(out.pdf.getTrailer().hasKey("/Encrypt")) << name;
    auto data = out.kids()[0].getKey("/Contents").getStreamData();
    // Page index 2 was asked for first, so the first kid shows "page 2"; undecrypted data would
    // not match this text.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(data->getBuffer()), data->getSize()), "% page 2") << name;
    EXPECT_EQ(out.pdf.getTrailer().getKey("/Info").getKey("/Title").getUTF8Value(), "Plain") << name;
    fs::remove(*result);
  }
  auto locked = build({path("locked.pdf")}, {{0, 0, 0}});
  ASSERT_FALSE(locked);
  EXPECT_EQ(locked.error(), "PDF source \"locked.pdf\" is password-protected.");
}

TEST_F(PdfAssemblyTest, AFullDiskPartWayLeavesNoFile) {
  write_pages(path("pages.pdf"), 50);
  // The room is too small for the two pages, so the write fails after it has begun. The build
  // helper then checks that neither the target nor a temporary file is left.
  const FileSystem disk = testing_support::disk_with_room(200);
  auto result = build({path("pages.pdf")}, {{0, 0, 0}, {0, 49, 0}}, disk);
  ASSERT_FALSE(result);
  EXPECT_NE(result.error().find("No space left on device"), std::string::npos) << result.error();
}

TEST_F(PdfAssemblyTest, OnlyWhatTheExportedPagesReachIsCopied) {
  // Hand-made so the references are plain to read: page 1 (zero-based) links
  // to page 4 and has a widget whose field also has a widget on page 2.
  std::vector<std::string> bodies{"<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [4 0 R] >> >>", "",
                                  "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
                                  "<< /FT /Tx /T (name) /V (value) /Kids [36 0 R 37 0 R] >>"};
  std::string kids;
  for (int i = 0; i < 10; ++i) {
    // Objects 1 to 4 are fixed, then a page, its contents and its image take three numbers each:
    // page 1 is object 8, page 2 is 11 and page 4 is 17. The last image is 34, so the annotations
    // start at 35.
    const int page = 5 + 3 * i;
    kids += std::to_string(page) + " 0 R ";
    std::string annots;
    if (i == 1) annots = " /Annots [35 0 R 36 0 R]";
    if (i == 2) annots = " /Annots [37 0 R]";
    bodies.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Contents " + std::to_string(page + 1) +
                     " 0 R /Resources << /Font << /F1 3 0 R >> /XObject << /Im " + std::to_string(page + 2) +
                     " 0 R >> >>" + annots + " >>");
    bodies.push_back("<< >>|BT /F1 9 Tf (page " + std::to_string(i) + ") Tj ET /Im Do");
    // The one pixel of image data is the page's digit, so the copied image shows which page it
    // came from.
    bodies.push_back("<< /Type /XObject /Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceGray "
                     "/BitsPerComponent 8 >>|" + std::string(1, static_cast<char>('0' + i)));
  }
  bodies[1] = "<< /Type /Pages /Kids [" + kids + "] /Count 10 >>";
  // 35 link to page 4 (object 17), 36 and 37 the field's widgets, 38 and 39 their appearances.
  bodies.push_back("<< /Type /Annot /Subtype /Link /Rect [0 0 10 10] /Dest [17 0 R /XYZ 0 100 0] >>");
  // Both widgets point up to field 4 and the field points back to both. Following these links
  // without a limit would pull page 2 into an export of page 1.
  bodies.push_back("<< /Type /Annot /Subtype /Widget /Parent 4 0 R /P 8 0 R /Rect [0 0 10 10] /AP << /N 38 0 R >> >>");
  bodies.push_back("<< /Type /Annot /Subtype /Widget /Parent 4 0 R /P 11 0 R /Rect [0 0 10 10] /AP << /N 39 0 R >> >>");
  bodies.push_back("<< /Type /XObject /Subtype /Form /BBox [0 0 10 10] >>|% appearance one");
  bodies.push_back("<< /Type /XObject /Subtype /Form /BBox [0 0 10 10] >>|% appearance two");
  write_raw_pdf(path("ten.pdf"), bodies);

  auto result = build({path("ten.pdf")}, {{0, 1, 0}});
  ASSERT_TRUE(result) << result.error();
  Output out(*result);
  EXPECT_EQ(out.count_type("/Type", "/Page"), 1);
  EXPECT_EQ(out.count_type("/Type", "/Font"), 1);
  EXPECT_EQ(out.count_type("/Subtype", "/Image"), 1);
  EXPECT_EQ(out.count_type("/Subtype", "/Widget"), 1);
  EXPECT_EQ(out.count_type("/Subtype", "/Form"), 1);
  EXPECT_EQ(out.count_type("/Type", "/Catalog"), 1);  // the new one
  // page, contents, image, font, link, widget, appearance, field, pages node, catalog, xref
  EXPECT_EQ(out.pdf.getTrailer().getKey("/Size").getIntValue(), 12);
  QPDFObjectHandle page = out.kids()[0];
  auto image = page.getKey("/Resources").getKey("/XObject").getKey("/Im").getStreamData();
  // "1" is the image of page 1; the nine other images were left behind.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(image->getBuffer()), image->getSize()), "1");
  auto annots = page.getKey("/Annots").getArrayAsVector();
  ASSERT_EQ(annots.size(), 2u);
  // The link stays, but its target page is not exported, so the reference becomes null. Copying it
  // would bring in page 4 with its contents and image.
  EXPECT_TRUE(annots[0].getKey("/Dest").getArrayItem(0).isNull());
  // The widget's field comes along, with the exported widget as its only kid.
  QPDFObjectHandle field = annots[1].getKey("/Parent");
  EXPECT_EQ(field.getKey("/V").getUTF8Value(), "value");
  EXPECT_EQ(field.getKey("/Kids").unparse(), "[ " + annots[1].unparse() + " ]");
  // The new catalog has to list the field again, since the source's catalog is not copied and its
  // /AcroForm would be lost with it.
  EXPECT_EQ(out.pdf.getRoot().getKey("/AcroForm").getKey("/Fields").unparse(), "[ " + field.unparse() + " ]");
  // The widget's /P must follow its page to the new object number.
  EXPECT_EQ(annots[1].getKey("/P").getObjGen(), page.getObjGen());
  auto appearance = annots[1].getKey("/AP").getKey("/N").getStreamData();
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(appearance->getBuffer()), appearance->getSize()),
            "% appearance one");
}

TEST_F(PdfAssemblyTest, DamagedSourcesEndCleanly) {
  // A tree whose node lists itself and the root (both passed over) and a page
  // twice (two pages).
  write_raw_pdf(path("loop.pdf"), {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 9 >>",
                                   "<< /Type /Pages /Parent 2 0 R /Kids [3 0 R 2 0 R 5 0 R 5 0 R] /Count 9 >>",
                                   "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 10 10] >>",
                                   "<< /Type /Page /Parent 5 0 R /MediaBox [0 0 20 20] >>"});
  // The order is object 5, object 5 again, then object 4. The stated /Count of 9 is wrong and is
  // not relied on.
  EXPECT_EQ(count_pdf_pages(path("loop.pdf")), 3u);
  auto result = build({path("loop.pdf")}, {{0, 0, 0}, {0, 2, 0}});
  ASSERT_TRUE(result) << result.error();
  // Page 0 is object 5, 20 wide, and page 2 is object 4, 10 wide, so index 3 below is the first
  // one out of range.
  EXPECT_EQ(Output(*result).kids()[0].getKey("/MediaBox").unparse(), "[ 0 0 20 20 ]");
  EXPECT_EQ(Output(*result).kids()[1].getKey("/MediaBox").unparse(), "[ 0 0 10 10 ]");
  fs::remove(*result);
  EXPECT_EQ(build({path("loop.pdf")}, {{0, 3, 0}}).error(), "page index 3 out of range");

  // 100 levels of nodes above one page that inherits the root's /MediaBox.
  std::vector<std::string> deep{"<< /Type /Catalog /Pages 2 0 R >>"};
  // Level n is object n + 2, its parent n + 1 and its kid n + 3. Level 99 is therefore object 101,
  // and its kid 102 is the page added after the loop.
  for (int level = 0; level < 100; ++level) {
    const std::string parent = level == 0 ? "" : " /Parent " + std::to_string(level + 1) + " 0 R";
    const std::string box = level == 0 ? " /MediaBox [0 0 33 44]" : "";
    deep.push_back("<< /Type /Pages" + parent + box + " /Kids [" + std::to_string(level + 3) + " 0 R] /Count 1 >>");
  }
  deep.push_back("<< /Type /Page /Parent 101 0 R >>");
  write_raw_pdf(path("deep.pdf"), deep);
  result = build({path("deep.pdf")}, {{0, 0, 0}});
  ASSERT_TRUE(result) << result.error();
  // The box has to come down through the whole chain of 100 nodes, so a small limit on depth would
  // lose it.
  EXPECT_EQ(Output(*result).kids()[0].getKey("/MediaBox").unparse(), "[ 0 0 33 44 ]");
  fs::remove(*result);

  // A file cut in half either fails with the library's text or gives a sound file.
  write_pages(path("whole.pdf"), 20);
  const std::string whole = testing_support::read_text(path("whole.pdf"));
  std::ofstream(path("cut.pdf"), std::ios::binary) << whole.substr(0, whole.size() / 2);
  result = build({path("cut.pdf")}, {{0, 0, 0}});
  // Either outcome is accepted here because build has already checked the file, or the absence of
  // one. What remains to be shown is that a failure has a text.
  if (result) {
    fs::remove(*result);
  } else {
    EXPECT_FALSE(result.error().empty());
  }
  // Two bad sources: the one the page list meets first names the error.
  std::ofstream(path("garbage.pdf")) << "%PDF-1.4 and nothing else";
  // loop.pdf has three pages, so index 5 is out of range. That entry comes first in the page list,
  // before garbage.pdf is named, although garbage.pdf is the first source.
  result = build({path("garbage.pdf"), path("loop.pdf")}, {{1, 5, 0}, {0, 0, 0}});
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "page index 5 out of range");
}

// Page i of a shape is told by its width; a page that inherits its box has the
// width of the node that gives it.
std::string sized_page(int parent, int width) {
  return "<< /Type /Page /Parent " + std::to_string(parent) + " 0 R /MediaBox [0 0 " + std::to_string(width) +
         " 50] >>";
}

// One page tree, ordinary or odd, with the page widths a reader should find in it. The widths give
// both the number and the order of the pages.
struct TreeShape {
  const char* name;
  std::vector<std::string> bodies;
  std::vector<double> widths;  // of the pages in page-tree order
  bool library_lists_them = true;  // qpdf's own page list agrees
};

std::vector<TreeShape> tree_shapes() {
  const std::string catalog = "<< /Type /Catalog /Pages 2 0 R >>";
  // Repeats count again: a node listed twice gives 101, 102, 101, 102. Only a node that is already
  // open above is passed over. /Kids makes a dictionary a node whatever its /Type says, and kids
  // that are no dictionary, such as the number 7 or the absent object 9, are skipped. Where the
  // catalog points at a page, the tree is found through that page's /Parent.
  return {
      {"a page listed twice",
       {catalog, "<< /Type /Pages /Kids [3 0 R 3 0 R 4 0 R] /Count 3 >>", sized_page(2, 101), sized_page(2, 102)},
       {101, 101, 102}},
      {"a twice-listed page that inherits its box",
       {catalog, "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 3 /MediaBox [0 0 300 50] >>",
        "<< /Type /Pages /Parent 2 0 R /Kids [5 0 R 5 0 R] /Count 2 >>", sized_page(2, 102),
        "<< /Type /Page /Parent 3 0 R >>"},
       {300, 300, 102}},
      {"a node listed twice",
       {catalog, "<< /Type /Pages /Kids [3 0 R 3 0 R] /Count 4 >>",
        "<< /Type /Pages /Parent 2 0 R /Kids [4 0 R 5 0 R] /Count 2 >>", sized_page(3, 101), sized_page(3, 102)},
       {101, 102, 101, 102},
       false},
      {"direct kids",
       {catalog,
        "<< /Type /Pages /Kids [<< /Type /Page /Parent 2 0 R /MediaBox [0 0 101 50] >> 3 0 R "
        "<< /Kids [4 0 R] /Count 1 >>] /Count 3 >>",
        sized_page(2, 102), "<< /Type /Page /MediaBox [0 0 103 50] >>"},
       {101, 102, 103}},
      {"a root that names a page of the tree",
       {"<< /Type /Catalog /Pages 3 0 R >>", "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>", sized_page(2, 101),
        sized_page(2, 102)},
       {101, 102}},
      {"a root that is the only page", {catalog, "<< /Type /Page /MediaBox [0 0 101 50] >>"}, {101}, false},
      {"pages without /Type and a node typed as a page",
       {catalog, "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>", "<< /Parent 2 0 R /MediaBox [0 0 101 50] >>",
        "<< /Type /Page /Parent 2 0 R /Kids [5 0 R] >>", sized_page(4, 102)},
       {101, 102},
       false},
      {"a kid that loops back to the root",
       {catalog, "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>",
        "<< /Type /Pages /Parent 2 0 R /Kids [2 0 R 5 0 R] /Count 1 >>", sized_page(2, 102), sized_page(3, 101)},
       {101, 102},
       false},
      {"kids that are no dictionary",
       {catalog, "<< /Type /Pages /Kids [3 0 R 9 0 R 7 (text) 4 0 R] /Count 2 >>", sized_page(2, 101),
        sized_page(2, 102)},
       {101, 102},
       false},
  };
}

// Takes the right edge minus the left one. The page needs its own /MediaBox, which exported pages
// have because inherited entries are written into them.
double width_of(QPDFObjectHandle page) {
  QPDFObjectHandle box = page.getKey("/MediaBox");
  return box.getArrayItem(2).getNumericValue() - box.getArrayItem(0).getNumericValue();
}

// The rotation the metadata answers is the one the exported page shows,
// however the source stores it, before and after a turn is added.
TEST_F(PdfAssemblyTest, ExportedPagesTurnAsTheMetadataSays) {
  struct Case {
    const char* name;
    std::string page;    // the page's own entries
    std::string parent;  // its parent's
    std::string object;  // object 4
    std::int64_t rotation;
  };
  // 450 is reduced to 90 and -90 becomes 270, also when the value sits behind a reference. An
  // entry of the page's own that is no number counts as 0 and does not fall back to the parent's
  // 180; that holds for a name and for a stored null.
  const Case cases[] = {
      {"its own", "/Rotate 90", "/Rotate 180", "null", 90},
      {"its own by reference", "/Rotate 4 0 R", "/Rotate 180", "90", 90},
      {"a reference beyond a turn", "/Rotate 4 0 R", "", "450", 90},
      {"inherited by reference", "", "/Rotate 4 0 R", "-90", 270},
      {"a reference to a name", "/Rotate 4 0 R", "/Rotate 180", "/Ninety", 0},
      {"a stored null", "/Rotate null", "/Rotate 180", "null", 0},
  };
  // Brings a stored turn into 0 to 359 so that -90 and 270 compare as equal. The second addition
  // is needed because % keeps the sign of a negative number.
  const auto shown = [](QPDFObjectHandle page) -> std::int64_t {
    QPDFObjectHandle rotate = page.getKey("/Rotate");
    if (!rotate.isInteger()) return 0;
    return ((rotate.getIntValue() % 360) + 360) % 360;
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path source = path("turned.pdf");
    write_raw_pdf(source, {"<< /Type /Catalog /Pages 2 0 R >>",
                           "<< /Type /Pages /Kids [3 0 R] /Count 1 /MediaBox [0 0 100 100] " + c.parent + " >>",
                           "<< /Type /Page /Parent 2 0 R " + c.page + " >>", c.object});
    const auto metadata = pdf_metadata::measure_pdf_file(source);
    ASSERT_TRUE(metadata) << metadata.error();
    EXPECT_EQ(metadata->pages.at(0).rotation, c.rotation);
    // With 0 the page's entry may be left as stored, with 90 it is worked out anew, so the two
    // passes cover both ways of writing it.
    for (const std::int32_t added : {0, 90}) {
      auto result = build({source.native()}, {{0, 0, added}});
      ASSERT_TRUE(result) << result.error();
      EXPECT_EQ(shown(Output(*result).kids().at(0)), (c.rotation + added) % 360) << "turned by " << added;
      fs::remove(*result);
    }
  }
}

// The workspace shows the metadata's pages and sends their indices, so the
// export of every index must write exactly the page the metadata listed there.
TEST_F(PdfAssemblyTest, ExportWritesExactlyThePagesTheMetadataLists) {
  for (const auto& shape : tree_shapes()) {
    SCOPED_TRACE(shape.name);
    const fs::path source = path("shape.pdf");
    write_raw_pdf(source, shape.bodies);
    const auto metadata = pdf_metadata::measure_pdf_file(source);
    ASSERT_TRUE(metadata) << metadata.error();
    std::vector<double> listed;
    for (const auto& page : metadata->pages) listed.push_back(page.width);
    EXPECT_EQ(listed, shape.widths);
    EXPECT_EQ(count_pdf_pages(source), shape.widths.size());
    // Where qpdf can list the shape, its count is a second opinion that does not depend on the
    // project's own walk of the tree. The shapes marked false are left out because its list
    // differs.
    if (shape.library_lists_them) {
      QPDF reference;
      reference.setSuppressWarnings(true);
      reference.processFile(source.c_str());
      // getAllPages may throw on an odd tree. Catching it records a failure for this shape and
      // lets the remaining ones run.
      try {
        EXPECT_EQ(reference.getAllPages().size(), shape.widths.size());
      } catch (const std::exception& e) {
        ADD_FAILURE() << e.what();
      }
    }

    std::vector<ExportPageSpec> all;
    for (std::uint64_t i = 0; i < shape.widths.size(); ++i) all.push_back({0, i, 0});
    auto result = build({source.native()}, all);
    ASSERT_TRUE(result) << result.error();
    {
      // The block closes the output before the file is removed below.
      Output out(*result);
      std::vector<double> written;
      for (auto& kid : out.kids()) written.push_back(width_of(kid));
      EXPECT_EQ(written, shape.widths);
    }
    fs::remove(*result);

    // A single object writes all the pages in turn, so a page that is listed twice must come out
    // right the second time as well.
    PageByPageExport split({source.native()});
    for (std::size_t i = 0; i < all.size(); ++i) {
      const fs::path file = path("page-" + std::to_string(i) + ".pdf");
      auto page = split.write_page(all[i], file);
      ASSERT_TRUE(page) << page.error();
      check_output(*page);
      Output out(*page);
      ASSERT_EQ(out.kids().size(), 1u);
      EXPECT_EQ(width_of(out.kids()[0]), shape.widths[i]);
      fs::remove(*page);
    }
  }
}

// Stream data copied from the source file as it lies there is byte for byte
// what the library reads: data with "endstream" inside it, a /Length by
// reference, CR LF after the keyword, a stream larger than the writer's
// buffer. The same file behind a few bytes before its header, which the
// library reads but whose offsets no longer count from the start, gives the
// same output; and a wrong /Length gives the data the library recovers.
TEST_F(PdfAssemblyTest, StreamDataCopiedFromTheFileIsWhatTheLibraryReads) {
  std::string big(PdfWriter::kBufferSize * 2, '\0');
  // The bytes depend on their position beyond a simple repeat, so a block that was copied twice,
  // dropped or moved would show up in the comparison.
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 131 + i / 1021);
  // Object 4 has "endstream" inside its data and ">>" inside a string, which would mislead a plain
  // text search for either. Object 5 is written out by hand to get the CR LF, and its length, 5
  // for "% two", stands in object 7. The image is twice the writer's buffer size.
  const std::vector<std::string> bodies{
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents [4 0 R 5 0 R] "
      "/Resources << /XObject << /Im 6 0 R >> >> >>",
      "<< /Note (a >> b) >>|% one\nendstream\n% still one",
      "<< /Length 7 0 R >>\r\nstream\r\n% two\nendstream",
      "<< /Type /XObject /Subtype /Image /Width 512 /Height 512 /ColorSpace /DeviceGray /BitsPerComponent 8 >>|" + big,
      "5",
  };
  write_raw_pdf(path("plain.pdf"), bodies);
  const std::string plain = testing_support::read_text(path("plain.pdf"));
  // The four spaces move the header and everything after it by four bytes, while the offsets
  // written in the file stay the same.
  std::ofstream(path("behind.pdf"), std::ios::binary) << "    " + plain;
  auto from_plain = build({path("plain.pdf")}, {{0, 0, 0}});
  ASSERT_TRUE(from_plain) << from_plain.error();
  const std::string copied = testing_support::read_text(*from_plain);
  fs::remove(*from_plain);
  auto from_behind = build({path("behind.pdf")}, {{0, 0, 0}});
  ASSERT_TRUE(from_behind) << from_behind.error();
  EXPECT_EQ(testing_support::read_text(*from_behind), copied);
  fs::remove(*from_behind);

  std::string damaged = plain;
  // The data of object 4 is 27 bytes: 5 for "% one", 1 for the line end, 9 for "endstream", 1 more
  // line end and 11 for "% still one".
  const auto length = damaged.find("/Length 27");
  ASSERT_NE(length, std::string::npos);
  // The new text is as long as the old one, so the stated length becomes wrong but the objects
  // after it keep their offsets.
  damaged.replace(length, 10, "/Length 20");
  std::ofstream(path("damaged.pdf"), std::ios::binary) << damaged;
  auto from_damaged = build({path("damaged.pdf")}, {{0, 0, 0}});
  ASSERT_TRUE(from_damaged) << from_damaged.error();
  // The expected bytes come from a separate qpdf reading of the same damaged file, so the test
  // does not fix what the recovery yields, only that the export agrees with it. Raw data is
  // compared, before any decoding.
  QPDF library;
  library.setSuppressWarnings(true);
  library.processFile(path("damaged.pdf").c_str());
  const auto expected = library.getObject(4, 0).getRawStreamData();
  const auto written = Output(*from_damaged).kids()[0].getKey("/Contents").getArrayItem(0).getRawStreamData();
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(written->getBuffer()), written->getSize()),
            std::string(reinterpret_cast<const char*>(expected->getBuffer()), expected->getSize()));
}

// One parse for all pages gives each page the very file that a one-page
// export of it gives: only that page's objects, its own turn only.
TEST_F(PdfAssemblyTest, PageByPageWritesWhatAOnePageExportWrites) {
  write_raw_pdf(path("a.pdf"),
                {"<< /Type /Catalog /Pages 2 0 R >>",
                 "<< /Type /Pages /Kids [3 0 R 4 0 R 3 0 R] /Count 3 /Rotate 90 /MediaBox [0 0 300 400] >>",
                 "<< /Type /Page /Parent 2 0 R /Contents 5 0 R /Resources << /Font << /F1 7 0 R >> >> >>",
                 "<< /Type /Page /Parent 2 0 R /Contents 6 0 R >>", "<< >>|BT /F1 9 Tf (one) Tj ET", "<< >>|% two",
                 "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"},
                " /Info << /Title (A) >>");
  write_pages(path("b.pdf"), 3);
  const std::vector<std::string> sources{path("a.pdf"), path("b.pdf")};
  // Object 3 is written with turns of 90, 180 and -90. On top of the inherited 90 these must give
  // 180, 270 and 0; if the turns piled up from one call to the next, the second and third files
  // would differ from their one-page exports.
  const std::vector<ExportPageSpec> pages{{0, 0, 90}, {1, 2, 0}, {0, 1, 0}, {0, 0, 180}, {0, 2, -90}, {1, 0, 270}};
  PageByPageExport split(sources);
  for (std::size_t k = 0; k < pages.size(); ++k) {
    SCOPED_TRACE(k);
    auto one = build_export_pdf(sources, {pages[k]}, path("one.pdf"));
    ASSERT_TRUE(one) << one.error();
    auto page = split.write_page(pages[k], path("split.pdf"));
    ASSERT_TRUE(page) << page.error();
    // Compares whole files byte by byte, so object numbers and the information dictionary have to
    // agree too, not just what the page shows.
    EXPECT_EQ(testing_support::read_text(*page), testing_support::read_text(*one));
    check_output(*page);
    fs::remove(*one);
    fs::remove(*page);
  }
  // The sources stay parsed: a page after the file is gone is still written.
  fs::remove(path("b.pdf"));
  // Page 1 of b was not written in the loop, so this cannot come from a page kept earlier; it
  // needs the parsed source itself.
  auto after = split.write_page({1, 1, 0}, path("after.pdf"));
  ASSERT_TRUE(after) << after.error();
  EXPECT_EQ(Output(*after).kids().size(), 1u);
  // Errors name the page that meets them, as the one-page export does.
  EXPECT_EQ(split.write_page({2, 0, 0}, path("x.pdf")).error(), "source_index 2 out of range");
  EXPECT_EQ(split.write_page({0, 3, 0}, path("x.pdf")).error(), "page index 3 out of range");
  // Creating the object with a missing file reports nothing; the error comes from the first page
  // that needs the source.
  PageByPageExport missing({path("gone.pdf")});
  EXPECT_EQ(missing.write_page({0, 0, 0}, path("x.pdf")).error(), "Source file not found: " + path("gone.pdf").native());
  // Covers the three failed calls above, which shared this target.
  expect_nothing_written(path("x.pdf"));
}

}  // namespace
}  // namespace vorlane::export_service
