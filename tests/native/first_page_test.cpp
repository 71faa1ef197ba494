/*
 * Small PDFs are built from object texts, dropped into a host session, and the one-page PDF that
 * the host cuts out is taken apart again. A test passes through the fixture in a fixed order:
 * `registered` writes the bytes to disk and yields a source id, `first_page` asks for the cut, and
 * `decoded` turns the base64 answer into bytes that qpdf reopens. A refusal comes back as a JSON
 * object with an `error` key, so most refusals are compared as whole answers.
 */
#include <gtest/gtest.h>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <sodium.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "invoke_host.h"
#include "raw_pdf.h"
#include "temp_home.h"

namespace vorlane {
namespace {

namespace fs = std::filesystem;
using testing_support::HostSession;
using testing_support::raw_pdf;
using testing_support::TempHome;

// The default is an empty object, so a command sent without arguments still carries `args`; the
// missing-key check at the end depends on that.
Json cmd(const char* name, Json args = Json::object()) { return Json{{"cmd", name}, {"args", std::move(args)}}; }

// Three pages under a node that gives them their box, turn and font; each shows its number.
std::vector<std::string> three_pages(const std::string& catalog_extra = "") {
  // An entry's place in the list, counted from one, is its object number: `/Pages 2 0 R` means the
  // second string and `/F1 9 0 R` the last. Inserting an entry shifts the references after it.
  // `catalog_extra` lands inside the catalog dictionary, so it has to be whole key and value
  // pairs.
  return {"<< /Type /Catalog /Pages 2 0 R" + catalog_extra + " >>",
          "<< /Type /Pages /Kids [3 0 R 5 0 R 7 0 R] /Count 3 /MediaBox [0 0 300 200] /Rotate 90"
          " /Resources << /Font << /F1 9 0 R >> >> >>",
          "<< /Type /Page /Parent 2 0 R /Contents 4 0 R >>",
          "<< >>|BT /F1 12 Tf 10 10 Td (page 1) Tj ET",
          "<< /Type /Page /Parent 2 0 R /Contents 6 0 R >>",
          "<< >>|BT /F1 12 Tf 10 10 Td (page 2) Tj ET",
          "<< /Type /Page /Parent 2 0 R /Contents 8 0 R >>",
          "<< >>|BT /F1 12 Tf 10 10 Td (page 3) Tj ET",
          "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"};
}

std::string decoded(const std::string& base64) {
  // Base64 turns four characters into at most three bytes, so a buffer as long as the text is
  // large enough; the resize below trims it to the decoded length.
  std::string out(base64.size(), '\0');
  std::size_t length = 0;
  // No characters are given to ignore and no end pointer is passed, so a line break or other stray
  // character makes the decoding fail instead of ending it early.
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), base64.c_str(), base64.size(),
                        nullptr, &length, nullptr, sodium_base64_VARIANT_ORIGINAL) != 0)
    ADD_FAILURE() << "not base64";
  out.resize(length);
  return out;
}

class FirstPageHost : public ::testing::Test {
 protected:
  // Returns the source id that the host gave the file, or an empty string after recording a
  // failure; a gtest ASSERT cannot be used in a function that returns a value.
  std::string registered(const char* name, const std::string& bytes) {
    const fs::path file = home_.root() / "home" / "Documents" / name;
    fs::create_directories(file.parent_path());
    // The unnamed stream closes at the end of this statement, so the bytes are on disk before the
    // host is told of the file. `fs::canonical` below also needs the file to exist.
    std::ofstream(file, std::ios::binary) << bytes;
    const Json answer = host_.ask(cmd("register_dropped_paths", {{"paths", Json::array({fs::canonical(file).string()})}}));
    if (!answer.contains("ok") || answer["ok"].empty()) {
      ADD_FAILURE() << answer.dump();
      return {};
    }
    return answer["ok"][0]["source_id"];
  }

  Json first_page(const std::string& id) { return host_.ask(cmd("read_source_first_page", {{"sourceId", id}})); }

  // `host_` is built from `home_`, so `home_` must stay declared first; it is then also destroyed
  // last, after the session has ended.
  TempHome home_;
  HostSession host_{home_};
};

