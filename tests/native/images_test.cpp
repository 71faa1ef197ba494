/*
 * Checks the way from an image file of any supported kind to the JPEG rendition, from single
 * decoders up to the registered command. Tables of cases write a picture with the fixtures into a
 * fresh TempHome, decode it and compare pixels, or expect a given error message. Further tests pin
 * the EXIF and BMP readers on hand-made bytes, the size limits and the JPEG's segments. The last
 * groups go through render_source_as_jpeg and its cache, then through dispatch_command on a source
 * registered in AppState, and finally through a host process.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <functional>
#include <random>
#include <future>
#include <thread>

#include "commands/images.h"
#include "commands/sources.h"
#include "image_fixtures.h"
#include "invoke_host.h"
#include "lib/dispatch.h"
#include "platform/images/bmp_reader.h"
#include "platform/images/exif_orientation.h"
#include "platform/images/heif_image.h"
#include "platform/images/image_codecs.h"
#include "recording_app.h"
#include "temp_home.h"

// The HEVC encoder the fixtures use keeps a small allocation per encoder for
// good; it is the library's, not ours.
extern "C" const char* __lsan_default_suppressions() { return "leak:libx265.so\n"; }

namespace vorlane {
namespace {

namespace fs = std::filesystem;
using images::RgbImage;
using testing_support::ByteVector;
using testing_support::TempHome;

using Rgb = std::array<std::uint8_t, 3>;

// The 3 × 2 picture of the orientation tests, one clearly different colour per
// pixel:  A B C
//         D E F
constexpr Rgb kA{230, 20, 20}, kB{20, 230, 20}, kC{20, 20, 230}, kD{230, 230, 20}, kE{20, 230, 230}, kF{230, 20, 230};

// Flattens colours into R, G, B bytes, the layout the fixtures take.
ByteVector pixels_of(std::initializer_list<Rgb> colours) {
  ByteVector out;
  for (const auto& c : colours) out.insert(out.end(), c.begin(), c.end());
  return out;
}

constexpr Rgb kGrey{120, 120, 120}, kOrange{240, 140, 30};

// The reference picture as 18 bytes, 3 × 2 pixels in reading order; the writers in the tables and
// the orientation tests start from it.
const ByteVector kLetters = pixels_of({kA, kB, kC, kD, kE, kF});

Rgb pixel(const RgbImage& image, std::uint32_t x, std::uint32_t y) {
  // Rows are packed without padding: in a 3-wide image, pixel (1, 1) starts at (3 + 1) × 3 = 12.
  const std::size_t at = (std::size_t{y} * image.width + x) * 3;
  return {image.pixels[at], image.pixels[at + 1], image.pixels[at + 2]};
}

::testing::AssertionResult near(const Rgb& got, const Rgb& want, int tolerance) {
  // Each channel is compared on its own. The bytes are promoted to int before the subtraction, so
  // a difference can be negative before abs.
  for (int c = 0; c < 3; ++c)
    if (std::abs(got[c] - want[c]) > tolerance)
      return ::testing::AssertionFailure() << "got (" << int(got[0]) << "," << int(got[1]) << "," << int(got[2])
                                           << ") want (" << int(want[0]) << "," << int(want[1]) << "," << int(want[2]) << ")";
  return ::testing::AssertionSuccess();
}

void expect_picture(const RgbImage& image, std::uint32_t width, std::uint32_t height, const std::vector<Rgb>& want,
                    int tolerance) {
  // The three ASSERTs guard the indexing below: a wrong size ends this function instead of reading
  // past the buffer. They do not end the calling test.
  ASSERT_EQ(image.width, width);
  ASSERT_EQ(image.height, height);
  ASSERT_EQ(image.pixels.size(), std::size_t{width} * height * 3);
  for (std::uint32_t y = 0; y < height; ++y)
    for (std::uint32_t x = 0; x < width; ++x)
      EXPECT_TRUE(near(pixel(image, x, y), want[y * width + x], tolerance)) << "at " << x << "," << y;
}

// Decodes a rendition with the JPEG decoder, to look at its pixels.
RgbImage decode_rendition(const TempHome& home, const ByteVector& jpeg) {
  // Each call overwrites the same file in the test's home, next to the source picture.
  const auto file = home.root() / "rendition.jpg";
  testing_support::write_bytes(file, jpeg);
  auto image = images::decode_image_file(file);
  EXPECT_TRUE(image) << image.error();
  // A failed decode is recorded above and gives an empty image, so the caller's checks on size
  // fail as well rather than touching a missing value.
  return image ? *image : RgbImage{};
}

// ---- every format, through the whole road to a rendition

struct FormatCase {
  // Becomes part of the test's name, so it must be unique in its table and hold just letters,
  // digits and underscores.
  std::string name;
  // May contradict the content on purpose; the suffix must then not decide how the file is read.
  std::string file_name;
  std::function<void(const fs::path&)> write;
  // The size expected after decoding; `write` carries its own dimensions, so the two must be kept
  // in step.
  std::uint32_t width, height;
  std::vector<Rgb> pixels;  // the decoded picture, row by row
  // The largest difference allowed in a single channel; 0 asks for exact pixels.
  int tolerance;            // for lossy codecs
};

// GoogleTest finds this by its name and prints the case by it instead of dumping its bytes.
void PrintTo(const FormatCase& c, std::ostream* os) { *os << c.name; }

class FormatTable : public ::testing::TestWithParam<FormatCase> {};

// Looks at each case twice: the decoded RGB buffer pixel by pixel, then the finished rendition
// just by its opening bytes and size, since JPEG coding changes the colours.
TEST_P(FormatTable, DecodesToAnUprightRendition) {
  TempHome home;
  const auto& c = GetParam();
  const auto file = home.root() / c.file_name;
  c.write(file);
  // The RGB buffer before encoding, from the road the file's content chooses.
  const auto image = commands::is_heif_file(file) ? images::decode_heif_file(file) : images::decode_image_file(file);
  ASSERT_TRUE(image) << image.error();
  expect_picture(*image, c.width, c.height, c.pixels, c.tolerance);

  const auto jpeg = commands::decode_image_blocking(file);
  ASSERT_TRUE(jpeg) << jpeg.error();
  ASSERT_GE(jpeg->size(), 4u);
  // FF D8 FF E0 in decimal: start of image followed directly by the APP0 segment.
  EXPECT_EQ(ByteVector(jpeg->begin(), jpeg->begin() + 4), (ByteVector{255, 216, 255, 224}));
  const auto rendition = decode_rendition(home, *jpeg);
  EXPECT_EQ(rendition.width, c.width);
  EXPECT_EQ(rendition.height, c.height);
}

std::vector<Rgb> repeat(const Rgb& colour, std::size_t n) { return std::vector<Rgb>(n, colour); }
std::vector<Rgb> letters() { return {kA, kB, kC, kD, kE, kF}; }

ByteVector solid(const Rgb& colour, std::size_t n) {
  ByteVector out;
  for (std::size_t i = 0; i < n; ++i) out.insert(out.end(), colour.begin(), colour.end());
  return out;
}

// 16-bit samples, big-endian as PNG stores them, of the 8-bit values times 257.
ByteVector widen_big_endian(const ByteVector& eight) {
  // Times 257 is the same byte twice: 230 × 257 = 59110 = 0xE6E6. Both halves are equal, so a
  // decoder that keeps either one gets 230 back.
  ByteVector out;
  for (const auto v : eight) out.insert(out.end(), {v, v});
  return out;
}

// The suite registration calls this before the tests run, so nothing here touches a file; the
// lambdas do their writing inside the test.
std::vector<FormatCase> format_cases() {
  using namespace testing_support;
  return {
      {"png_rgb", "a.png", [](auto& p) { write_png(p, 3, 2, kLetters); }, 3, 2, letters(), 0},
      {"png_16_bit", "a.png",
       [](auto& p) { write_png(p, 3, 2, widen_big_endian(kLetters), {.bit_depth = 16}); }, 3, 2, letters(), 0},
      {"png_palette", "a.png",
       [](auto& p) {
         // One byte per pixel at bit depth 8, each an index into the six colours below, which
         // repeat kA to kF.
         write_png(p, 3, 2, {0, 1, 2, 3, 4, 5},
                   {.colour_type = PNG_COLOR_TYPE_PALETTE,
                    .palette = {{230, 20, 20}, {20, 230, 20}, {20, 20, 230}, {230, 230, 20}, {20, 230, 230}, {230, 20, 230}}});
       },
       3, 2, letters(), 0},
      // Transparent pixels keep the colour stored under them.
      {"png_rgba_transparent", "a.png",
       [](auto& p) {
         ByteVector rgba;
         // Alpha 0 everywhere: blending onto a background or clearing such pixels would lose the
         // six colours expected.
         for (std::size_t i = 0; i < 6; ++i) rgba.insert(rgba.end(), {kLetters[i * 3], kLetters[i * 3 + 1], kLetters[i * 3 + 2], 0});
         write_png(p, 3, 2, rgba, {.colour_type = PNG_COLOR_TYPE_RGB_ALPHA});
       },
       3, 2, letters(), 0},
      {"png_grey", "a.png", [](auto& p) { write_png(p, 2, 1, {120, 120}, {.colour_type = PNG_COLOR_TYPE_GRAY}); }, 2, 1,
       repeat(kGrey, 2), 0},
      {"jpeg_rgb", "a.jpg", [](auto& p) { write_jpeg(p, 3, 2, kLetters); }, 3, 2, letters(), 12},
      {"jpeg_progressive", "a.jpg", [](auto& p) { write_jpeg(p, 3, 2, kLetters, {.progressive = true}); }, 3, 2, letters(), 12},
      {"jpeg_grey", "a.jpg",
       [](auto& p) { write_jpeg(p, 2, 1, {120, 120}, {.components = 1, .colour_space = JCS_GRAYSCALE}); }, 2, 1,
       repeat(kGrey, 2), 4},
      // Adobe CMYK is stored inverted, 255 meaning no ink: C 0, M 100, Y 210,
      // K 15 of ink are stored as 255, 155, 45, 240.
      {"jpeg_cmyk", "a.jpg",
       [](auto& p) {
         ByteVector cmyk;
         // Each ink scales the light left by black: red 255 × 240 / 255 = 240, green 155 × 240 /
         // 255 = 145.9, blue 45 × 240 / 255 = 42.4, which gives the expected 240, 146, 42.
         for (int i = 0; i < 4; ++i) cmyk.insert(cmyk.end(), {255, 155, 45, 240});
         write_jpeg(p, 4, 1, cmyk, {.components = 4, .colour_space = JCS_CMYK});
       },
       4, 1, repeat(Rgb{240, 146, 42}, 4), 4},
      {"gif_interlaced_with_transparency", "a.gif",
       [](auto& p) {
         // The fourth entry is both the transparent colour and the filler that brings the palette
         // to a power of two.
         std::vector<GifColorType> palette = {{230, 20, 20}, {20, 230, 20}, {20, 20, 230}, {0, 0, 0}};
         write_gif(p, 3, 2, {0, 1, 2, 3, 1, 0}, palette, 3, true);
       },
       // the transparent pixel shows the canvas, black
       3, 2, {kA, kB, kC, Rgb{0, 0, 0}, kB, kA}, 0},
      {"webp_lossless", "a.webp", [](auto& p) { write_webp_lossless(p, 3, 2, kLetters); }, 3, 2, letters(), 0},
      {"tiff_rgb", "a.tif", [](auto& p) { write_tiff(p, 3, 2, 3, 8, kLetters.data()); }, 3, 2, letters(), 0},
      {"tiff_16_bit", "a.tif",
       [](auto& p) {
         std::vector<std::uint16_t> wide;
         // Here the 16-bit values are in native order, as write_tiff expects, unlike the PNG case.
         for (const auto v : kLetters) wide.push_back(static_cast<std::uint16_t>(v * 257));
         write_tiff(p, 3, 2, 3, 16, wide.data());
       },
       3, 2, letters(), 0},
      {"bmp_24", "a.bmp", [](auto& p) { write_bytes(p, bmp_24(3, 2, kLetters)); }, 3, 2, letters(), 0},
      // Content beats the name on both roads.
      {"heic_named_png", "photo.png", [](auto& p) { write_heif(p, 64, 48, solid(kOrange, 64 * 48)); }, 64, 48,
       repeat(kOrange, 64 * 48), 12},
      {"png_named_heic", "photo.heic", [](auto& p) { write_png(p, 3, 2, kLetters); }, 3, 2, letters(), 0},
      {"bmp_named_jpg", "scan.jpg", [](auto& p) { write_bytes(p, bmp_24(3, 2, kLetters)); }, 3, 2, letters(), 0},
  };
}

// The case's name replaces GoogleTest's running number, so a failure reads
// Images/FormatTable.DecodesToAnUprightRendition/png_rgb.
INSTANTIATE_TEST_SUITE_P(Images, FormatTable, ::testing::ValuesIn(format_cases()),
                         [](const auto& param_info) { return param_info.param.name; });

// The HEIF rendition is the very file that encoding decode_heif_file's pixels
// gives, at the chroma the source has (4:2:0 for these): for a single image
// and for a phone camera's grid of tiles, cropped at its right and bottom edges.
struct HeifCase {
  std::string name;
  int width, height;
  // Takes path, width, height and pixels, so one test body can drive both writers.
  std::function<void(const fs::path&, int, int, const ByteVector&)> write;
};

void PrintTo(const HeifCase& c, std::ostream* os) { *os << c.name; }

class HeifRendition : public ::testing::TestWithParam<HeifCase> {};

// Compares two ways to the same JPEG: heif_file_to_jpeg directly, and decoding to RGB followed by
// encoding. They must agree to the byte, so a change to the colour conversion on one side has to
// be made on the other.
TEST_P(HeifRendition, IsTheFileOfTheDecodedPixels) {
  TempHome home;
  const auto& c = GetParam();
  const auto file = home.root() / "photo.heic";
  ByteVector rgb;
  // Red grows with x, green with y and blue runs along the diagonal, so tiles differ and a swapped
  // one shows. The values wrap: red at x = 128 is 256, stored as 0, and blue at x + y = 37 is 259
  // % 256 = 3.
  for (int y = 0; y < c.height; ++y)
    for (int x = 0; x < c.width; ++x)
      rgb.insert(rgb.end(), {static_cast<std::uint8_t>(x * 2), static_cast<std::uint8_t>(y * 3),
                             static_cast<std::uint8_t>((x + y) * 7 % 256)});
  c.write(file, c.width, c.height, rgb);
  const auto direct = images::heif_file_to_jpeg(file);
  ASSERT_TRUE(direct) << direct.error();
  const auto pixels = images::decode_heif_file(file);
  ASSERT_TRUE(pixels) << pixels.error();
  ASSERT_EQ(pixels->width, static_cast<std::uint32_t>(c.width));
  ASSERT_EQ(pixels->height, static_cast<std::uint32_t>(c.height));
  // Hands the encoder one row at a time from the decoded buffer. It keeps a reference, so `pixels`
  // must outlive it.
  class Rows final : public images::RgbRows {
   public:
    explicit Rows(const RgbImage& image) : image_(image) {}
    const std::uint8_t* row(std::uint32_t y) override { return image_.pixels.data() + std::size_t{y} * image_.width * 3; }

   private:
    const RgbImage& image_;
  } rows(*pixels);
  // One chroma sample per 2 × 2 pixels, as in the source files. With another sampling the bytes
  // could not be equal.
  const auto through_rgb =
      images::encode_jpeg(pixels->width, pixels->height, rows, {.chroma = images::ChromaSampling::quarter});
  ASSERT_TRUE(through_rgb) << through_rgb.error();
  EXPECT_TRUE(*direct == *through_rgb);
  // And the picture is the one written, every tile in its place, up to the
  // two lossy codecs (which err most at the sharp steps of the blue channel).
  const auto shown = decode_rendition(home, *direct);
  // Needed before the loop, which indexes both buffers by the size of one.
  ASSERT_EQ(shown.pixels.size(), rgb.size());
  double error = 0;
  // Averages the absolute difference over all samples. Isolated large errors at sharp edges are
  // tolerated, while a misplaced tile would raise the mean.
  for (std::size_t i = 0; i < rgb.size(); ++i) error += std::abs(shown.pixels[i] - rgb[i]);
  EXPECT_LT(error / double(rgb.size()), 10.0);
}

INSTANTIATE_TEST_SUITE_P(
    Images, HeifRendition,
    ::testing::Values(HeifCase{"single_image", 96, 64,
                               [](const fs::path& p, int w, int h, const ByteVector& rgb) {
                                 testing_support::write_heif(p, w, h, rgb);
                               }},
                      HeifCase{"grid_of_tiles", 150, 100,
                               [](const fs::path& p, int w, int h, const ByteVector& rgb) {
                                 // 150 × 100 in tiles of 64 makes 3 columns and 2 rows. The last
                                 // column shows 150 - 128 = 22 pixels and the last row 100 - 64 =
                                 // 36, so both crops are exercised.
                                 testing_support::write_heif_grid(p, w, h, rgb, 64, 90);
                               }}),
    [](const auto& param_info) { return param_info.param.name; });

// ---- EXIF orientation, pixel by pixel on the RGB buffer

struct OrientationCase {
  int orientation;
  // The size after turning: values 5 to 8 swap the sides, so 3 × 2 becomes 2 × 3.
  std::uint32_t width, height;
  std::vector<Rgb> pixels;
};

class Orientation : public ::testing::TestWithParam<OrientationCase> {};

// PNG is lossless, so each pixel's place can be checked with tolerance 0.
TEST_P(Orientation, PngExifIsAppliedExactly) {
  TempHome home;
  const auto& c = GetParam();
  const auto file = home.root() / "o.png";
  // Odd values are written big-endian and even ones little-endian, so the table covers both byte
  // orders. The marker is left out because a PNG's eXIf chunk starts at the TIFF header.
  const auto exif = testing_support::exif_with_orientation(static_cast<std::uint16_t>(c.orientation), c.orientation % 2,
                                                           /*app1_marker=*/false);
  testing_support::write_png(file, 3, 2, kLetters, {.exif = exif});
  const auto image = images::decode_image_file(file);
  ASSERT_TRUE(image) << image.error();
  expect_picture(*image, c.width, c.height, c.pixels, 0);
}

