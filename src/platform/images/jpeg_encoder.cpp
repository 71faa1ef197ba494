// The rendition encoder: libjpeg with JFIF 1.02, 1 × 1 sampling, the typical
// Huffman tables and quality 95. libjpeg writes the quantisation tables before
// the frame header; the rendition has them after it, so the header segments
// are reordered once the image is written. Large pictures are encoded in bands
// of whole block rows on several threads, each band one restart interval of
// the same baseline scan.

#include <csetjmp>
#include <cstddef>
#include <cstdio>
// jpeglib.h needs size_t and FILE first.
#include <jerror.h>
#include <jpeglib.h>
#include <algorithm>
#include <array>
#include <atomic>
#include <new>
#include <optional>
#include <string>
#include <system_error>
#include <thread>

#include "platform/images/image_codecs.h"

namespace vorlane::images {
namespace {

constexpr std::uint32_t kMaxJpegSide = 65'535;

std::unexpected<std::string> encode_error(const std::string& why) { return fail("Could not encode as JPEG: " + why); }

struct Encoder {
  jpeg_compress_struct cinfo{};
  jpeg_error_mgr errors{};
  jpeg_destination_mgr destination{};
  std::jmp_buf jump;
  std::string error;
  std::vector<std::uint8_t> out;
  bool created = false;
  ~Encoder() {
    if (created) jpeg_destroy_compress(&cinfo);
  }
};

Encoder& encoder_of(j_compress_ptr cinfo) { return *static_cast<Encoder*>(cinfo->client_data); }

[[noreturn]] void on_error(j_common_ptr cinfo) {
  auto& e = *static_cast<Encoder*>(cinfo->client_data);
  char text[JMSG_LENGTH_MAX] = {};
  (*cinfo->err->format_message)(cinfo, text);
  e.error = text;
  std::longjmp(e.jump, 1);
}
void on_message(j_common_ptr, int) {}

// A growing in-memory destination. Allocation failure becomes libjpeg's own
// out-of-memory error instead of an exception crossing its C frames.
void out_of_memory(j_compress_ptr cinfo) {
  cinfo->err->msg_code = JERR_OUT_OF_MEMORY;
  (*cinfo->err->error_exit)(reinterpret_cast<j_common_ptr>(cinfo));
}
bool grow(Encoder& e, std::size_t size) {
  try {
    e.out.resize(size);
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}
void init_destination(j_compress_ptr cinfo) {
  auto& e = encoder_of(cinfo);
  // A quarter of the samples holds most photos at quality 95, so a band seldom
  // grows, and sixteen bands do not each zero a large first chunk.
  const std::size_t samples = std::size_t{cinfo->image_width} * cinfo->image_height * 3;
  if (!grow(e, std::clamp<std::size_t>(samples / 4, 1 << 16, 1 << 24))) out_of_memory(cinfo);
  e.destination.next_output_byte = e.out.data();
  e.destination.free_in_buffer = e.out.size();
}
boolean empty_output_buffer(j_compress_ptr cinfo) {
  auto& e = encoder_of(cinfo);
  const std::size_t used = e.out.size();
  if (!grow(e, used * 2)) out_of_memory(cinfo);
  e.destination.next_output_byte = e.out.data() + used;
  e.destination.free_in_buffer = e.out.size() - used;
  return TRUE;
}
void term_destination(j_compress_ptr cinfo) {
  auto& e = encoder_of(cinfo);
  e.out.resize(e.out.size() - e.destination.free_in_buffer);
}

// Rows handed to the library per call.
constexpr std::uint32_t kStripRows = 16;

// Rows of `width` RGB pixels, each `stride` bytes after the one before.
struct RgbRows {
  const std::uint8_t* data;
  std::size_t stride;
};

// Rows `first` to `first + rows - 1` of the picture as a picture of their own.
bool run(Encoder& e, std::uint32_t width, std::uint32_t first, std::uint32_t rows, RgbRows picture) {
  if (setjmp(e.jump)) return false;
  jpeg_create_compress(&e.cinfo);
  e.created = true;
  e.cinfo.dest = &e.destination;
  e.cinfo.image_width = width;
  e.cinfo.image_height = rows;
  e.cinfo.input_components = 3;
  e.cinfo.in_color_space = JCS_RGB;
  jpeg_set_defaults(&e.cinfo);
  e.cinfo.JFIF_minor_version = 2;
  e.cinfo.density_unit = 0;
  e.cinfo.X_density = 1;
  e.cinfo.Y_density = 1;
  e.cinfo.optimize_coding = FALSE;
  for (int c = 0; c < 3; ++c) e.cinfo.comp_info[c].h_samp_factor = e.cinfo.comp_info[c].v_samp_factor = 1;
  jpeg_set_quality(&e.cinfo, 95, TRUE);
  jpeg_start_compress(&e.cinfo, TRUE);
  std::array<JSAMPROW, kStripRows> row_pointers{};
  while (e.cinfo.next_scanline < rows) {
    const std::uint32_t at = e.cinfo.next_scanline;
    const std::uint32_t count = std::min(kStripRows, rows - at);
    for (std::uint32_t r = 0; r < count; ++r) {
      // libjpeg takes non-const rows but only reads them.
      row_pointers[r] = const_cast<JSAMPROW>(picture.data + std::size_t{first + at + r} * picture.stride);
    }
    jpeg_write_scanlines(&e.cinfo, row_pointers.data(), count);
  }
  jpeg_finish_compress(&e.cinfo);
  return true;
}

// Moves every DQT segment to just after SOF0; nothing else changes place.
Status move_tables_after_frame(std::vector<std::uint8_t>& jpeg) {
  struct Segment {
    std::size_t at, size;
    std::uint8_t marker;
  };
  std::vector<Segment> header;
  std::size_t at = 2;
  while (true) {
    if (at + 4 > jpeg.size() || jpeg[at] != 0xFF) return fail("the encoder wrote an unexpected header");
    const std::uint8_t marker = jpeg[at + 1];
    if (marker == 0xDA) break;  // SOS: the scan follows
    const std::size_t size = 2 + (std::size_t{jpeg[at + 2]} << 8 | jpeg[at + 3]);
    if (at + size > jpeg.size()) return fail("the encoder wrote an unexpected header");
    header.push_back({at, size, marker});
    at += size;
  }
  std::vector<std::uint8_t> reordered(jpeg.begin(), jpeg.begin() + 2);
  reordered.reserve(jpeg.size());
  auto append = [&](const Segment& s) {
    reordered.insert(reordered.end(), jpeg.begin() + static_cast<std::ptrdiff_t>(s.at),
                     jpeg.begin() + static_cast<std::ptrdiff_t>(s.at + s.size));
  };
  for (const auto& s : header) {
    if (s.marker == 0xDB) continue;
    append(s);
    if (s.marker == 0xC0)
      for (const auto& t : header)
        if (t.marker == 0xDB) append(t);
  }
  // The header is small: shift it in place rather than copying the scan.
  std::copy(reordered.begin(), reordered.end(), jpeg.begin());
  return {};
}

}  // namespace

namespace {

bool is_encodable(std::uint32_t width, std::uint32_t height) {
  return width >= 1 && width <= kMaxJpegSide && height >= 1 && height <= kMaxJpegSide;
}

// One picture (or band of one) as a whole JFIF file, the tables where libjpeg puts them.
Result<std::vector<std::uint8_t>> encode_rows(std::uint32_t width, std::uint32_t first, std::uint32_t rows,
                                              RgbRows picture) {
  Encoder e;
  e.cinfo.err = jpeg_std_error(&e.errors);
  e.errors.error_exit = on_error;
  e.errors.emit_message = on_message;
  e.cinfo.client_data = &e;
  e.destination.init_destination = init_destination;
  e.destination.empty_output_buffer = empty_output_buffer;
  e.destination.term_destination = term_destination;
  if (!run(e, width, first, rows, picture)) return encode_error(e.error);
  return std::move(e.out);
}

// Below this many pixels one thread encodes the picture in one piece, and the
// file has no restart markers.
constexpr std::uint64_t kBandedPixels = 2'000'000;

// Block rows (of 8 pixel rows) per band: about two bands a thread, so a slow
// thread holds up little, within the 65,535 blocks a restart interval can count.
std::uint32_t band_block_rows(std::uint32_t width, std::uint32_t height, unsigned threads) {
  const std::uint32_t block_columns = (width + 7) / 8;
  const std::uint32_t block_rows = (height + 7) / 8;
  const std::uint32_t bands = std::max(1u, threads * 2);
  const std::uint32_t wanted = (block_rows + bands - 1) / bands;
  return std::clamp<std::uint32_t>(wanted, 1, 65'535 / block_columns);
}

// Where the SOS segment of a whole file begins and where its scan data begins.
std::optional<std::pair<std::size_t, std::size_t>> find_scan(const std::vector<std::uint8_t>& jpeg) {
  std::size_t at = 2;
  while (at + 4 <= jpeg.size() && jpeg[at] == 0xFF) {
    const std::size_t size = 2 + (std::size_t{jpeg[at + 2]} << 8 | jpeg[at + 3]);
    if (jpeg[at + 1] == 0xDA) return at + size <= jpeg.size() ? std::optional(std::pair{at, at + size}) : std::nullopt;
    at += size;
  }
  return std::nullopt;
}

// The bands as one file: the first band's header with the full height and a
// restart interval of one band, then each band's scan data, RST0 to RST7 in
// turn between them. Each band started its DC predictions at zero and padded
// its last byte with 1-bits, as a restart interval does.
Result<std::vector<std::uint8_t>> join_bands(std::vector<std::vector<std::uint8_t>>& bands, std::uint32_t height,
                                             std::uint32_t blocks_per_band) {
  std::size_t total = 0;
  for (const auto& band : bands) total += band.size();
  std::vector<std::uint8_t> out;
  out.reserve(total + 6);
  for (std::size_t i = 0; i < bands.size(); ++i) {
    const auto& band = bands[i];
    const auto scan = find_scan(band);
    if (!scan || band.size() < scan->second + 2 || band[band.size() - 2] != 0xFF || band.back() != 0xD9)
      return fail("the encoder wrote an unexpected band");
    if (i == 0) {
      out.insert(out.end(), band.begin(), band.begin() + static_cast<std::ptrdiff_t>(scan->first));
      out.insert(out.end(), {0xFF, 0xDD, 0x00, 0x04, static_cast<std::uint8_t>(blocks_per_band >> 8),
                             static_cast<std::uint8_t>(blocks_per_band & 0xFF)});
      out.insert(out.end(), band.begin() + static_cast<std::ptrdiff_t>(scan->first),
                 band.begin() + static_cast<std::ptrdiff_t>(scan->second));
    } else {
      out.insert(out.end(), {0xFF, static_cast<std::uint8_t>(0xD0 + (i - 1) % 8)});
    }
    out.insert(out.end(), band.begin() + static_cast<std::ptrdiff_t>(scan->second), band.end() - 2);
    std::vector<std::uint8_t>().swap(bands[i]);
  }
  out.insert(out.end(), {0xFF, 0xD9});
  // The frame header of the first band names that band's height.
  std::size_t at = 2;
  while (at + 9 <= out.size() && out[at] == 0xFF && out[at + 1] != 0xC0)
    at += 2 + (std::size_t{out[at + 2]} << 8 | out[at + 3]);
  if (at + 9 > out.size() || out[at + 1] != 0xC0) return fail("the encoder wrote an unexpected header");
  out[at + 5] = static_cast<std::uint8_t>(height >> 8);
  out[at + 6] = static_cast<std::uint8_t>(height & 0xFF);
  return out;
}

Result<std::vector<std::uint8_t>> encode_in_bands(std::uint32_t width, std::uint32_t height, RgbRows picture,
                                                  unsigned threads) {
  const std::uint32_t band_rows = band_block_rows(width, height, threads) * 8;
  const std::uint32_t count = (height + band_rows - 1) / band_rows;
  std::vector<std::vector<std::uint8_t>> bands(count);
  std::vector<std::string> errors(count);
  std::atomic<std::uint32_t> next{0};
  const auto work = [&] {
    for (std::uint32_t i = next++; i < count; i = next++) {
      const std::uint32_t first = i * band_rows;
      try {
        auto band = encode_rows(width, first, std::min(band_rows, height - first), picture);
        if (band) bands[i] = std::move(*band);
        else errors[i] = band.error();
      } catch (const std::bad_alloc&) {
        errors[i] = "Could not encode as JPEG: out of memory";
      }
    }
  };
  {
    std::vector<std::jthread> helpers;
    try {
      for (unsigned t = 1; t < std::min<unsigned>(threads, count); ++t) helpers.emplace_back(work);
    } catch (const std::system_error&) {
      // No more threads to be had: the ones running, and this one, share the bands.
    }
    work();
  }
  for (const auto& error : errors)
    if (!error.empty()) return fail(error);
  const std::uint32_t blocks_per_band = (width + 7) / 8 * (band_rows / 8);
  auto joined = join_bands(bands, height, blocks_per_band);
  if (!joined) return encode_error(joined.error());
  return joined;
}

Result<std::vector<std::uint8_t>> encode(std::uint32_t width, std::uint32_t height, RgbRows picture) {
  if (!is_encodable(width, height))
    return encode_error("Invalid image size (" + std::to_string(width) + ", " + std::to_string(height) +
                        "): width and height must be between 1 and 65535");
  const unsigned threads = std::max(1u, std::thread::hardware_concurrency());
  auto jpeg = std::uint64_t{width} * height >= kBandedPixels && threads > 1
                  ? encode_in_bands(width, height, picture, threads)
                  : encode_rows(width, 0, height, picture);
  if (!jpeg) return jpeg;
  if (auto moved = move_tables_after_frame(*jpeg); !moved) return encode_error(moved.error());
  return jpeg;
}

}  // namespace

Result<std::vector<std::uint8_t>> encode_jpeg(std::uint32_t width, std::uint32_t height,
                                              std::span<const std::uint8_t> rgb) {
  if (is_encodable(width, height) && rgb.size() != std::uint64_t{width} * height * 3)
    return encode_error("the pixel buffer holds " + std::to_string(rgb.size()) + " bytes, not width × height × 3");
  return encode(width, height, {rgb.data(), std::size_t{width} * 3});
}

Result<std::vector<std::uint8_t>> encode_jpeg_rows(std::uint32_t width, std::uint32_t height, const std::uint8_t* rows,
                                                   std::size_t stride) {
  return encode(width, height, {rows, stride});
}

}  // namespace vorlane::images
