#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "commands/source_records.h"
#include "commands/sources.h"
#include "temp_home.h"

namespace vorlane {
namespace {

namespace fs = std::filesystem;

// A PDF without a cross-reference table: the reader rebuilds it, which keeps
// the fixtures readable as text.
std::string pdf_with(const std::string& objects) {
  return "%PDF-1.4\n" + objects + "trailer<</Root 1 0 R/Info 9 0 R>>\n%%EOF\n";
}

struct PdfCase {
  const char* name;
  std::string body;
  int pages;
  double width, height;
  int rotation_of_last;
  Json title;
};

class SourcesMetadata : public ::testing::Test {
 protected:
  std::string add(const std::string& name, const std::string& bytes) {
    const fs::path path = home_.root() / name;
    std::ofstream(path, std::ios::binary) << bytes;
    auto record = commands::register_source(state_, path);
    EXPECT_TRUE(record) << (record ? "" : record.error());
    return record ? record->source_id : std::string();
  }

  testing_support::TempHome home_;
  AppState state_{nullptr};
};

TEST_F(SourcesMetadata, PdfSizesAndRotationsAreInheritedAndWrapped) {
  const PdfCase cases[] = {
      {"inherited", pdf_with("1 0 obj<</Type/Catalog/Pages 2 0 R>>endobj\n"
                             "2 0 obj<</Type/Pages/Kids[3 0 R]/Count 1/MediaBox[0 0 612 792]/Rotate 90>>endobj\n"
                             "3 0 obj<</Type/Page/Parent 2 0 R>>endobj\n"
                             "9 0 obj<</Title(Quarterly)>>endobj\n"),
       1, 612, 792, 90, "Quarterly"},
      {"own box, rotation past a turn",
       pdf_with("1 0 obj<</Type/Catalog/Pages 2 0 R>>endobj\n"
                "2 0 obj<</Type/Pages/Kids[3 0 R 4 0 R]/Count 2/MediaBox[0 0 612 792]>>endobj\n"
                "3 0 obj<</Type/Page/Parent 2 0 R>>endobj\n"
                "4 0 obj<</Type/Page/Parent 2 0 R/MediaBox[0 0 100 50]/Rotate 450>>endobj\n"),
       2, 612, 792, 90, nullptr},
      {"negative rotation", pdf_with("1 0 obj<</Type/Catalog/Pages 2 0 R>>endobj\n"
                                     "2 0 obj<</Type/Pages/Kids[3 0 R]/Count 1>>endobj\n"
                                     "3 0 obj<</Type/Page/Parent 2 0 R/MediaBox[0 0 10 20]/Rotate -90>>endobj\n"),
       1, 10, 20, 270, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto id = add("doc.pdf", c.body);
    const auto answer = commands::get_sources_metadata(state_, {id});
    ASSERT_TRUE(answer) << answer.error();
    ASSERT_EQ(answer->size(), 1u);
    const Json& record = (*answer)[0];
    EXPECT_EQ(record["source_kind"], "pdf");
    EXPECT_EQ(record["page_count"], c.pages);
    EXPECT_EQ(record["width"], c.width);
    EXPECT_EQ(record["height"], c.height);
    EXPECT_EQ(record["page_sizes"].back()["rotation"], c.rotation_of_last);
    EXPECT_EQ(record["title"], c.title);
    EXPECT_EQ(record["is_encrypted"], false);
  }
}

TEST_F(SourcesMetadata, KeepsRequestOrderSkipsUnknownIdsAndMeasuresImageHeaders) {
  // A 3 × 2 24-bit BMP.
  std::string bmp = "BM";
  auto put32 = [&](uint32_t v) { for (int i = 0; i < 4; ++i) bmp += static_cast<char>(v >> (8 * i)); };
  auto put16 = [&](uint16_t v) { for (int i = 0; i < 2; ++i) bmp += static_cast<char>(v >> (8 * i)); };
  put32(54 + 24); put16(0); put16(0); put32(54);
  put32(40); put32(3); put32(2); put16(1); put16(24); put32(0); put32(24); put32(2835); put32(2835); put32(0); put32(0);
  bmp += std::string(24, '\x7f');
  const auto image = add("pixel.bmp", bmp);
  const auto pdf = add("one.pdf", pdf_with("1 0 obj<</Type/Catalog/Pages 2 0 R>>endobj\n"
                                            "2 0 obj<</Type/Pages/Kids[3 0 R]/Count 1>>endobj\n"
                                            "3 0 obj<</Type/Page/Parent 2 0 R/MediaBox[0 0 200 300]>>endobj\n"));
  const auto answer = commands::get_sources_metadata(state_, {image, "not-registered", pdf});
  ASSERT_TRUE(answer) << answer.error();
  ASSERT_EQ(answer->size(), 2u);
  EXPECT_EQ((*answer)[0]["source_id"], image);
  EXPECT_EQ((*answer)[0]["source_kind"], "image");
  EXPECT_EQ((*answer)[0]["width"], 3.0);
  EXPECT_EQ((*answer)[0]["height"], 2.0);
  EXPECT_EQ((*answer)[1]["source_id"], pdf);
  EXPECT_EQ((*answer)[1]["page_count"], 1);
}

TEST_F(SourcesMetadata, RefusesTooManyIdsAndReportsADamagedPdf) {
  EXPECT_EQ(commands::get_sources_metadata(state_, std::vector<std::string>(257, "x")).error(),
            "Too many sources requested (max 256)");
  const auto broken = add("broken.pdf", "%PDF-1.4\nthis is not a document\n");
  EXPECT_FALSE(commands::get_sources_metadata(state_, {broken}));
}

}  // namespace
}  // namespace vorlane