// Read each expectation row by row. For 6 the picture is turned a quarter clockwise: the left
// column, bottom to top, becomes the first row, so D A, then E B, then F C. 5 and 7 also mirror
// it, and 8 turns the other way.
INSTANTIATE_TEST_SUITE_P(Exif, Orientation,
                         ::testing::Values(OrientationCase{1, 3, 2, {kA, kB, kC, kD, kE, kF}},
                                           OrientationCase{2, 3, 2, {kC, kB, kA, kF, kE, kD}},
                                           OrientationCase{3, 3, 2, {kF, kE, kD, kC, kB, kA}},
                                           OrientationCase{4, 3, 2, {kD, kE, kF, kA, kB, kC}},
                                           OrientationCase{5, 2, 3, {kA, kD, kB, kE, kC, kF}},
                                           OrientationCase{6, 2, 3, {kD, kA, kE, kB, kF, kC}},
                                           OrientationCase{7, 2, 3, {kF, kC, kE, kB, kD, kA}},
                                           OrientationCase{8, 2, 3, {kC, kF, kB, kE, kA, kD}}),
                         [](const auto& param_info) { return "orientation_" + std::to_string(param_info.param.orientation); });

// The table above is registered as Exif/Orientation, so this plain test of the same name forms a
// suite of its own.
TEST(Orientation, JpegAndTiffCarryItToo) {
  TempHome home;
  // Orientation 6 applied to the letters, as in the table; both files below carry that value.
  const std::vector<Rgb> turned = {kD, kA, kE, kB, kF, kC};
  const auto jpeg = home.root() / "o.jpg";
  // Here the block keeps its "Exif" marker, which is how an APP1 segment identifies it.
  testing_support::write_jpeg(jpeg, 3, 2, kLetters, {.app1 = testing_support::exif_with_orientation(6, true)});
  const auto from_jpeg = images::decode_image_file(jpeg);
  ASSERT_TRUE(from_jpeg) << from_jpeg.error();
  expect_picture(*from_jpeg, 2, 3, turned, 12);

  const auto tiff = home.root() / "o.tif";
  // TIFF needs no EXIF block: the last argument sets its own Orientation tag.
  testing_support::write_tiff(tiff, 3, 2, 3, 8, kLetters.data(), 6);
  const auto from_tiff = images::decode_image_file(tiff);
  ASSERT_TRUE(from_tiff) << from_tiff.error();
  expect_picture(*from_tiff, 2, 3, turned, 0);

  // The rendition carries no orientation of its own: no APP1 segment.
  const auto rendition = commands::decode_image_blocking(jpeg);
  ASSERT_TRUE(rendition);
  // An APP1 segment would begin with FF E1. The scan covers the first 64 bytes, and the second
  // bound keeps i + 1 inside a shorter file.
  for (std::size_t i = 0; i + 1 < 64 && i + 1 < rendition->size(); ++i)
    EXPECT_FALSE((*rendition)[i] == 0xFF && (*rendition)[i + 1] == 0xE1);
}

