// The rendition encoder: libjpeg with JFIF 1.02, 1 × 1 sampling (or 2 × 2 for
// luma when the chroma is a quarter), the typical Huffman tables and quality
// 95, and the source's ICC profile after APP0 when it has one. libjpeg writes
// the quantisation tables before the frame header; the rendition has them
// after it, so the header segments are reordered once the image is written.

#include <csetjmp>
#include <cstddef>
#include <cstdio>
// jpeglib.h needs size_t and FILE first.
#include <jerror.h>
#include <jpeglib.h>
#include <algorithm>
#include <array>
#include <string>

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
  // A quarter of the samples holds most photos at quality 95, so the buffer
  // seldom grows, and a small picture does not zero a large first chunk.
  const std::size_t pixels = std::size_t{cinfo->image_width} * cinfo->image_height;
  const std::size_t samples = cinfo->comp_info[0].h_samp_factor == 2 ? pixels * 3 / 2 : pixels * 3;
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

// libjpeg numbers a profile's APP2 segments in one byte.
constexpr std::size_t kMaxIccBytes = 255 * 65'519;

// Rows of `width` RGB pixels, each `stride` bytes after the one before.
class HeldRows final : public RgbRows {
 public:
  HeldRows(const std::uint8_t* data, std::size_t stride) : data_(data), stride_(stride) {}
  const std::uint8_t* row(std::uint32_t y) override { return data_ + std::size_t{y} * stride_; }

 private:
  const std::uint8_t* data_;
  std::size_t stride_;
};

bool run(Encoder& e, std::uint32_t width, std::uint32_t rows, RgbRows& picture, const JpegOptions& options) {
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
  if (options.chroma == ChromaSampling::quarter) e.cinfo.comp_info[0].h_samp_factor = e.cinfo.comp_info[0].v_samp_factor = 2;
  jpeg_set_quality(&e.cinfo, 95, TRUE);
  jpeg_start_compress(&e.cinfo, TRUE);
  if (!options.icc_profile.empty())
    jpeg_write_icc_profile(&e.cinfo, options.icc_profile.data(), static_cast<unsigned>(options.icc_profile.size()));
  std::array<JSAMPROW, kStripRows> row_pointers{};
  while (e.cinfo.next_scanline < rows) {
    const std::uint32_t at = e.cinfo.next_scanline;
    const std::uint32_t count = std::min(kStripRows, rows - at);
    // libjpeg takes non-const rows but only reads them.
    for (std::uint32_t r = 0; r < count; ++r) row_pointers[r] = const_cast<JSAMPROW>(picture.row(at + r));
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

// The picture as a whole JFIF file, the tables where libjpeg puts them.
Result<std::vector<std::uint8_t>> encode_rows(std::uint32_t width, std::uint32_t rows, RgbRows& picture,
                                              const JpegOptions& options) {
  Encoder e;
  e.cinfo.err = jpeg_std_error(&e.errors);
  e.errors.error_exit = on_error;
  e.errors.emit_message = on_message;
  e.cinfo.client_data = &e;
  e.destination.init_destination = init_destination;
  e.destination.empty_output_buffer = empty_output_buffer;
  e.destination.term_destination = term_destination;
  if (!run(e, width, rows, picture, options)) return encode_error(e.error);
  return std::move(e.out);
}

Result<std::vector<std::uint8_t>> encode(std::uint32_t width, std::uint32_t height, RgbRows& picture,
                                         const JpegOptions& options) {
  if (!is_encodable(width, height))
    return encode_error("Invalid image size (" + std::to_string(width) + ", " + std::to_string(height) +
                        "): width and height must be between 1 and 65535");
  if (options.icc_profile.size() > kMaxIccBytes) return encode_error("the colour profile is too large for APP2 segments");
  auto jpeg = encode_rows(width, height, picture, options);
  if (!jpeg) return jpeg;
  if (auto moved = move_tables_after_frame(*jpeg); !moved) return encode_error(moved.error());
  return jpeg;
}

}  // namespace

Result<std::vector<std::uint8_t>> encode_jpeg(std::uint32_t width, std::uint32_t height,
                                              std::span<const std::uint8_t> rgb) {
  if (is_encodable(width, height) && rgb.size() != std::uint64_t{width} * height * 3)
    return encode_error("the pixel buffer holds " + std::to_string(rgb.size()) + " bytes, not width × height × 3");
  HeldRows rows(rgb.data(), std::size_t{width} * 3);
  return encode(width, height, rows, {});
}

Result<std::vector<std::uint8_t>> encode_jpeg(std::uint32_t width, std::uint32_t height, RgbRows& rows,
                                              const JpegOptions& options) {
  return encode(width, height, rows, options);
}

}  // namespace vorlane::images
