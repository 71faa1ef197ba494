// The HEIF road to a rendition: its pictures beside heif-convert's, the chroma
// it keeps, the colour profile it carries, the decoder it decodes with, and the
// reading of the boxes that tell a 4:2:0 source.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <random>
#include <string>

#include "image_fixtures.h"
#include "platform/images/heif_boxes.h"
#include "platform/images/heif_image.h"
#include "platform/images/image_codecs.h"
#include "temp_home.h"

namespace vorlane {
namespace {

namespace fs = std::filesystem;
using images::RgbImage;
using testing_support::ByteVector;
using testing_support::HeifOptions;
using testing_support::TempHome;

// Smooth red and green, and blue in sharp steps, as the rendition tests use.
ByteVector test_picture(int width, int height) {
  // Rows run from top to bottom with three bytes to a pixel. Blue climbs by 7 a step and falls
  // back at 256: x + y = 36 gives 252, and 37 gives 3. The casts keep the low eight bits, so in
  // pictures wider than 128 columns red starts again from 0.
  ByteVector rgb;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      rgb.insert(rgb.end(), {static_cast<std::uint8_t>(x * 2), static_cast<std::uint8_t>(y * 3),
                             static_cast<std::uint8_t>((x + y) * 7 % 256)});
  return rgb;
}

// A file that cannot be decoded records a failure and yields an empty image, so that callers stop
// at their size checks instead of reading a missing result.
RgbImage decoded(const fs::path& jpeg) {
  auto image = images::decode_image_file(jpeg);
  EXPECT_TRUE(image) << image.error();
  return image ? *image : RgbImage{};
}

RgbImage decoded(const TempHome& home, const ByteVector& jpeg) {
  // Each call overwrites the same file. That does no harm to earlier results, since the decoded
  // pixels are held in memory.
  const auto file = home.root() / "rendition.jpg";
  testing_support::write_bytes(file, jpeg);
  return decoded(file);
}

// The mean difference of a sample; the pictures are the same size.
double mean_difference(const RgbImage& a, const RgbImage& b) {
  // Pictures that cannot be compared count as the largest possible difference, 255, so an empty or
  // wrongly sized one cannot slip in under a tolerance.
  if (a.pixels.size() != b.pixels.size() || a.pixels.empty()) return 255;
  double sum = 0;
  for (std::size_t i = 0; i < a.pixels.size(); ++i) sum += std::abs(a.pixels[i] - b.pixels[i]);
  return sum / double(a.pixels.size());
}

// What a user would get from Debian's own tool.
RgbImage heif_convert(const TempHome& home, const fs::path& file) {
  const auto out = home.root() / "heif-convert.jpg";
  // The single quotes keep spaces in the paths together for the shell, so the paths themselves
  // must not contain a single quote. The tool has to be installed where the shell finds it;
  // otherwise the exit status is not 0 and the check below fails.
  const std::string command = "heif-convert -q 95 '" + file.string() + "' '" + out.string() + "' >/dev/null 2>&1";
  EXPECT_EQ(std::system(command.c_str()), 0) << command;
  return decoded(out);
}

// The segments before the scan: marker and body.
std::vector<std::pair<std::uint8_t, ByteVector>> header_segments(const ByteVector& jpeg) {
  std::vector<std::pair<std::uint8_t, ByteVector>> out;
  // Starts at 2, behind the two bytes of the start-of-image marker. `at` then points at the FF of
  // a segment, and at least four bytes must remain for marker and length.
  for (std::size_t at = 2; at + 4 <= jpeg.size();) {
    const std::uint8_t marker = jpeg[at + 1];
    // The length is big-endian and counts its own two bytes but not the marker. A length of 17
    // means 15 body bytes from `at + 4` on, and the next segment starts 19 bytes further.
    const std::size_t size = std::size_t{jpeg[at + 2]} << 8 | jpeg[at + 3];
    // The end is capped at the size of the data, so a length that claims too much gives a
    // shortened body.
    out.emplace_back(marker, ByteVector(jpeg.begin() + static_cast<std::ptrdiff_t>(at + 4),
                                        jpeg.begin() + static_cast<std::ptrdiff_t>(std::min(jpeg.size(), at + 2 + size))));
    // The compressed picture data follows the scan header and has no length fields, so the walk
    // cannot go on past it.
    if (marker == 0xDA) break;
    at += 2 + size;
  }
  return out;
}

// The sampling factors of Y, Cb and Cr in the frame header.
std::array<std::uint8_t, 3> sampling_of(const ByteVector& jpeg) {
  // The frame header holds one byte of precision, two each of height and width and one for the
  // number of components, then three bytes per component: id, sampling, table. The sampling bytes
  // of three components are therefore at 7, 10 and 13, and the body is at least 15 bytes long. The
  // high half of each is the horizontal factor, the low half the vertical.
  for (const auto& [marker, body] : header_segments(jpeg))
    if (marker == 0xC0 && body.size() >= 15) return {body[7], body[10], body[13]};
  // Without a baseline frame header of three components the answer is three zeros, which match
  // none of the expected factors.
  return {};
}

// ---- the picture, beside heif-convert's

struct PeerCase {
  std::string name;
  int width, height;
  std::function<void(const fs::path&, int, int, const ByteVector&)> write;
  std::uint8_t luma_sampling;  // 0x22: the rendition keeps a quarter of the chroma, as the source has
  bool turned = false;         // the file turns the picture a quarter
};

void PrintTo(const PeerCase& c, std::ostream* os) { *os << c.name; }

class BesideHeifConvert : public ::testing::TestWithParam<PeerCase> {};

// Each rendition shows heif-convert's picture within the rendition tests'
// tolerance (a mean difference of a sample under 10), and is no further from
// it than the 4:4:4 JPEG of libheif's RGB that the road wrote before.
TEST_P(BesideHeifConvert, ShowsItsPictureWithTheSourcesChroma) {
  TempHome home;
  const auto& c = GetParam();
  const auto file = home.root() / "photo.heic";
  c.write(file, c.width, c.height, test_picture(c.width, c.height));

  const auto rendition = images::heif_file_to_jpeg(file);
  ASSERT_TRUE(rendition) << rendition.error();
  // Sampling factors are relative: with chroma at 0x11, a luma factor of 0x22 means one chroma
  // sample for two by two pixels, and 0x11 means full chroma.
  EXPECT_EQ(sampling_of(*rendition), (std::array<std::uint8_t, 3>{c.luma_sampling, 0x11, 0x11}));
  const RgbImage shown = decoded(home, *rendition);
  const RgbImage peer = heif_convert(home, file);
  // A quarter turn swaps the sides, so the 96 x 64 source has to come out as 64 x 96. The turn
  // must be applied to the pixels, as the JPEG's own size is what is measured here.
  ASSERT_EQ(shown.width, static_cast<std::uint32_t>(c.turned ? c.height : c.width));
  ASSERT_EQ(shown.height, static_cast<std::uint32_t>(c.turned ? c.width : c.height));
  // The sizes must agree first, because the mean difference walks both pixel lists in step and
  // does not know about rows.
  ASSERT_EQ(peer.width, shown.width);
  ASSERT_EQ(peer.height, shown.height);

  // The comparison picture is made from the same file by decoding to RGB and encoding that,
  // without going through `heif_file_to_jpeg`.
  const auto pixels = images::decode_heif_file(file);
  ASSERT_TRUE(pixels) << pixels.error();
  const auto full_chroma = images::encode_jpeg(pixels->width, pixels->height, pixels->pixels);
  ASSERT_TRUE(full_chroma) << full_chroma.error();
  const double now = mean_difference(shown, peer), before = mean_difference(decoded(home, *full_chroma), peer);
  EXPECT_LT(now, 10.0);
  // The difference may exceed that of the full-chroma JPEG by 0.05 of a sample step at most.
  EXPECT_LE(now, before + 0.05) << "before: " << before;
}

// The odd size, 97 x 61, has chroma planes that do not divide evenly: half of it rounds up to 49 x
// 31, so the last column and row of chroma cover less than a full block.
INSTANTIATE_TEST_SUITE_P(
    Heif, BesideHeifConvert,
    ::testing::Values(
        PeerCase{"single_image_420", 96, 64,
                 [](const fs::path& p, int w, int h, const ByteVector& rgb) { testing_support::write_heif(p, w, h, rgb); },
                 0x22},
        PeerCase{"odd_sized_420", 97, 61,
                 [](const fs::path& p, int w, int h, const ByteVector& rgb) { testing_support::write_heif(p, w, h, rgb); },
                 0x22},
        PeerCase{"single_image_444", 96, 64,
                 [](const fs::path& p, int w, int h, const ByteVector& rgb) {
                   testing_support::write_heif(p, w, h, rgb, HeifOptions{.chroma = "444"});
                 },
                 0x11},
        PeerCase{"single_image_422", 96, 64,
                 [](const fs::path& p, int w, int h, const ByteVector& rgb) {
                   // 4:2:2 halves the chroma in one direction only. The rendition is expected with
                   // full chroma, so the reduced layout is reserved for 4:2:0 sources.
                   testing_support::write_heif(p, w, h, rgb, HeifOptions{.chroma = "422"});
                 },
                 0x11},
        PeerCase{"ten_bit_420", 96, 64,
                 [](const fs::path& p, int w, int h, const ByteVector& rgb) {
                   // The chroma layout is kept even though the ten-bit samples have to be brought
                   // down to eight bits for the JPEG.
                   testing_support::write_heif(p, w, h, rgb, HeifOptions{.bit_depth = 10});
                 },
                 0x22},
        // irot and imir both
        PeerCase{"turned_and_mirrored", 96, 64,
                 [](const fs::path& p, int w, int h, const ByteVector& rgb) {
                   testing_support::write_heif(p, w, h, rgb,
                                               HeifOptions{.orientation = heif_orientation_rotate_90_cw_then_flip_horizontally});
                 },
                 0x22, true},
        // AV1 under the HEIF brand goes the HEIF road; its chroma is not read.
        PeerCase{"av1_under_the_heif_brand", 96, 64,
                 [](const fs::path& p, int w, int h, const ByteVector& rgb) {
                   testing_support::write_heif(p, w, h, rgb, HeifOptions{.format = heif_compression_AV1});
                   auto bytes = testing_support::read_bytes(p);
                   // A HEIF file opens with a four-byte box size and "ftyp", so the major brand is
                   // at bytes 8 to 11. The new brand is also four bytes long, which leaves the
                   // offsets stored in the file valid.
                   std::copy_n("mif1", 4, bytes.begin() + 8);
                   testing_support::write_bytes(p, bytes);
                 },
                 0x11},
        PeerCase{"grid_of_tiles", 150, 100,
                 [](const fs::path& p, int w, int h, const ByteVector& rgb) {
                   testing_support::write_heif_grid(p, w, h, rgb, 64, 90);
                 },
                 0x22}),
    [](const auto& param_info) { return param_info.param.name; });

// ---- the colour profile

ByteVector icc_profile_of(const ByteVector& jpeg) {
  jpeg_decompress_struct cinfo{};
  jpeg_error_mgr errors{};
  // The error handler must be in place before the decompressor is created, since creating it can
  // already report errors.
  cinfo.err = jpeg_std_error(&errors);
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, jpeg.data(), jpeg.size());
  // libjpeg skips APP2 segments unless told to keep them, and it has to be told before the header
  // is read. 0xFFFF keeps them at full length.
  jpeg_save_markers(&cinfo, JPEG_APP0 + 2, 0xFFFF);
  jpeg_read_header(&cinfo, TRUE);
  JOCTET* data = nullptr;
  unsigned size = 0;
  ByteVector out;
  // Puts the profile together from its numbered segments into memory that the caller must release
  // with `free`. Without a profile `data` stays null, which `free` accepts, and the function
  // returns an empty vector.
  if (jpeg_read_icc_profile(&cinfo, &data, &size)) out.assign(data, data + size);
  std::free(data);
  jpeg_destroy_decompress(&cinfo);
  return out;
}

TEST(HeifRendition, CarriesTheSourcesColourProfileAfterApp0) {
  TempHome home;
  // Longer than one APP2 segment holds, so libjpeg splits it in two.
  ByteVector profile(70'000);
  // The second term makes neighbouring blocks of 256 bytes differ: i = 0 gives 0 and i = 256 gives
  // 1, where i * 31 alone would repeat. Pieces that were swapped or repeated would therefore show.
  for (std::size_t i = 0; i < profile.size(); ++i) profile[i] = static_cast<std::uint8_t>(i * 31 + i / 256);
  const auto with = home.root() / "wide-gamut.heic";
  const auto without = home.root() / "plain.heic";
  testing_support::write_heif(with, 32, 16, test_picture(32, 16), HeifOptions{.icc_profile = profile});
  testing_support::write_heif(without, 32, 16, test_picture(32, 16));

  const auto rendition = images::heif_file_to_jpeg(with);
  ASSERT_TRUE(rendition) << rendition.error();
  EXPECT_EQ(icc_profile_of(*rendition), profile);
  std::vector<std::uint8_t> order;
  for (const auto& [marker, body] : header_segments(*rendition)) order.push_back(marker);
  // APP0, the two profile segments, the frame header, two quantisation tables, four Huffman tables
  // and the scan. An APP2 segment has room for 65,519 profile bytes beside its 14-byte label, so
  // 70,000 bytes split into 65,519 and 4,481.
  EXPECT_EQ(order, (std::vector<std::uint8_t>{0xE0, 0xE2, 0xE2, 0xC0, 0xDB, 0xDB, 0xC4, 0xC4, 0xC4, 0xC4, 0xDA}));

  const auto plain = images::heif_file_to_jpeg(without);
  ASSERT_TRUE(plain) << plain.error();
  EXPECT_TRUE(icc_profile_of(*plain).empty());
  // Without a profile there must be no APP2 segment at all, not even an empty one.
  for (const auto& [marker, body] : header_segments(*plain)) EXPECT_NE(marker, 0xE2);
}

// ---- the decoder

// The picture of libheif's own decoder: libheif's RGB of the primary image,
// decoded without options.
RgbImage libheif_own(const fs::path& file) {
  // Paired with `heif_deinit` at the end; libheif counts these calls, so the pair does not disturb
  // its use elsewhere in the process.
  heif_init(nullptr);
  heif_context* context = heif_context_alloc();
  heif_image_handle* handle = nullptr;
  heif_image* image = nullptr;
  RgbImage out;
  // The chain stops at the first call that fails, and pointers not reached stay null. The releases
  // below run either way, and a failure gives an empty image.
  if (heif_context_read_from_file(context, file.c_str(), nullptr).code == heif_error_Ok &&
      heif_context_get_primary_image_handle(context, &handle).code == heif_error_Ok &&
      heif_decode_image(handle, &image, heif_colorspace_RGB, heif_chroma_interleaved_RGB, nullptr).code == heif_error_Ok) {
    int stride = 0;
    const std::uint8_t* plane = heif_image_get_plane_readonly(image, heif_channel_interleaved, &stride);
    out.width = static_cast<std::uint32_t>(heif_image_get_width(image, heif_channel_interleaved));
    out.height = static_cast<std::uint32_t>(heif_image_get_height(image, heif_channel_interleaved));
    // Rows are copied one at a time because the stride may be larger than width times 3; a single
    // copy would take the padding along. The copy must be finished before the image is released.
    for (std::uint32_t y = 0; y < out.height; ++y)
      out.pixels.insert(out.pixels.end(), plane + std::size_t{y} * stride, plane + std::size_t{y} * stride + out.width * 3);
  }
  heif_image_release(image);
  heif_image_handle_release(handle);
  heif_context_free(context);
  heif_deinit();
  return out;
}

struct DecoderCase {
  std::string name;
  int width, height;
  HeifOptions options;
};

void PrintTo(const DecoderCase& c, std::ostream* os) { *os << c.name; }

class ThreadedDecoder : public ::testing::TestWithParam<DecoderCase> {};

// Pictures tall enough for several rows of coding blocks, which the threaded
// decoder decodes side by side, and the layouts its copy must follow.
TEST_P(ThreadedDecoder, GivesTheSamePixelsAsLibheifsOwn) {
  TempHome home;
  const auto& c = GetParam();
  const auto file = home.root() / "photo.heic";
  testing_support::write_heif(file, c.width, c.height, test_picture(c.width, c.height), c.options);
  const auto ours = images::decode_heif_file(file);
  ASSERT_TRUE(ours) << ours.error();
  const RgbImage theirs = libheif_own(file);
  ASSERT_EQ(ours->width, theirs.width);
  ASSERT_EQ(ours->height, theirs.height);
  // The pixels must be identical, with no tolerance. Comparing inside EXPECT_TRUE also keeps a
  // mismatch from printing the samples, 921,600 of them for 640 x 480.
  EXPECT_TRUE(ours->pixels == theirs.pixels);
}

INSTANTIATE_TEST_SUITE_P(Heif, ThreadedDecoder,
                         ::testing::Values(DecoderCase{"chroma_420", 640, 480, {}},
                                           DecoderCase{"odd_sized", 333, 257, {}},
                                           DecoderCase{"chroma_422", 320, 240, {.chroma = "422"}},
                                           DecoderCase{"chroma_444", 320, 240, {.chroma = "444"}},
                                           DecoderCase{"ten_bit", 320, 240, {.bit_depth = 10}},
                                           DecoderCase{"turned", 320, 240, {.orientation = heif_orientation_rotate_270_cw}}),
                         [](const auto& param_info) { return param_info.param.name; });

// ---- which sources are 4:2:0

struct ChromaCase {
  std::string name;
  // A function and not the bytes themselves, because the table of cases is built when the tests
  // are registered, before a test has its temporary folder.
  std::function<ByteVector(const TempHome&)> file;
  bool is_420;
};

void PrintTo(const ChromaCase& c, std::ostream* os) { *os << c.name; }

ByteVector heif_bytes(const TempHome& home, const HeifOptions& options) {
  const auto file = home.root() / "a.heic";
  testing_support::write_heif(file, 64, 48, test_picture(64, 48), options);
  return testing_support::read_bytes(file);
}

ByteVector grid_bytes(const TempHome& home) {
  const auto file = home.root() / "grid.heic";
  testing_support::write_heif_grid(file, 150, 100, test_picture(150, 100), 64);
  return testing_support::read_bytes(file);
}

class PrimaryChroma : public ::testing::TestWithParam<ChromaCase> {};

TEST_P(PrimaryChroma, IsReadFromTheHevcConfiguration) {
  TempHome home;
  const ByteVector bytes = GetParam().file(home);
  // False stands for another chroma layout as well as for a file that gives no answer, such as
  // AV1, an empty file or a damaged one. A caller cannot tell these apart.
  EXPECT_EQ(images::primary_chroma_is_420(images::MemorySource(bytes)), GetParam().is_420);
}

INSTANTIATE_TEST_SUITE_P(
    Heif, PrimaryChroma,
    ::testing::Values(
        ChromaCase{"single_420", [](const TempHome& h) { return heif_bytes(h, {}); }, true},
        ChromaCase{"single_444", [](const TempHome& h) { return heif_bytes(h, {.chroma = "444"}); }, false},
        ChromaCase{"single_422", [](const TempHome& h) { return heif_bytes(h, {.chroma = "422"}); }, false},
        ChromaCase{"ten_bit_420", [](const TempHome& h) { return heif_bytes(h, {.bit_depth = 10}); }, true},
        ChromaCase{"grid_of_420_tiles", grid_bytes, true},
        ChromaCase{"av1", [](const TempHome& h) { return heif_bytes(h, {.format = heif_compression_AV1}); }, false},
        ChromaCase{"empty", [](const TempHome&) { return ByteVector{}; }, false},
        ChromaCase{"cut_inside_its_meta_box",
                   [](const TempHome& h) {
                     // Only the first 64 bytes are kept, so the boxes that are left announce more
                     // than is there.
                     auto bytes = heif_bytes(h, {});
                     bytes.resize(64);
                     return bytes;
                   },
                   false},
        // A meta box that claims more than the file holds.
        ChromaCase{"meta_box_too_long",
                   [](const TempHome&) {
                     // A whole 16-byte `ftyp` box, then a `meta` box whose size field reads 00 00
                     // 01 00, or 256 bytes, while only 12 bytes remain from its start.
                     return ByteVector{0, 0, 0, 16, 'f', 't', 'y', 'p', 'h', 'e', 'i', 'c', 0, 0, 0, 0,
                                       0, 0, 1, 0,  'm', 'e', 't', 'a', 0,   0,   0,   0};
                   },
                   false}),
    [](const auto& param_info) { return param_info.param.name; });

// Damaged boxes are refused, never read beyond: a fixed-seed run of byte
// changes in a grid's boxes, under the sanitizers of the test build.
TEST(PrimaryChroma, DamagedBoxesAreReadWithinBounds) {
  TempHome home;
  const ByteVector original = grid_bytes(home);
  const std::size_t boxes = std::min<std::size_t>(original.size(), 2048);  // ftyp and meta
  // The standard fixes the numbers this generator yields for a seed, and they are used directly
  // with `%` instead of through a distribution, whose results may differ between libraries. A
  // failing run can so be repeated.
  std::mt19937 random(20240611);
  int still_420 = 0;
  for (int run = 0; run < 3000; ++run) {
    // Each run starts from the undamaged file, so changes do not pile up over the runs.
    ByteVector bytes = original;
    // One to four bytes are overwritten. The new value is drawn before the position, since an
    // assignment evaluates its right side first.
    for (int change = 0, changes = 1 + static_cast<int>(random() % 4); change < changes; ++change)
      bytes[random() % boxes] = static_cast<std::uint8_t>(random());
    still_420 += images::primary_chroma_is_420(images::MemorySource(bytes));
  }
  // Some damaged files must still be read as 4:2:0; otherwise the changes might all be turned away
  // at the outermost box and the deeper reading would go untested. The results of single runs are
  // not checked, as a change may or may not matter.
  EXPECT_GT(still_420, 0);
}

}  // namespace
}  // namespace vorlane