TEST(ExifOrientation, ReadsOnlyAWellFormedTag) {
  using testing_support::exif_with_orientation;
  // Both byte orders, and below a block without the marker. Valid values run from 1 to 8, so 0 and
  // 9 just outside give no orientation.
  EXPECT_EQ(images::exif_orientation(exif_with_orientation(6)), 6);
  EXPECT_EQ(images::exif_orientation(exif_with_orientation(8, true)), 8);
  EXPECT_EQ(images::exif_orientation(exif_with_orientation(3, false, false)), 3);
  EXPECT_EQ(images::exif_orientation(exif_with_orientation(0)), std::nullopt);
  EXPECT_EQ(images::exif_orientation(exif_with_orientation(9)), std::nullopt);
  auto cut = exif_with_orientation(6);
  // 32 - 8 = 24 bytes remain. The entry starts at 6 + 8 + 2 = 16 and its value at 24, so the tag
  // is still there but its value lies past the end.
  cut.resize(cut.size() - 8);  // the value field is gone
  EXPECT_EQ(images::exif_orientation(cut), std::nullopt);
  auto wrong_type = exif_with_orientation(6);
  // Skips the 6-byte marker, the 8-byte header with the 2-byte count, and the 2-byte tag to reach
  // the low byte of the type.
  wrong_type[6 + 10 + 2] = 4;  // LONG instead of SHORT
  EXPECT_EQ(images::exif_orientation(wrong_type), std::nullopt);
  auto far_ifd = exif_with_orientation(6);
  // The low byte of the IFD offset changes from 8 to 240, while just 26 bytes follow the marker.
  far_ifd[6 + 4] = 0xF0;  // first IFD past the end
  EXPECT_EQ(images::exif_orientation(far_ifd), std::nullopt);
  EXPECT_EQ(images::exif_orientation({}), std::nullopt);
}

