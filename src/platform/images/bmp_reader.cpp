/*
 * Turns a bitmap into packed 8-bit RGB in two steps. read_bmp_header parses and checks the
 * headers, fills in the palette or the channel masks and hands back a BmpHeader; read_bmp_pixels
 * takes that header with the same source, sizes the output and passes the work to read_plain or
 * read_rle. The second step relies on what the first refuses, such as a depth that does not fit
 * the compression, masks with gaps or a pixel offset past the end. Both row readers place stored
 * rows through output_row.
 */
#include "platform/images/bmp_reader.h"

#include <algorithm>
#include <bit>
#include <limits>
#include <string>

namespace vorlane::images {
namespace {

constexpr std::uint32_t kRgb = 0, kRle8 = 1, kRle4 = 2, kBitFields = 3, kAlphaBitFields = 6;
constexpr std::uint64_t kFileHeaderSize = 14;

std::uint16_t le16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }
std::uint32_t le32(const std::uint8_t* p) {
  // Each byte is widened to unsigned before it is shifted; an int shifted left by 24 could run
  // into its sign bit.
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

// Brings one bit field of a pixel to 8 bits.
struct Channel {
  // A zero mask gets shift 0 and width 0, because countr_zero would give 32 and a shift that wide
  // is undefined. popcount equals the width of the field only because masks_are_valid refuses
  // masks with gaps.
  explicit Channel(std::uint32_t mask)
      : mask_(mask), shift_(mask ? std::countr_zero(mask) : 0), bits_(mask ? std::popcount(mask) : 0) {}
  std::uint8_t operator()(std::uint32_t pixel) const {
    if (bits_ == 0) return 0;
    const std::uint32_t value = (pixel & mask_) >> shift_;
    // Wide fields keep their top 8 bits: a 10-bit 1023 becomes 1023 >> 2 = 255.
    if (bits_ >= 8) return static_cast<std::uint8_t>(value >> (bits_ - 8));
    const std::uint32_t max = (1u << bits_) - 1;
    // Scales with rounding, so the largest value lands exactly on 255. A 5-bit 16 gives (16 * 255
    // + 15) / 31 = 132.
    return static_cast<std::uint8_t>((value * 255 + max / 2) / max);
  }

 private:
  std::uint32_t mask_;
  int shift_;
  int bits_;
};

// Adding one to a run of ones shifted down leaves a single bit: 0x7C00 becomes 31, then 32. A zero
// mask passes and its channel reads as 0; a mask of all 32 bits wraps to 0 and is refused.
bool masks_are_valid(const std::array<std::uint32_t, 3>& masks, std::uint16_t bit_count) {
  for (const auto mask : masks) {
    if (bit_count == 16 && mask > 0xFFFF) return false;
    // A mask must be one run of ones, or the scaling above means nothing.
    if (mask && !std::has_single_bit((mask >> std::countr_zero(mask)) + 1)) return false;
  }
  return true;
}

// Rows are padded to whole 32-bit words. Five pixels of 24 bits make 120 bits, so (120 + 31) / 32
// * 4 = 16 bytes.
std::uint64_t row_stride(const BmpHeader& h) { return (std::uint64_t{h.width} * h.bit_count + 31) / 32 * 4; }

// The palette may hold fewer colours than the bit depth can address, so an index past its end is
// drawn black.
void put_index(const BmpHeader& h, RgbImage& out, std::uint32_t x, std::uint32_t y, std::uint32_t index) {
  static constexpr std::array<std::uint8_t, 3> kBlack{};
  const auto& rgb = index < h.palette.size() ? h.palette[index] : kBlack;
  std::copy(rgb.begin(), rgb.end(), out.pixels.begin() + (std::size_t{y} * out.width + x) * 3);
}

std::uint32_t output_row(const BmpHeader& h, std::uint32_t stored_row) {
  return h.top_down ? stored_row : h.height - 1 - stored_row;
}

Status read_plain(const ByteSource& source, const BmpHeader& h, RgbImage& out) {
  const std::uint64_t stride = row_stride(h);
  std::vector<std::uint8_t> row(stride);
  const Channel red(h.masks[0]), green(h.masks[1]), blue(h.masks[2]);
  for (std::uint32_t y = 0; y < h.height; ++y) {
    // The whole padded row is asked for, so a last row without its padding also counts as
    // truncated.
    if (!source.read_at(h.pixel_offset + y * stride, row)) return fail("BMP pixel data is truncated");
    const std::uint32_t oy = output_row(h, y);
    std::uint8_t* dst = out.pixels.data() + std::size_t{oy} * out.width * 3;
    for (std::uint32_t x = 0; x < h.width; ++x, dst += 3) {
      switch (h.bit_count) {
        case 1:
        case 2:
        case 4:
        case 8: {
          const std::uint64_t bit = std::uint64_t{x} * h.bit_count;
          // The leftmost pixel sits in the highest bits of its byte. At 4 bits per pixel, x = 0
          // gives shift 4 and x = 1 gives shift 0.
          const auto shift = static_cast<unsigned>(8 - h.bit_count - bit % 8);
          put_index(h, out, x, oy, (row[bit / 8] >> shift) & ((1u << h.bit_count) - 1));
          break;
        }
        case 16: {
          const std::uint32_t px = le16(&row[x * 2]);
          dst[0] = red(px), dst[1] = green(px), dst[2] = blue(px);
          break;
        }
        case 24:
          dst[0] = row[x * 3 + 2], dst[1] = row[x * 3 + 1], dst[2] = row[x * 3];
          break;
        case 32: {
          const std::uint32_t px = le32(&row[x * 4]);
          dst[0] = red(px), dst[1] = green(px), dst[2] = blue(px);
          break;
        }
        default:
          return fail("unsupported BMP bit depth " + std::to_string(h.bit_count));
      }
    }
  }
  return {};
}

// RLE8 and RLE4: runs, literal runs, end of line, end of bitmap and deltas.
// Pixels the stream never reaches keep palette entry 0.
Status read_rle(const ByteSource& source, const BmpHeader& h, RgbImage& out) {
  // Also keeps the subtraction below from wrapping.
  if (h.pixel_offset >= source.size()) return fail("BMP pixel data is truncated");
  const std::uint64_t length = source.size() - h.pixel_offset;
  if (length > kDecodeAllocationLimit) return fail("BMP pixel data is too large");
  std::vector<std::uint8_t> data(length);
  if (!source.read_at(h.pixel_offset, data)) return fail("BMP pixel data is truncated");
  for (std::uint32_t y = 0; y < h.height; ++y)
    for (std::uint32_t x = 0; x < h.width; ++x) put_index(h, out, x, y, 0);

  const bool four = h.compression == kRle4;
  // Counted in 64 bits so that long runs and repeated deltas past the right edge cannot wrap back
  // into the picture.
  std::uint64_t x = 0, y = 0;
  // Drops a pixel outside the picture but still advances x, so an overlong run is cut at the edge
  // and does not spill into the next row.
  auto put = [&](std::uint32_t index) {
    if (x < h.width && y < h.height) put_index(h, out, static_cast<std::uint32_t>(x), output_row(h, static_cast<std::uint32_t>(y)), index);
    ++x;
  };
  std::size_t at = 0;
  // A stream that stops without an end marker is accepted, and what it has drawn stands.
  while (at + 2 <= data.size() && y < h.height) {
    const std::uint8_t count = data[at], value = data[at + 1];
    at += 2;
    if (count > 0) {
      // An RLE4 byte holds two indices used in turn: count 3 with value 0x12 draws 1, 2, 1.
      for (unsigned i = 0; i < count; ++i) put(four ? (i % 2 ? value & 0x0F : value >> 4) : value);
      continue;
    }
    if (value == 0) {  // end of line
      x = 0, ++y;
    } else if (value == 1) {  // end of bitmap
      break;
    } else if (value == 2) {  // delta
      if (at + 2 > data.size()) break;
      x += data[at], y += data[at + 1];
      at += 2;
    } else {  // literal run, padded to a 16-bit boundary
      // Five RLE4 pixels take 3 bytes, and the step after the loop skips 1 more as padding.
      const std::size_t bytes = four ? (value + 1u) / 2 : value;
      if (at + bytes > data.size()) return fail("BMP pixel data is truncated");
      for (unsigned i = 0; i < value; ++i) {
        const std::uint8_t b = data[at + (four ? i / 2 : i)];
        put(four ? (i % 2 ? b & 0x0F : b >> 4) : b);
      }
      at += bytes + bytes % 2;
    }
  }
  return {};
}

}  // namespace

Result<BmpHeader> read_bmp_header(const ByteSource& source) {
  // Takes in the file header and the first four bytes of the next header, which give that header's
  // size.
  std::array<std::uint8_t, kFileHeaderSize + 4> start{};
  if (!source.read_at(0, start)) return fail("BMP header is truncated");
  if (start[0] != 'B' || start[1] != 'M') return fail("not a BMP file");
  BmpHeader h;
  h.pixel_offset = le32(&start[10]);
  const std::uint32_t info_size = le32(&start[14]);
  const bool core = info_size == 12;
  if (!core && (info_size < 40 || info_size > 1024)) return fail("unsupported BMP header size " + std::to_string(info_size));
  std::vector<std::uint8_t> info(info_size);
  if (!source.read_at(kFileHeaderSize, info)) return fail("BMP header is truncated");

  std::int64_t width = 0, height = 0;
  std::uint16_t planes = 0;
  std::uint32_t colours_used = 0;
  if (core) {
    // The 12-byte header has unsigned 16-bit sizes and no compression field, so compression stays
    // at kRgb.
    width = le16(&info[4]), height = le16(&info[6]);
    planes = le16(&info[8]), h.bit_count = le16(&info[10]);
  } else {
    width = static_cast<std::int32_t>(le32(&info[4]));
    height = static_cast<std::int32_t>(le32(&info[8]));
    planes = le16(&info[12]), h.bit_count = le16(&info[14]);
    h.compression = le32(&info[16]);
    colours_used = le32(&info[32]);
  }
  if (planes != 1) return fail("BMP header gives " + std::to_string(planes) + " planes");
  // A negative height marks top-down rows. In 64 bits even -2147483648 can be negated, and the
  // result then fails the range check below.
  if (height < 0) h.top_down = true, height = -height;
  if (width <= 0 || height <= 0 || width > std::numeric_limits<std::int32_t>::max() ||
      height > std::numeric_limits<std::int32_t>::max())
    return fail("BMP header gives an invalid size");
  h.width = static_cast<std::uint32_t>(width);
  h.height = static_cast<std::uint32_t>(height);

  const auto bits = h.bit_count;
  const bool indexed = bits == 1 || bits == 2 || bits == 4 || bits == 8;
  switch (h.compression) {
    case kRgb:
      if (!indexed && bits != 16 && bits != 24 && bits != 32)
        return fail("unsupported BMP bit depth " + std::to_string(bits));
      break;
    case kRle8:
    case kRle4:
      if (bits != (h.compression == kRle8 ? 8 : 4) || h.top_down)
        return fail("BMP run-length header does not match its bit depth");
      break;
    case kBitFields:
    case kAlphaBitFields:
      if (bits != 16 && bits != 32) return fail("BMP bit fields need 16 or 32 bits per pixel");
      break;
    default:
      return fail("unsupported BMP compression " + std::to_string(h.compression));
  }

  std::uint64_t palette_at = kFileHeaderSize + info_size;
  if (h.compression == kBitFields || h.compression == kAlphaBitFields) {
    // Headers of 52 bytes or more carry the masks inside; after a shorter one they follow
    // directly.
    if (info_size >= 52) {
      h.masks = {le32(&info[40]), le32(&info[44]), le32(&info[48])};
    } else {
      std::array<std::uint8_t, 12> masks{};
      if (!source.read_at(palette_at, masks)) return fail("BMP header is truncated");
      h.masks = {le32(&masks[0]), le32(&masks[4]), le32(&masks[8])};
      palette_at += h.compression == kAlphaBitFields ? 16 : 12;
    }
    if (!masks_are_valid(h.masks, bits)) return fail("BMP bit fields are invalid");
  } else if (bits == 16) {
    h.masks = {0x7C00, 0x03E0, 0x001F};
  } else if (bits == 32) {
    h.masks = {0x00FF0000, 0x0000FF00, 0x000000FF};
  }

  if (indexed) {
    const std::uint32_t most = 1u << bits;
    // A count of zero stands for the full table of this bit depth, and a larger count is clamped
    // to it.
    const std::uint32_t entries = colours_used == 0 || colours_used > most ? most : colours_used;
    const std::size_t entry_size = core ? 3 : 4;
    std::vector<std::uint8_t> raw(entries * entry_size);
    // Palettes cut short by the pixel data are common; take what is there.
    const std::uint64_t room = h.pixel_offset > palette_at ? h.pixel_offset - palette_at : 0;
    // Keeps whole entries only: with room for 402 bytes, 4-byte entries leave 400 bytes, or 100
    // colours.
    raw.resize(std::min<std::uint64_t>(raw.size(), room) / entry_size * entry_size);
    if (raw.empty() || !source.read_at(palette_at, raw)) return fail("BMP palette is missing or truncated");
    for (std::size_t i = 0; i < raw.size(); i += entry_size) h.palette.push_back({raw[i + 2], raw[i + 1], raw[i]});
  }

  if (h.pixel_offset < kFileHeaderSize + info_size || h.pixel_offset > source.size())
    return fail("BMP pixel data offset lies outside the file");
  return h;
}

Result<RgbImage> read_bmp_pixels(const ByteSource& source, const BmpHeader& header) {
  // Run-length data has no fixed row size, so the check below covers plain rows only. Its
  // subtraction needs the offset that read_bmp_header has already held to the source's size.
  const bool rle = header.compression == kRle8 || header.compression == kRle4;
  // A header that promises more rows than the file holds is refused before
  // anything is allocated for them.
  if (!rle && row_stride(header) * header.height > source.size() - header.pixel_offset)
    return fail("BMP pixel data is truncated");
  // Each side fits in 31 bits, so this product stays below 2^64.
  const std::uint64_t bytes = std::uint64_t{header.width} * header.height * 3;
  if (bytes > kDecodeAllocationLimit) return fail("image needs more memory than the decoding limit allows");
  RgbImage out{header.width, header.height, std::vector<std::uint8_t>(bytes)};
  if (auto read = rle ? read_rle(source, header, out) : read_plain(source, header, out); !read)
    return fail(read.error());
  return out;
}

}  // namespace vorlane::images
