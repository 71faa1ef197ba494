/*
 * Checks that positions and lengths near the largest 64-bit offset are refused or cut short, never
 * wrapped round. One test drives the file input directly through seeks and reads on a ten-byte
 * file. The other builds small PDFs that declare huge stream lengths and takes each through
 * measuring, a joined export and a single-page export.
 */
#include "services/export_service/source_file.h"

#include <gtest/gtest.h>
#include <qpdf/QPDF.hh>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <limits>
#include <stdexcept>
#include <string>

#include "raw_pdf.h"
#include "services/export_service/pdf_assembly.h"
#include "services/pdf_metadata/pdf_metadata.h"
#include "temp_home.h"

namespace vorlane::export_service {
namespace {

namespace fs = std::filesystem;
constexpr qpdf_offset_t kLargest = std::numeric_limits<qpdf_offset_t>::max();

class SourceFile : public testing::Test {
 protected:
  fs::path write(const std::string& name, const std::string& bytes) {
    const fs::path path = home_.root() / name;
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }

  testing_support::TempHome home_;
};

TEST_F(SourceFile, OffsetsFromTheFileNeverOverflow) {
  auto input = SourceFileInput::open(write("ten.bin", "0123456789"));
  ASSERT_TRUE(input) << input.error();
  SourceFileInput& file = **input;
  char buffer[16];

  // Seeking far past the end is allowed; reading from there gives 0 bytes.
  file.seek(kLargest, SEEK_SET);
  EXPECT_EQ(file.tell(), kLargest);
  EXPECT_EQ(file.read(buffer, sizeof buffer), 0u);
  // One more than the largest offset does not fit, nor does the file size of 10 added to it.
  EXPECT_THROW(file.seek(1, SEEK_CUR), std::runtime_error);
  EXPECT_THROW(file.seek(kLargest, SEEK_END), std::runtime_error);
  EXPECT_THROW(file.seek(std::numeric_limits<qpdf_offset_t>::min(), SEEK_CUR), std::runtime_error);
  // Ten bytes minus 11 would be position -1.
  EXPECT_THROW(file.seek(-11, SEEK_END), std::runtime_error);
  EXPECT_EQ(file.tell(), kLargest);  // a refused seek leaves the position
  EXPECT_EQ(file.read_at(kLargest - 1, buffer, sizeof buffer), 0u);
  EXPECT_THROW(file.read_at(-1, buffer, sizeof buffer), std::runtime_error);

  // Position 7 of 10, so three bytes are left although sixteen are asked for.
  file.seek(-3, SEEK_END);
  ASSERT_EQ(file.read(buffer, sizeof buffer), 3u);
  EXPECT_EQ(std::string(buffer, 3), "789");

  // The sum may equal the largest offset but not pass it: 5 more fits, 6 does not. A negative
  // start gives nothing even with length 0.
  EXPECT_EQ(offset_after(kLargest - 5, 5), kLargest);
  EXPECT_EQ(offset_after(kLargest - 5, 6), std::nullopt);
  EXPECT_EQ(offset_after(0, std::numeric_limits<std::uint64_t>::max()), std::nullopt);
  EXPECT_EQ(offset_after(-1, 0), std::nullopt);
}

TEST_F(SourceFile, AStreamLengthNearTheLargestOffsetIsMeasuredAndExported) {
  // In order 2^63 - 8, 2^63 - 1 and 2^62. The first two overflow once the stream's own position is
  // added, the last when it is doubled. The stream really holds three bytes.
  for (const char* length : {"9223372036854775800", "9223372036854775807", "4611686018427387904"}) {
    SCOPED_TRACE(length);
    const fs::path path = write("long.pdf", testing_support::raw_pdf({
                                                "<< /Type /Catalog /Pages 2 0 R >>",
                                                "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                                "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 400] /Contents 4 0 R >>",
                                                std::string("<< /Length ") + length + " >>\nstream\nq Q\nendstream",
                                            }));
    const auto measured = pdf_metadata::measure_pdf_file(path);
    ASSERT_TRUE(measured) << measured.error();
    ASSERT_EQ(measured->pages.size(), 1u);
    EXPECT_EQ(measured->pages[0].width, 300);

    const auto written = build_export_pdf({path.string()}, {{0, 0, 0}}, home_.root() / "out.pdf");
    ASSERT_TRUE(written) << written.error();
    QPDF out;
    out.processFile(written->c_str());
    EXPECT_EQ(out.getAllPages().size(), 1u);
    // The next round writes to the same name, so nothing may be left over.
    fs::remove(*written);
    PageByPageExport split({path.string()});
    const auto page = split.write_page({0, 0, 0}, home_.root() / "page.pdf");
    ASSERT_TRUE(page) << page.error();
    fs::remove(*page);
  }
}

}  // namespace
}  // namespace vorlane::export_service