// ---- the BMP reader's layouts

void put32(ByteVector& out, std::size_t at, std::uint32_t v) {
  // Little-endian, as BMP stores numbers. The four bytes must already exist in `out`.
  for (int i = 0; i < 4; ++i) out[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// A BMP file header and a 40-byte info header, followed by `extra` zero bytes.
ByteVector bmp_header(std::uint16_t bits, std::uint32_t compression, std::int32_t width, std::int32_t height,
                      std::uint32_t colours, std::size_t extra) {
  // The pixel offset at byte 10 stays 0 here, because it depends on how much palette or mask data
  // follows; each caller sets it.
  ByteVector out(54 + extra);
  out[0] = 'B', out[1] = 'M';
  // A negative height goes in as its two's complement and marks rows stored from the top.
  put32(out, 14, 40), put32(out, 18, static_cast<std::uint32_t>(width)), put32(out, 22, static_cast<std::uint32_t>(height));
  out[26] = 1, out[28] = static_cast<std::uint8_t>(bits);
  // Compression is 0 for plain rows, 1 for 8-bit run lengths and 3 for bit fields; `colours` is
  // the number of palette entries in use.
  put32(out, 30, compression), put32(out, 46, colours);
  return out;
}

TEST(BmpReader, PalettedRunLengthAndBitFieldLayouts) {
  // Reads from memory in the order a file would be: the header first, then the pixels that it
  // describes.
  auto read = [](const ByteVector& bytes) -> Result<RgbImage> {
    const images::MemorySource source(bytes);
    const auto h = VORLANE_TRY(images::read_bmp_header(source));
    return images::read_bmp_pixels(source, h);
  };
  auto set_offset = [](ByteVector& b, std::uint32_t offset) { put32(b, 10, offset); };

  {  // 8-bit palette, top-down, rows padded to 4 bytes
    // The extra bytes are two palette entries of 4 and two rows of 4, so pixels start at 54 + 8 =
    // 62.
    ByteVector b = bmp_header(8, 0, 3, -2, 2, 8 + 8);
    set_offset(b, 54 + 8);
    // Stored as blue, green, red and a spare byte, the first entry is 230, 20, 20, which is kA,
    // and the second is kB.
    const ByteVector palette = {20, 20, 230, 0, 20, 230, 20, 0};  // BGRX: blue, green
    std::copy(palette.begin(), palette.end(), b.begin() + 54);
    // Three indices and one padding byte a row: A B A, then B B A. A reader that skipped the
    // padding step would shift the second row.
    const ByteVector rows = {0, 1, 0, 0, 1, 1, 0, 0};
    std::copy(rows.begin(), rows.end(), b.begin() + 62);
    const auto image = read(b);
    ASSERT_TRUE(image) << image.error();
    expect_picture(*image, 3, 2, {kA, kB, kA, kB, kB, kA}, 0);
  }
  {  // RLE8, bottom-up: a run, then an absolute run on the second stored row
    // Reserves room for the palette alone; the run-length data is appended behind it, where the
    // offset set below points.
    ByteVector b = bmp_header(8, 1, 3, 2, 2, 8);
    set_offset(b, 54 + 8);
    const ByteVector palette = {20, 20, 230, 0, 20, 230, 20, 0};
    std::copy(palette.begin(), palette.end(), b.begin() + 54);
    // 3 1 repeats index 1 three times, the bottom row B B B, and 0 0 ends the line. 0 3 announces
    // three literal indices, 0 1 0, with a padding byte to an even length: the upper row A B A. 0
    // 1 ends the bitmap.
    const ByteVector rle = {3, 1, 0, 0, 0, 3, 0, 1, 0, 0, 0, 1};
    b.insert(b.end(), rle.begin(), rle.end());
    const auto image = read(b);
    ASSERT_TRUE(image) << image.error();
    expect_picture(*image, 3, 2, {kA, kB, kA, kB, kB, kB}, 0);
  }
  {  // 32-bit bit fields with 5-bit channels at unusual places
    // Twelve bytes of masks for red, green and blue follow the info header, then the one 4-byte
    // pixel.
    ByteVector b = bmp_header(32, 3, 1, 1, 0, 12 + 4);
    set_offset(b, 54 + 12);
    put32(b, 54, 0x0000001F), put32(b, 58, 0x000003E0), put32(b, 62, 0x00007C00);  // red low, blue high
    // Five bits are stretched to eight: 31 gives 255, and 16 gives 16 × 255 / 31 = 131.6, rounded
    // to 132. With the usual channel order, red and blue would come out swapped.
    put32(b, 66, 0x1F | 0x10 << 5 | 0x00 << 10);
    const auto image = read(b);
    ASSERT_TRUE(image) << image.error();
    expect_picture(*image, 1, 1, {Rgb{255, 132, 0}}, 0);
  }
}

// ---- bad input

struct BadCase {
  // Also the test's name, so letters, digits and underscores.
  std::string name;
  // The suffix matters when nothing can be read from the content: a missing or empty .heic is
  // reported in other words than a missing or empty .png.
  std::string file_name;
  std::function<void(const fs::path&)> write;  // nullptr: no file at all
  // The shortened form is for texts that end in a library's own explanation.
  std::string message;                         // the message, or its start when it ends in "…"
};

void PrintTo(const BadCase& c, std::ostream* os) { *os << c.name; }

class BadInput : public ::testing::TestWithParam<BadCase> {};

// Runs each case through decode_image_blocking, so the check covers the complete message that a
// caller gets.
TEST_P(BadInput, FailsWithTheMessage) {
  TempHome home;
  const auto& c = GetParam();
  const auto file = home.root() / c.file_name;
  if (c.write) c.write(file);
  const auto jpeg = commands::decode_image_blocking(file);
  ASSERT_FALSE(jpeg);
  if (c.message.ends_with("…")) {
    // The ellipsis takes several bytes in UTF-8, so its length is taken from a string and not
    // assumed to be 1.
    const auto start = c.message.substr(0, c.message.size() - std::string("…").size());
    EXPECT_TRUE(jpeg.error().starts_with(start)) << jpeg.error();
    // The fixed start alone is not enough: something has to follow it.
    EXPECT_GT(jpeg.error().size(), start.size()) << "the explanation is missing";
  } else {
    EXPECT_EQ(jpeg.error(), c.message);
  }
}

// Shortens the bytes in memory and leaves the file alone; the caller writes them back.
ByteVector cut_in_half(const fs::path& file) {
  auto bytes = testing_support::read_bytes(file);
  bytes.resize(bytes.size() / 2);
  return bytes;
}

// The last two BMP cases rest on a false height. The first declares 1000 rows and holds 2. The
// other holds no rows and declares 10001 × 10000, which is 100,010,000 pixels, so it is refused
// from the header without a large file.
std::vector<BadCase> bad_cases() {
  using namespace testing_support;
  // The lambdas below that use it capture a copy, since they run after this function has returned.
  const ByteVector big = solid(kA, 64 * 64);
  return {
      {"avif_is_not_decoded", "a.avif", [](auto& p) { write_heif(p, 64, 48, solid(kA, 64 * 48), heif_compression_AV1); },
       "Could not decode image: The image format Avif is not supported"},
      {"pdf", "doc.pdf", [](auto& p) { write_bytes(p, {'%', 'P', 'D', 'F', '-', '1', '.', '7', '\n'}); },
       "Could not decode image: The image format could not be determined"},
      {"empty_png", "x.png", [](auto& p) { write_bytes(p, {}); }, "Could not decode image: …"},
      {"empty_heic", "x.heic", [](auto& p) { write_bytes(p, {}); }, "Could not read HEIC: …"},
      {"missing_png", "gone.png", nullptr, "Could not open image: No such file or directory (os error 2)"},
      {"missing_heic", "gone.heic", nullptr, "Could not read HEIC: InputDoesNotExist (Unspecified) …"},
      // Neither road reads anything but a regular file.
      {"folder", "folder.png", [](auto& p) { fs::create_directory(p); }, "Registered source is not a file."},
      {"heic_folder", "folder.heic", [](auto& p) { fs::create_directory(p); }, "Registered source is not a file."},
      {"truncated_png", "t.png",
       [big](auto& p) {
         // A complete picture is written first and then replaced by its first half, so the header
         // is intact and the data stops short.
         write_png(p, 64, 64, big);
         write_bytes(p, cut_in_half(p));
       },
       "Could not decode image: The PNG file ends before its image data is complete"},
      {"truncated_jpeg", "t.jpg",
       [big](auto& p) {
         write_jpeg(p, 64, 64, big, {.progressive = true});
         write_bytes(p, cut_in_half(p));
       },
       "Could not decode image: …"},
      {"truncated_gif", "t.gif",
       [](auto& p) {
         // Two palette entries meet giflib's power of two; all pixels have index 1.
         write_gif(p, 64, 64, ByteVector(64 * 64, 1), {{0, 0, 0}, {255, 255, 255}});
         write_bytes(p, cut_in_half(p));
       },
       "Could not decode image: …"},
      // giflib gives no code when the screen description itself is cut.
      {"gif_cut_in_its_header", "h.gif", [](auto& p) { write_bytes(p, {'G', 'I', 'F', '8', '9', 'a', 3, 0}); },
       "Could not decode image: The GIF file is damaged or ends before its image data is complete"},
      {"truncated_heic", "t.heic",
       [](auto& p) {
         // The expected text stops at "Could not", so the case accepts a failure while reading as
         // well as one while decoding.
         write_heif(p, 64, 48, solid(kA, 64 * 48));
         write_bytes(p, cut_in_half(p));
       },
       "Could not …"},
      {"bmp_header_lies_about_its_rows", "lie.bmp",
       [](auto& p) { write_bytes(p, bmp_24(3, 2, kLetters, 1000)); }, "Could not decode image: BMP pixel data is truncated"},
      {"bmp_header_over_the_pixel_limit", "huge.bmp",
       [](auto& p) { write_bytes(p, bmp_24(10001, 0, {}, 10000)); }, "Image is too large to decode (10001×10000)."},
  };
}

INSTANTIATE_TEST_SUITE_P(Images, BadInput, ::testing::ValuesIn(bad_cases()),
                         [](const auto& param_info) { return param_info.param.name; });

// Two separate limits: the number of pixels, checked by check_pixel_limit, and the length of a
// side, checked by encode_jpeg.
TEST(ImageLimits, PixelLimitAndEncoderRange) {
  // The limit is inclusive: 10,000 × 10,000 is exactly 100,000,000 and passes, while one more
  // column makes 100,010,000.
  EXPECT_TRUE(images::check_pixel_limit(10'000, 10'000));
  EXPECT_EQ(images::check_pixel_limit(10'001, 10'000).error(), "Image is too large to decode (10001×10000).");
  // A single row of 100,000,000 passes too, as this check looks at the product and not at the
  // sides.
  EXPECT_TRUE(images::check_pixel_limit(100'000'000, 1));

  // 70,000 × 100 passes the pixel limit and fails in the encoder.
  const ByteVector wide(std::size_t{70'000} * 100 * 3);
  // The buffer has the full 21,000,000 bytes that the size calls for, so the width alone is at
  // fault.
  EXPECT_EQ(images::encode_jpeg(70'000, 100, wide).error(),
            "Could not encode as JPEG: Invalid image size (70000, 100): width and height must be between 1 and 65535");
  EXPECT_EQ(images::encode_jpeg(0, 1, {}).error(),
            "Could not encode as JPEG: Invalid image size (0, 1): width and height must be between 1 and 65535");
  // libjpeg stops at 65,500: the one size the rendition cannot reach.
  const ByteVector row(std::size_t{65'501} * 3);
  // 65,501 is within the 1 to 65,535 of the previous message and gets a message of its own; the
  // line after next shows that 65,500 still works.
  EXPECT_EQ(images::encode_jpeg(65'501, 1, row).error(),
            "Could not encode as JPEG: Maximum supported image dimension is 65500 pixels");
  EXPECT_TRUE(images::encode_jpeg(65'500, 1, ByteVector(std::size_t{65'500} * 3)));
}

// ---- the rendition's segments

struct Segment {
  // The byte after FF, for example 0xE0 for APP0.
  std::uint8_t marker;
  ByteVector body;  // without marker and length
};

std::vector<Segment> header_segments(const ByteVector& jpeg) {
  std::vector<Segment> out;
  // Skips the two bytes of the start-of-image marker, which has no length.
  std::size_t at = 2;
  while (at + 4 <= jpeg.size()) {
    const std::uint8_t marker = jpeg[at + 1];
    // The big-endian length counts its own two bytes but not the marker: 00 10 is 16, so the body
    // is 14 bytes, from at + 4 to at + 2 + 16.
    const std::size_t size = std::size_t{jpeg[at + 2]} << 8 | jpeg[at + 3];
    out.push_back({marker, ByteVector(jpeg.begin() + static_cast<std::ptrdiff_t>(at + 4),
                                      jpeg.begin() + static_cast<std::ptrdiff_t>(at + 2 + size))});
    // Compressed data follows the start of scan without a length, so the walk cannot go on past
    // it.
    if (marker == 0xDA) break;
    at += 2 + size;
  }
  return out;
}

// Pins the header bytes exactly: the order of the segments, the quantisation tables and the
// Huffman tables. A change of quality, of sampling or in how the encoder writes its header shows
// up here.
TEST(Rendition, SegmentsAreBaselineJfif102AtQuality95) {
  ByteVector rgb(16 * 8 * 3);
  // Wraps at 256, which gives varied samples over the two 8 × 8 blocks.
  for (std::size_t i = 0; i < rgb.size(); ++i) rgb[i] = static_cast<std::uint8_t>(i * 7);
  const auto jpeg = images::encode_jpeg(16, 8, rgb);
  ASSERT_TRUE(jpeg) << jpeg.error();
  EXPECT_EQ(ByteVector(jpeg->begin(), jpeg->begin() + 2), (ByteVector{0xFF, 0xD8}));
  EXPECT_EQ(ByteVector(jpeg->end() - 2, jpeg->end()), (ByteVector{0xFF, 0xD9}));

  const auto segments = header_segments(*jpeg);
  std::vector<std::uint8_t> order;
  for (const auto& s : segments) order.push_back(s.marker);
  // APP0, the frame header, two quantisation tables, four Huffman tables and the start of scan.
  // The indices into `segments` below depend on this order.
  EXPECT_EQ(order, (std::vector<std::uint8_t>{0xE0, 0xC0, 0xDB, 0xDB, 0xC4, 0xC4, 0xC4, 0xC4, 0xDA}));

  // APP0: "JFIF\0", 1.02, unit 0, density 1 × 1, no thumbnail.
  EXPECT_EQ(segments[0].body, (ByteVector{'J', 'F', 'I', 'F', 0, 1, 2, 0, 0, 1, 0, 1, 0, 0}));
  // SOF0: 8 bits, 8 high, 16 wide, Y Cb Cr as 1, 2, 3, all 1 × 1, tables 0, 1, 1.
  EXPECT_EQ(segments[1].body, (ByteVector{8, 0, 8, 0, 16, 3, 1, 0x11, 0, 2, 0x11, 1, 3, 0x11, 1}));

  // The example tables scaled for quality 95, stored in zigzag order.
  constexpr int kLuminance[64] = {16, 11, 10, 16, 24,  40,  51,  61,  12, 12, 14, 19, 26,  58,  60,  55,
                                  14, 13, 16, 24, 40,  57,  69,  56,  14, 17, 22, 29, 51,  87,  80,  62,
                                  18, 22, 37, 56, 68,  109, 103, 77,  24, 35, 55, 64, 81,  104, 113, 92,
                                  49, 64, 78, 87, 103, 121, 120, 101, 72, 92, 95, 98, 112, 100, 103, 99};
  // Both tables are listed row by row, in natural order; `scaled` puts them into the stored order.
  constexpr int kChrominance[64] = {17, 18, 24, 47, 99, 99, 99, 99, 18, 21, 26, 66, 99, 99, 99, 99,
                                    24, 26, 56, 99, 99, 99, 99, 99, 47, 66, 99, 99, 99, 99, 99, 99,
                                    99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99,
                                    99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99};
  // Entry i is the natural position of the i-th stored coefficient: the third one stored is
  // position 8, the start of the second row.
  constexpr int kZigzag[64] = {0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,
                               12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6,  7,  14, 21, 28,
                               35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51,
                               58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};
  // Quality 95 means a scale of 200 - 2 × 95 = 10 percent, with 50 added for rounding: 16 gives
  // 210 / 100 = 2, 11 gives 160 / 100 = 1, 99 gives 1040 / 100 = 10. The leading byte is the
  // table's id, its upper half 0 for 8-bit entries.
  auto scaled = [&](const int* base, std::uint8_t id) {
    ByteVector out{id};
    for (int i = 0; i < 64; ++i) out.push_back(static_cast<std::uint8_t>(std::clamp((base[kZigzag[i]] * 10 + 50) / 100, 1, 255)));
    return out;
  };
  EXPECT_EQ(segments[2].body, scaled(kLuminance, 0));
  EXPECT_EQ(segments[3].body, scaled(kChrominance, 1));
  // Worked by hand as a check on the helper: the positions 0, 1, 8, 16, 9 hold 16, 11, 12, 14, 12,
  // which scale to 2, 1, 1, 1, 1.
  EXPECT_EQ(ByteVector(segments[2].body.begin() + 1, segments[2].body.begin() + 6), (ByteVector{2, 1, 1, 1, 1}));

  // Huffman: DC 0, AC 0, DC 1, AC 1, with the counts of Annex K's tables.
  EXPECT_EQ(segments[4].body, (ByteVector{0x00, 0, 1, 5, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}));
  // The first 17 bytes are the class and id, then how many codes there are of each length from 1
  // to 16. The symbols that follow are not compared for the two AC tables; the DC tables are
  // compared in full.
  EXPECT_EQ(ByteVector(segments[5].body.begin(), segments[5].body.begin() + 17),
            (ByteVector{0x10, 0, 2, 1, 3, 3, 2, 4, 3, 5, 5, 4, 4, 0, 0, 1, 0x7D}));
  EXPECT_EQ(segments[6].body, (ByteVector{0x01, 0, 3, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}));
  EXPECT_EQ(ByteVector(segments[7].body.begin(), segments[7].body.begin() + 17),
            (ByteVector{0x11, 0, 2, 1, 2, 4, 4, 3, 4, 7, 5, 4, 4, 0, 1, 2, 0x77}));
  // SOS: the three components with their tables, full spectral range.
  EXPECT_EQ(segments[8].body, (ByteVector{3, 1, 0x00, 2, 0x11, 3, 0x11, 0, 63, 0}));
}

// ---- the rendition through the cache


TEST(RenderSourceAsJpeg, AHitNeverTouchesTheFile) {
  // The file is removed between two calls with the same key, so the second can succeed just from
  // the cache.
  TempHome home;
  AppState state(nullptr);
  const auto file = home.root() / "a.png";
  testing_support::write_png(file, 3, 2, kLetters);
  const auto first = commands::render_source_as_jpeg(state, "src-1", file);
  ASSERT_TRUE(first) << first.error();
  fs::remove(file);
  const auto second = commands::render_source_as_jpeg(state, "src-1", file);
  ASSERT_TRUE(second) << second.error();
  // Stronger than equal content: both results refer to the same buffer, so a hit does not copy the
  // JPEG.
  EXPECT_TRUE(second->shares_with(*first));
  // Another key for the same (now missing) path decodes and fails.
  EXPECT_FALSE(commands::render_source_as_jpeg(state, "src-2", file));
}

// Six threads may all miss and decode before one has stored its result. Each must get an answer,
// and the later stores must replace the entry instead of adding to it.
TEST(RenderSourceAsJpeg, SimultaneousMissesLeaveOneEntry) {
  TempHome home;
  AppState state(nullptr);
  const auto file = home.root() / "a.png";
  testing_support::write_png(file, 64, 64, solid(kB, 64 * 64));
  // Declared after the state and the file that the lambdas refer to, so these outlive the threads
  // even if the test ends early.
  std::vector<std::future<Result<SharedBytes>>> runs;
  for (int i = 0; i < 6; ++i)
    runs.push_back(std::async(std::launch::async, [&] { return commands::render_source_as_jpeg(state, "same", file); }));
  // All answers are collected before the cache is locked; locking first could leave the workers
  // waiting for this thread.
  for (auto& r : runs) EXPECT_TRUE(r.get());
  auto cache = state.preview_jpeg_cache.lock();
  ASSERT_TRUE(cache);
  EXPECT_EQ((*cache)->order(), std::deque<std::string>{"same"});
  // The byte count equals one rendition, so a repeated store must give back the size of the entry
  // it replaces.
  EXPECT_EQ((*cache)->total_bytes(), (*cache)->find("same")->size());
}

TEST(RenderSourceAsJpeg, AFailedDecodeStoresNothing) {
  TempHome home;
  AppState state(nullptr);
  const auto file = home.root() / "bad.png";
  // The first four of the eight bytes of PNG's signature.
  testing_support::write_bytes(file, {0x89, 'P', 'N', 'G'});
  // rfind from position 0 tests for a prefix; the rest of the message is left open.
  EXPECT_EQ(commands::render_source_as_jpeg(state, "bad", file).error().rfind("Could not decode image: ", 0), 0u);
  auto cache = state.preview_jpeg_cache.lock();
  ASSERT_TRUE(cache);
  EXPECT_TRUE((*cache)->order().empty());
  EXPECT_EQ((*cache)->total_bytes(), 0u);
}

// ---- the command

class DecodeImageToJpeg : public ::testing::Test {
 protected:
  // Registering the state makes it available to commands dispatched through the app. The members
  // are complete by the time this body runs, although state_ is declared last.
  DecodeImageToJpeg() { app_.manage(state_); }

  // Adds the source directly to the registry, without looking at the file, so a test may register
  // a path first and swap or remove what it names later. The kind defaults to "image".
  void register_source(const std::string& id, const fs::path& path, const std::string& kind = "image") {
    auto registry = state_->source_registry.lock();
    ASSERT_TRUE(registry);
    (*registry)->insert({.source_id = id, .file_name = path.filename(), .file_path = path, .file_kind = kind});
  }

  // Sends the command through the same dispatcher as the app and turns its reply callback into a
  // return value. The callback refers to the local promise, and get() keeps this frame alive until
  // an answer is set, so the answer may come from another thread.
  Result<framework::ReplyBody> call(const Json& args) {
    std::promise<Result<framework::ReplyBody>> answer;
    framework::Invocation invocation{.command = "decode_image_to_jpeg", .args = args};
    invocation.reply = framework::Reply([&](Result<framework::ReplyBody> r) { answer.set_value(std::move(r)); });
    // A false result would mean that no command has this name.
    EXPECT_TRUE(dispatch_command(app_, invocation));
    invocation.reply = {};
    return answer.get_future().get();
  }

  // Members are destroyed in reverse order, so the home folder outlives the app and the state.
  TempHome home_;
  testing_support::RecordingApp app_;
  std::shared_ptr<AppState> state_ = std::make_shared<AppState>(nullptr);
};

TEST_F(DecodeImageToJpeg, AnswersTheRenditionAsAByteList) {
  const auto file = home_.root() / "a.tif";
  testing_support::write_tiff(file, 3, 2, 3, 8, kLetters.data());
  register_source("src-tiff", file);
  const auto answer = call({{"sourceId", "src-tiff"}});
  ASSERT_TRUE(answer) << answer.error();
  // The reply body is a variant; another alternative, such as JSON, gives a null pointer here and
  // fails the next check.
  const auto* list = std::get_if<framework::ByteList>(&*answer);
  ASSERT_NE(list, nullptr);
  ASSERT_GE(list->bytes.size(), 4u);
  EXPECT_EQ(ByteVector(list->bytes.begin(), list->bytes.begin() + 4), (ByteVector{255, 216, 255, 224}));
  // The same rendition as the cache holds.
  auto cache = state_->preview_jpeg_cache.lock();
  ASSERT_TRUE(cache);
  // Comparing addresses shows that the reply shares the cached buffer rather than holding a copy.
  EXPECT_EQ((*cache)->find("src-tiff")->data(), list->bytes.data());
}

TEST_F(DecodeImageToJpeg, LookupAndDecoderMessagesPassUnchanged) {
  const auto pdf = home_.root() / "doc.pdf";
  testing_support::write_bytes(pdf, {'%', 'P', 'D', 'F', '-', '1', '.', '4', '\n'});
  // The kind in the registry does not keep the file from the decoder, which judges it by its
  // bytes: the answer expected for this id is the decoder's message.
  register_source("src-pdf", pdf, "pdf");
  register_source("src-padded", pdf);
  // An id of blanks counts as missing. The padded id below is looked up with its spaces and so
  // does not match src-padded: blanks matter for the emptiness check and are not trimmed for the
  // lookup.
  EXPECT_EQ(call({{"sourceId", "  "}}).error(), "Source id is required.");
  EXPECT_EQ(call({{"sourceId", "nope"}}).error(), "Source is not registered in this session.");
  EXPECT_EQ(call({{"sourceId", " src-padded "}}).error(), "Source is not registered in this session.");
  EXPECT_EQ(call({{"sourceId", "src-pdf"}}).error(), "Could not decode image: The image format could not be determined");
  EXPECT_EQ(call(Json::object()).error(), "command decode_image_to_jpeg missing required key sourceId");
}

// Runs `call` on a thread of its own and waits for its answer. A call still
// blocked after a generous while fails the test, and a writer that opens the
// FIFO and goes away releases it, so the test ends instead of hanging.
template <typename Call>
auto answered_at_once(const fs::path& fifo, Call call) -> std::optional<std::invoke_result_t<Call>> {
  auto pending = std::async(std::launch::async, std::move(call));
  // An answer within the minute is passed on in the optional; an empty optional means that the
  // call was blocked.
  if (pending.wait_for(std::chrono::seconds(60)) == std::future_status::ready) return pending.get();
  while (pending.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready) {
    // Opening for writing without blocking fails while nobody has the FIFO open for reading, so
    // the loop retries every 50 ms. Once a reader is there, opening and closing gives it end of
    // file and lets it return.
    const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
    if (fd >= 0) ::close(fd);
  }
  (void)pending.get();
  return std::nullopt;
}

// A registered image swapped for a FIFO that nothing writes to: the rendition
// is refused at once on both roads, by the extension the FIFO keeps, and the
// image is measured at once without a size.
TEST_F(DecodeImageToJpeg, ASourceSwappedForAFifoIsAnsweredAtOnce) {
  // Two names for each road: .png and .jpg for the general decoder, .heic and .heif for the HEIF
  // one.
  const std::vector<std::pair<std::string, std::function<void(const fs::path&)>>> sources = {
      {"scan.png", [](const fs::path& p) { testing_support::write_png(p, 3, 2, kLetters); }},
      {"shot.jpg", [](const fs::path& p) { testing_support::write_jpeg(p, 3, 2, kLetters); }},
      {"photo.heic", [](const fs::path& p) { testing_support::write_heif(p, 64, 48, solid(kOrange, 64 * 48)); }},
      {"photo.heif", [](const fs::path& p) { testing_support::write_heif(p, 64, 48, solid(kOrange, 64 * 48)); }},
  };
  for (const auto& [name, write] : sources) {
    SCOPED_TRACE(name);
    const auto file = home_.root() / name;
    // A real picture is written and registered before it is replaced, so the registry entry is an
    // ordinary one and just the object behind the path changes.
    write(file);
    register_source(name, file);
    fs::remove(file);
    ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);

    // Two layers come back: the optional tells whether the call was answered in time, the Result
    // inside it what the answer was.
    const auto rendition = answered_at_once(file, [&] { return call({{"sourceId", name}}); });
    ASSERT_TRUE(rendition) << "decode_image_to_jpeg waited on the FIFO";
    EXPECT_EQ(rendition->error(), "Registered source is not a file.");

    const auto measured = answered_at_once(file, [&] { return commands::get_sources_metadata(*state_, {name}); });
    ASSERT_TRUE(measured) << "get_sources_metadata waited on the FIFO";
    ASSERT_TRUE(*measured) << measured->error();
    ASSERT_EQ((*measured)->size(), 1u);
    // Measuring does not fail as a whole: the source still counts as one page, with an empty list
    // where its size would be.
    EXPECT_EQ((**measured)[0]["page_count"], 1);
    EXPECT_EQ((**measured)[0]["page_sizes"], Json::array());
  }
}

TEST(ByteListJson, WritesPlainNumbers) {
  // The text already in the string must stay, as the function appends.
  std::string out = "x";
  const ByteVector bytes = {0, 9, 10, 99, 100, 255};
  framework::append_byte_list_json(out, bytes);
  EXPECT_EQ(out, "x[0,9,10,99,100,255]");
  out.clear();
  framework::append_byte_list_json(out, {});
  EXPECT_EQ(out, "[]");
  // Every byte value, each after every other length of number.
  ByteVector all;
  // Each value v comes after a number of one, two and three digits, so a writer that steps by the
  // wrong width shows up: 256 × 3 × 2 = 1536 numbers in all.
  std::string expected = "[";
  for (unsigned v = 0; v < 256; ++v) {
    for (const unsigned before : {0u, 10u, 100u}) {
      for (const unsigned b : {before, v}) {
        all.push_back(static_cast<std::uint8_t>(b));
        expected += std::to_string(b) + ",";
      }
    }
  }
  // The last number left a comma behind, which becomes the closing bracket.
  expected.back() = ']';
  out = "[1]";
  framework::append_byte_list_json(out, all);
  EXPECT_EQ(out, "[1]" + expected);
}

TEST(DecodeImageToJpegHost, ArgumentAndLookupMessages) {
  TempHome home;
  // Four requests in one run: no id, a blank id, a number in place of a string, and an unknown id.
  // The replies are checked by index, so they must come in the order of the requests.
  const auto run = testing_support::run_invoke_host(home, {Json{{"cmd", "decode_image_to_jpeg"}, {"args", Json::object()}},
                                                           Json{{"cmd", "decode_image_to_jpeg"}, {"args", {{"sourceId", " "}}}},
                                                           Json{{"cmd", "decode_image_to_jpeg"}, {"args", {{"sourceId", 7}}}},
                                                           Json{{"cmd", "decode_image_to_jpeg"}, {"args", {{"sourceId", "nope"}}}}});
  // A command that fails is reported in its own line, so the host still exits with 0.
  ASSERT_EQ(run.exit_code, 0) << run.stderr_text;
  ASSERT_EQ(run.lines.size(), 4u);
  EXPECT_EQ(run.lines[0]["error"], "command decode_image_to_jpeg missing required key sourceId");
  EXPECT_EQ(run.lines[1]["error"], "Source id is required.");
  // Just the start is fixed here, as the rest of the text comes from the argument conversion.
  EXPECT_TRUE(run.lines[2]["error"].get<std::string>().starts_with("invalid args `sourceId`"));
  EXPECT_EQ(run.lines[3]["error"], "Source is not registered in this session.");
}

}  // namespace
}  // namespace vorlane