TEST_F(FirstPageHost, TheFirstPageComesAloneWithWhatItInherits) {
  // `/PageMode` is a catalog entry that does not lead to a refusal, unlike `/OCProperties` and
  // `/AcroForm` further down.
  const Json answer = first_page(registered("three.pdf", raw_pdf(three_pages(" /PageMode /UseOutlines"))));
  ASSERT_TRUE(answer.contains("bytes")) << answer.dump();
  const std::string bytes = decoded(answer["bytes"]);
  QPDF pdf;
  // qpdf reads from this buffer without copying it, so `bytes` has to outlive `pdf`.
  pdf.processMemoryFile("first page", bytes.data(), bytes.size());
  EXPECT_FALSE(pdf.anyWarnings());
  const auto pages = QPDFPageDocumentHelper(pdf).getAllPages();
  ASSERT_EQ(pages.size(), 1u);
  QPDFObjectHandle page = pages[0].getObjectHandle();
  // `getKey` looks only in the page's own dictionary and does not climb to `/Parent`, so the
  // inherited values must have been written onto the page itself.
  EXPECT_EQ(page.getKey("/MediaBox").unparse(), "[ 0 0 300 200 ]");
  EXPECT_EQ(page.getKey("/Rotate").getIntValue(), 90);
  EXPECT_EQ(page.getKey("/Resources").getKey("/Font").getKey("/F1").getKey("/BaseFont").unparse(), "/Helvetica");
  const auto contents = page.getKey("/Contents").getStreamData();
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(contents->getBuffer()), contents->getSize()),
            "BT /F1 12 Tf 10 10 Td (page 1) Tj ET");
  // Nothing of the other pages is carried along.
  EXPECT_EQ(bytes.find("page 2"), std::string::npos);
  EXPECT_EQ(bytes.find("page 3"), std::string::npos);
}

// A resource whose name holds "#" keeps the name its page's contents use.
TEST_F(FirstPageHost, NamesWithHashComeThroughTheCut) {
  const Json answer = first_page(registered(
      "names.pdf", raw_pdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                            "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 60] /Contents 4 0 R"
                            " /Resources << /Font << /#23Accepted 5 0 R >> /XObject << /Im#23 6 0 R >> >> >>",
                            "<< >>|BT /#23Accepted 12 Tf (One) Tj ET /Im#23 Do",
                            "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
                            "<< /Type /XObject /Subtype /Form /BBox [0 0 10 10] >>|0 0 10 10 re f"})));
  ASSERT_TRUE(answer.contains("bytes")) << answer.dump();
  const std::string bytes = decoded(answer["bytes"]);
  QPDF pdf;
  pdf.processMemoryFile("first page", bytes.data(), bytes.size());
  EXPECT_FALSE(pdf.anyWarnings());
  QPDFObjectHandle resources = QPDFPageDocumentHelper(pdf).getAllPages().at(0).getObjectHandle().getKey("/Resources");
  // In a PDF name `#23` stands for the character `#`, and qpdf hands out names with such escapes
  // resolved: `/#23Accepted` is reported as `/#Accepted`.
  EXPECT_EQ(resources.getKey("/Font").getKeys(), std::set<std::string>{"/#Accepted"});
  EXPECT_EQ(resources.getKey("/XObject").getKeys(), std::set<std::string>{"/Im#"});
  EXPECT_NE(bytes.find("/#23Accepted"), std::string::npos);
}

TEST_F(FirstPageHost, DocumentsWhosePagesDependOnMoreAreRefusedWithTheReason) {
  std::string damaged = raw_pdf(three_pages());
  // "startxref\n" is ten characters long, so the position found plus 10 is the first digit of the
  // table's offset; an offset of 812, for instance, would become 912.
  damaged.replace(damaged.find("startxref\n") + 10, 1, "9");  // a table that is not where it is said to be
  const struct {
    const char* name;
    std::string bytes;
    std::string error;
  } cases[] = {
      {"layers.pdf", raw_pdf(three_pages(" /OCProperties << /OCGs [] /D << >> >>")),
       "The document's /OCProperties may change how its pages are drawn."},
      {"form.pdf", raw_pdf(three_pages(" /AcroForm << /Fields [] /NeedAppearances true >>")),
       "The document's /AcroForm may change how its pages are drawn."},
      {"damaged.pdf", damaged, "The file needed repair."},
  };
  for (const auto& c : cases) {
    // Comparing the whole object also shows that no `bytes` come along with the error.
    EXPECT_EQ(first_page(registered(c.name, c.bytes)), (Json{{"error", c.error}})) << c.name;
  }
  // Only the presence of an error is required here, not its wording.
  const Json not_pdf = first_page(registered("text.pdf", "not a PDF at all"));
  EXPECT_TRUE(not_pdf.contains("error")) << not_pdf.dump();
  EXPECT_EQ(first_page("nope"), (Json{{"error", "Source is not registered in this session."}}));
  EXPECT_EQ(host_.ask(cmd("read_source_first_page")),
            (Json{{"error", "command read_source_first_page missing required key sourceId"}}));
}

}  // namespace
}  // namespace vorlane
