/*
 * Writes small or large pictures in each format straight from raw samples, so a test knows the
 * exact pixels that went in. Most writers drive one codec library from start to finish and differ
 * in how rows are laid out, padded and ordered; the BMP and EXIF builders assemble their bytes by
 * hand. The HEIF grid is the longest path: each tile is encoded as a complete file in memory,
 * split_single_image takes out its configuration and data, and the heif_boxes helpers wrap these
 * in a new container. The HEIF writers hold the library between heif_init and heif_deinit while
 * they work.
 */
#pragma once

// Test pictures written by the same libraries the decoders use, so no picture
// needs to be committed (the native tests' tiny ones, the benchmark's large ones).
#include <gif_lib.h>
#include <libheif/heif.h>
#include <png.h>
#include <tiffio.h>
#include <webp/encode.h>

#include <algorithm>
#include <csetjmp>
#include <cstring>
#include <cstddef>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

// jpeglib.h needs size_t and FILE first.
#include <jpeglib.h>

namespace vorlane::testing_support {

using ByteVector = std::vector<std::uint8_t>;

// An existing file is replaced, so a caller may read a picture back, shorten it and write it to
// the same path.
inline void write_bytes(const std::filesystem::path& path, const ByteVector& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A file that cannot be opened gives an empty vector, just as an empty file does.
inline ByteVector read_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// An EXIF block ("Exif\0\0" and a TIFF structure) whose first IFD holds only
// the Orientation tag.
inline ByteVector exif_with_orientation(std::uint16_t orientation, bool big_endian = false, bool app1_marker = true) {
  // With the marker the block is 32 bytes: 6 of marker, 8 of TIFF header, 2 for the entry count,
  // 12 for the entry and 4 for the next IFD's offset. Tests that damage the block rely on these
  // positions.
  ByteVector out;
  out.reserve(64);
  if (app1_marker)
    for (const char c : {'E', 'x', 'i', 'f', '\0', '\0'}) out.push_back(static_cast<std::uint8_t>(c));
  auto u8 = [&](unsigned v) { out.push_back(static_cast<std::uint8_t>(v)); };
  auto u16 = [&](std::uint16_t v) {
    if (big_endian) u8(v >> 8), u8(v & 0xFF);
    else u8(v & 0xFF), u8(v >> 8);
  };
  // Builds on u16, swapping the halves as well as the bytes: 8 becomes 00 00 00 08 in big-endian
  // order and 08 00 00 00 in little-endian.
  auto u32 = [&](std::uint32_t v) {
    if (big_endian) u16(static_cast<std::uint16_t>(v >> 16)), u16(static_cast<std::uint16_t>(v));
    else u16(static_cast<std::uint16_t>(v)), u16(static_cast<std::uint16_t>(v >> 16));
  };
  u8(big_endian ? 'M' : 'I'), u8(big_endian ? 'M' : 'I');
  // 42 is TIFF's fixed number, 8 the first IFD's offset counted from the byte-order mark (not from
  // "Exif"), and 1 the number of entries.
  u16(42), u32(8), u16(1);
  // Tag 274 is Orientation, type 3 a SHORT, count 1. A SHORT fills the first two of the four value
  // bytes in either byte order, hence the zero after it.
  u16(274), u16(3), u32(1), u16(orientation), u16(0);
  // Offset 0 says that no further IFD follows.
  u32(0);
  return out;
}

struct PngOptions {
  int colour_type = PNG_COLOR_TYPE_RGB;
  int bit_depth = 8;
  std::vector<png_color> palette;
  ByteVector exif;  // without the "Exif\0\0" marker, as PNG stores it
  int compression_level = -1;  // zlib's; -1 is libpng's default
};

// `rows` holds the samples as PNG stores them (16-bit samples big-endian).
inline void write_png(const std::filesystem::path& path, std::uint32_t width, std::uint32_t height, const ByteVector& rows,
                      const PngOptions& options = {}) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // libpng reports an error by jumping back here, so a failure in one of the calls below arrives
  // as this exception.
  if (setjmp(png_jmpbuf(png))) throw std::runtime_error("png write failed");
  png_init_io(png, file);
  // 0 is a valid level, storing without compression, so the default needs a negative value to
  // stand for it.
  if (options.compression_level >= 0) png_set_compression_level(png, options.compression_level);
  png_set_IHDR(png, info, width, height, options.bit_depth, options.colour_type, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  // png_write_info writes the chunks set so far, so the palette and the EXIF block must be set
  // before it.
  if (!options.palette.empty())
    png_set_PLTE(png, info, options.palette.data(), static_cast<int>(options.palette.size()));
  if (!options.exif.empty())
    png_set_eXIf_1(png, info, static_cast<png_uint_32>(options.exif.size()), const_cast<png_bytep>(options.exif.data()));
  png_write_info(png, info);
  // Taking the stride from the buffer makes it right for each colour type and depth: 3 × 2 RGB at
  // 16 bits is 36 bytes, 18 a row. The height must not be 0, and the buffer must hold whole rows.
  const std::size_t stride = rows.size() / height;
  for (std::uint32_t y = 0; y < height; ++y) png_write_row(png, rows.data() + y * stride);
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  std::fclose(file);
}

struct JpegOptions {
  // Must agree with colour_space: 3 for JCS_RGB, 1 for JCS_GRAYSCALE, 4 for JCS_CMYK.
  int components = 3;
  J_COLOR_SPACE colour_space = JCS_RGB;
  bool progressive = false;
  int quality = 98;
  ByteVector app1;            // an EXIF block with its marker
  bool chroma_420 = false;    // as cameras write: one chroma sample per 2 × 2 pixels
};

inline void write_jpeg(const std::filesystem::path& path, std::uint32_t width, std::uint32_t height, const ByteVector& samples,
                       const JpegOptions& options = {}) {
  jpeg_compress_struct cinfo{};
  jpeg_error_mgr errors{};
  // The standard handler prints its message and exits the process on a fatal error, so a bad
  // option ends the whole test program instead of throwing.
  cinfo.err = jpeg_std_error(&errors);
  jpeg_create_compress(&cinfo);
  std::FILE* file = std::fopen(path.c_str(), "wb");
  jpeg_stdio_dest(&cinfo, file);
  cinfo.image_width = width;
  cinfo.image_height = height;
  cinfo.input_components = options.components;
  cinfo.in_color_space = options.colour_space;
  // The defaults depend on in_color_space and reset quality and sampling, so the colour space
  // comes before this call and the other settings after it.
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, options.quality, TRUE);
  // libjpeg's default halves the chroma of colour pictures. Factors of 1 throughout keep one
  // chroma sample per pixel, without which neighbouring colours in a 3 × 2 picture would blend.
  for (int c = 0; c < cinfo.num_components; ++c) cinfo.comp_info[c].h_samp_factor = cinfo.comp_info[c].v_samp_factor = 1;
  // The factors are relative: 2 × 2 for the first component against 1 × 1 for the rest leaves a
  // quarter of the chroma samples.
  if (options.chroma_420) cinfo.comp_info[0].h_samp_factor = cinfo.comp_info[0].v_samp_factor = 2;
  if (options.progressive) jpeg_simple_progression(&cinfo);
  jpeg_start_compress(&cinfo, TRUE);
  // A marker may be written between jpeg_start_compress and the first scanline, not before or
  // after.
  if (!options.app1.empty())
    jpeg_write_marker(&cinfo, JPEG_APP0 + 1, options.app1.data(), static_cast<unsigned>(options.app1.size()));
  const std::size_t stride = std::size_t{width} * static_cast<std::size_t>(options.components);
  // jpeg_write_scanlines advances next_scanline, which both ends the loop and picks the row.
  while (cinfo.next_scanline < height) {
    JSAMPROW row = const_cast<JSAMPROW>(samples.data() + std::size_t{cinfo.next_scanline} * stride);
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  std::fclose(file);
}

// A GIF of one frame; `transparent` is a palette index or -1.
inline void write_gif(const std::filesystem::path& path, int width, int height, const ByteVector& indices,
                      const std::vector<GifColorType>& palette, int transparent = -1, bool interlace = false) {
  int error = 0;
  GifFileType* gif = EGifOpenFileName(path.c_str(), false, &error);
  // giflib accepts a palette whose size is a power of two, such as 2 or 4 entries; pad a shorter
  // one, as the callers do with black.
  ColorMapObject* map = GifMakeMapObject(static_cast<int>(palette.size()), palette.data());
  EGifPutScreenDesc(gif, width, height, 8, 0, map);
  // A graphics control extension applies to the image that follows it, so it has to be written
  // before the image description.
  if (transparent >= 0) {
    GraphicsControlBlock gcb{};
    gcb.TransparentColor = transparent;
    GifByteType ext[4];
    const auto size = EGifGCBToExtension(&gcb, ext);
    EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(size), ext);
  }
  EGifPutImageDesc(gif, 0, 0, width, height, interlace, nullptr);
  // giflib stores lines in the order they are put, so the interlaced order is made here: rows 0,
  // 8, 16…, then 4, 12…, then 2, 6…, then the odd ones. With a height of 2, the first pass writes
  // row 0, the next two write nothing and the last writes row 1.
  const int passes = interlace ? 4 : 1;
  constexpr int kStart[] = {0, 4, 2, 1}, kStep[] = {8, 8, 4, 2};
  for (int pass = 0; pass < passes; ++pass)
    for (int y = interlace ? kStart[pass] : 0; y < height; y += interlace ? kStep[pass] : 1)
      EGifPutLine(gif, const_cast<GifPixelType*>(indices.data() + y * width), width);
  EGifCloseFile(gif, &error);
  GifFreeMapObject(map);
}

inline void write_webp_lossless(const std::filesystem::path& path, int width, int height, const ByteVector& rgb) {
  std::uint8_t* out = nullptr;
  // libwebp allocates the output, which WebPFree must release. A failed encode returns 0 and
  // leaves an empty file.
  const std::size_t size = WebPEncodeLosslessRGB(rgb.data(), width, height, width * 3, &out);
  write_bytes(path, ByteVector(out, out + size));
  WebPFree(out);
}

// `samples` as the TIFF stores them, in native byte order for 16 bits.
inline void write_tiff(const std::filesystem::path& path, std::uint32_t width, std::uint32_t height, std::uint16_t samples_per_pixel,
                       std::uint16_t bits, const void* samples, std::uint16_t orientation = 1) {
  TIFF* tiff = TIFFOpen(path.c_str(), "w");
  TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, width);
  TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, height);
  TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, samples_per_pixel);
  TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, bits);
  // With one or two samples, 0 means black.
  TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, samples_per_pixel >= 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK);
  TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tiff, TIFFTAG_ORIENTATION, orientation);
  // The whole picture goes into a single strip.
  TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, height);
  // In bytes: three samples of 16 bits at width 3 make 3 × 3 × 16 / 8 = 18. There is no rounding
  // up, so rows must fill whole bytes.
  const std::size_t stride = std::size_t{width} * samples_per_pixel * bits / 8;
  for (std::uint32_t y = 0; y < height; ++y)
    TIFFWriteScanline(tiff, const_cast<std::uint8_t*>(static_cast<const std::uint8_t*>(samples) + y * stride), y, 0);
  TIFFClose(tiff);
}

// A 24-bit bottom-up BMP; `declared_height` lets the header lie.
inline ByteVector bmp_24(std::int32_t width, std::int32_t height, const ByteVector& rgb_top_down,
                         std::optional<std::int32_t> declared_height = std::nullopt) {
  // BMP rows are padded to a multiple of 4 bytes: width 3 needs 9 and takes 12, width 2 needs 6
  // and takes 8. The padding stays zero.
  const std::size_t stride = (static_cast<std::size_t>(width) * 3 + 3) / 4 * 4;
  ByteVector out(54 + stride * static_cast<std::size_t>(height));
  auto put32 = [&](std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
  };
  out[0] = 'B', out[1] = 'M';
  put32(2, static_cast<std::uint32_t>(out.size()));
  // Pixels begin at 54, after the 14-byte file header and the 40-byte info header whose size goes
  // in next.
  put32(10, 54);
  put32(14, 40);
  put32(18, static_cast<std::uint32_t>(width));
  // Just this field changes; the buffer still holds `height` rows, so a larger declared height
  // promises rows that are not there.
  put32(22, static_cast<std::uint32_t>(declared_height.value_or(height)));
  out[26] = 1, out[28] = 24;
  for (std::int32_t y = 0; y < height; ++y)
    for (std::int32_t x = 0; x < width; ++x) {
      // Rows are stored from the bottom: with a height of 2, y = 0 lands in stored row 1. Within a
      // pixel the order turns from RGB to BGR.
      const std::size_t src = (static_cast<std::size_t>(y) * width + x) * 3;
      const std::size_t dst = 54 + static_cast<std::size_t>(height - 1 - y) * stride + static_cast<std::size_t>(x) * 3;
      out[dst] = rgb_top_down[src + 2], out[dst + 1] = rgb_top_down[src + 1], out[dst + 2] = rgb_top_down[src];
    }
  return out;
}

struct HeifOptions {
  heif_compression_format format = heif_compression_HEVC;
  int quality = 90;
  const char* chroma = nullptr;  // the encoder's: "420" (its default), "422" or "444"
  int bit_depth = 8;             // 10 stores the 8-bit picture's samples times 4
  heif_orientation orientation = heif_orientation_normal;  // written as irot and imir
  ByteVector icc_profile;        // written as a 'prof' colour box when not empty
};

// A HEIF file (HEVC) or an AVIF file (AV1) of an RGB picture.
inline void write_heif(const std::filesystem::path& path, int width, int height, const ByteVector& rgb,
                       const HeifOptions& options) {
  // The decoder releases the library after each file, which drops its
  // encoders too; hold it for the duration of the write.
  heif_init(nullptr);
  heif_context* ctx = heif_context_alloc();
  heif_encoder* encoder = nullptr;
  if (heif_context_get_encoder_for_format(ctx, options.format, &encoder).code != heif_error_Ok)
    throw std::runtime_error("no HEIF encoder");
  heif_encoder_set_lossy_quality(encoder, options.quality);
  // A null chroma leaves the encoder's own choice. The parameter belongs to the encoder plug-in,
  // so another one may refuse it.
  if (options.chroma && heif_encoder_set_parameter_string(encoder, "chroma", options.chroma).code != heif_error_Ok)
    throw std::runtime_error("the encoder takes no chroma parameter");
  heif_image* image = nullptr;
  if (options.bit_depth == 8) {
    heif_image_create(width, height, heif_colorspace_RGB, heif_chroma_interleaved_RGB, &image);
    heif_image_add_plane(image, heif_channel_interleaved, width, height, 8);
    // The library chooses the stride, which may be more than width × 3, so rows are copied one at
    // a time.
    int stride = 0;
    std::uint8_t* plane = heif_image_get_plane(image, heif_channel_interleaved, &stride);
    for (int y = 0; y < height; ++y)
      std::copy_n(rgb.data() + std::size_t(y) * width * 3, width * 3, plane + std::size_t(y) * stride);
  } else {
    // Deeper samples go into three separate planes, two bytes each in native byte order.
    heif_image_create(width, height, heif_colorspace_RGB, heif_chroma_444, &image);
    int c = 0;
    for (const heif_channel channel : {heif_channel_R, heif_channel_G, heif_channel_B}) {
      heif_image_add_plane(image, channel, width, height, options.bit_depth);
      int stride = 0;
      std::uint8_t* plane = heif_image_get_plane(image, channel, &stride);
      for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
          // At 10 bits a sample of 200 becomes 200 << 2 = 800. memcpy stores it without assuming
          // that the byte pointer is aligned for 16 bits.
          const auto v = static_cast<std::uint16_t>(rgb[(std::size_t(y) * width + x) * 3 + c] << (options.bit_depth - 8));
          std::memcpy(plane + std::size_t(y) * stride + std::size_t(x) * 2, &v, 2);
        }
      ++c;
    }
  }
  if (!options.icc_profile.empty())
    heif_image_set_raw_color_profile(image, "prof", options.icc_profile.data(), options.icc_profile.size());
  heif_encoding_options* encoding = heif_encoding_options_alloc();
  // The orientation is recorded for the reader to apply; the samples above are stored unturned.
  encoding->image_orientation = options.orientation;
  if (heif_context_encode_image(ctx, image, encoder, encoding, nullptr).code != heif_error_Ok)
    throw std::runtime_error("HEIF encoding failed");
  heif_context_write_to_file(ctx, path.c_str());
  heif_encoding_options_free(encoding);
  heif_image_release(image);
  heif_encoder_release(encoder);
  heif_context_free(ctx);
  // Pairs with heif_init above and comes last, once everything made by the library is released.
  heif_deinit();
}

// A call without options lands here, because the overload above has no default for them.
inline void write_heif(const std::filesystem::path& path, int width, int height, const ByteVector& rgb,
                       heif_compression_format format = heif_compression_HEVC, int quality = 90) {
  write_heif(path, width, height, rgb, HeifOptions{.format = format, .quality = quality});
}

// ---- HEIF grid images, as phone cameras store their photos

namespace heif_boxes {

// Big-endian, as ISO boxes store numbers (written by index: GCC 12 warns
// falsely about short appends to a vector).
inline void put(ByteVector& out, std::uint64_t value, int bytes) {
  // More than 8 bytes pad with zeros in front: shifting a 64-bit value by 64 or more is undefined,
  // so those positions get 0 directly. The 12 reserved zeros of the hdlr box are written this way.
  const std::size_t at = out.size();
  out.resize(at + static_cast<std::size_t>(bytes));
  for (int i = 0; i < bytes; ++i) {
    const int shift = 8 * (bytes - 1 - i);
    out[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(shift < 64 ? value >> shift : 0);
  }
}
// The array of 5 fits a four-letter literal and its terminator, so a type of another length does
// not compile.
inline void put_type(ByteVector& out, const char (&type)[5]) {
  put(out, std::uint32_t(std::uint8_t(type[0])) << 24 | std::uint32_t(std::uint8_t(type[1])) << 16 |
               std::uint32_t(std::uint8_t(type[2])) << 8 | std::uint8_t(type[3]),
      4);
}

// A box around `body`; a full box when `version` is given.
inline ByteVector box(const char (&type)[5], const ByteVector& body, int version = -1, std::uint32_t flags = 0) {
  ByteVector out;
  // The size counts the header too: a body of 10 bytes makes a plain box of 18 and a full box of
  // 22, its version and flags taking 4.
  put(out, 8 + (version >= 0 ? 4 : 0) + body.size(), 4);
  put_type(out, type);
  if (version >= 0) put(out, (std::uint32_t(version) << 24) | flags, 4);
  const std::size_t at = out.size();
  out.resize(at + body.size());
  for (std::size_t i = 0; i < body.size(); ++i) out[at + i] = body[i];
  return out;
}

// Zero bytes read as 0, which the iloc parsing relies on for fields the file leaves out.
inline std::uint64_t get(const ByteVector& in, std::size_t at, int bytes) {
  if (at + bytes > in.size()) throw std::runtime_error("HEIF box cut short");
  std::uint64_t v = 0;
  for (int i = 0; i < bytes; ++i) v = v << 8 | in[at + i];
  return v;
}

struct Found {
  std::size_t at = 0, size = 0, body = 0;  // the whole box, and where its contents begin
};

// The first box of `type` among the boxes between `from` and `to`.
inline std::optional<Found> find(const ByteVector& in, std::size_t from, std::size_t to, const char (&type)[5]) {
  // Steps from box to box by their sizes without looking inside. A size below 8 throws, which
  // rules out the special sizes 0 and 1 of the format and makes sure the walk moves on.
  while (from + 8 <= to) {
    const std::size_t size = get(in, from, 4);
    if (size < 8 || from + size > to) throw std::runtime_error("bad HEIF box size");
    if (std::equal(type, type + 4, in.begin() + static_cast<std::ptrdiff_t>(from + 4)))
      return Found{from, size, from + 8};
    from += size;
  }
  return std::nullopt;
}
inline Found need(const ByteVector& in, std::size_t from, std::size_t to, const char (&type)[5]) {
  const auto found = find(in, from, to, type);
  if (!found) throw std::runtime_error(std::string("no ") + type + " box");
  return *found;
}

// One single-image HEIF's decoder configuration box and its image data.
struct CodedTile {
  // The whole box with its header, so it can go unchanged into another property container.
  ByteVector hvcc;
  ByteVector data;
};

// Follows meta, iprp, ipco to the hvcC box and meta, iloc to the item's bytes. Anything but one
// item with one extent throws.
inline CodedTile split_single_image(const ByteVector& file) {
  const Found meta = need(file, 0, file.size(), "meta");
  const std::size_t meta_end = meta.at + meta.size;
  // meta is a full box, so its children start 4 bytes into the body, after version and flags; iprp
  // and ipco are plain boxes and need no such step.
  const Found iprp = need(file, meta.body + 4, meta_end, "iprp");
  const Found ipco = need(file, iprp.body, iprp.at + iprp.size, "ipco");
  const Found hvcc = need(file, ipco.body, ipco.at + ipco.size, "hvcC");
  // iloc: the one item's one extent.
  const Found iloc = need(file, meta.body + 4, meta_end, "iloc");
  const auto version = get(file, iloc.body, 1);
  std::size_t at = iloc.body + 4;
  // Two widths share each byte: 0x44 means 4-byte offsets and 4-byte lengths.
  const int offset_size = int(get(file, at, 1) >> 4), length_size = int(get(file, at, 1) & 15);
  // The low half of the second byte is an index width from version 1 on, and reserved in version
  // 0.
  const int base_size = int(get(file, at + 1, 1) >> 4), index_size = version >= 1 ? int(get(file, at + 1, 1) & 15) : 0;
  at += 2;
  if (get(file, at, 2) != 1) throw std::runtime_error("expected one HEIF item");
  at += 2 + 2 + (version >= 1 ? 2 : 0) + 2;  // count, item id, construction method, data reference
  const auto base = get(file, at, base_size);
  at += base_size;
  if (get(file, at, 2) != 1) throw std::runtime_error("expected one extent");
  at += 2 + index_size;
  // The extent's offset counts from the item's base; a base width of 0 makes the base 0.
  const auto offset = base + get(file, at, offset_size);
  const auto length = get(file, at + offset_size, length_size);
  if (offset + length > file.size()) throw std::runtime_error("HEIF extent outside the file");
  return {ByteVector(file.begin() + static_cast<std::ptrdiff_t>(hvcc.at), file.begin() + static_cast<std::ptrdiff_t>(hvcc.at + hvcc.size)),
          ByteVector(file.begin() + static_cast<std::ptrdiff_t>(offset), file.begin() + static_cast<std::ptrdiff_t>(offset + length))};
}

// libheif calls this with pieces of the file, and `userdata` is the vector handed to
// heif_context_write; appending keeps the pieces in order.
inline heif_error append_to(heif_context*, const void* data, size_t size, void* userdata) {
  auto& out = *static_cast<ByteVector*>(userdata);
  out.insert(out.end(), static_cast<const std::uint8_t*>(data), static_cast<const std::uint8_t*>(data) + size);
  return {heif_error_Ok, heif_suberror_Unspecified, "ok"};
}

}  // namespace heif_boxes

// A HEIC as a phone camera writes a photo: a grid of tile × tile HEVC images,
// each a hidden item of its own, 8-bit YCbCr 4:2:0 (JFIF's equations, chroma
// from the top-left sample of each 2 × 2 block), BT.601 full range; the grid
// crops the right and bottom tiles to width × height. libheif 1.15 writes no
// grids, so the boxes are put together here around tiles it encoded.
inline void write_heif_grid(const std::filesystem::path& path, int width, int height, const ByteVector& rgb, int tile,
                            int quality = 85) {
  using namespace heif_boxes;
  // Rounds up: 150 × 100 with tiles of 64 gives 3 columns and 2 rows, six tiles.
  const int columns = (width + tile - 1) / tile, rows = (height + tile - 1) / tile;
  if (columns * rows > 120 || width > 65535 || height > 65535) throw std::runtime_error("grid too large");
  heif_init(nullptr);
  // One profile serves each tile's encoding and the colr box further down, so it is freed after
  // that box is built.
  heif_color_profile_nclx* nclx = heif_nclx_color_profile_alloc();
  nclx->color_primaries = heif_color_primaries_ITU_R_BT_709_5;
  nclx->transfer_characteristics = heif_transfer_characteristic_IEC_61966_2_1;
  nclx->matrix_coefficients = heif_matrix_coefficients_ITU_R_BT_601_6;
  nclx->full_range_flag = 1;
  // Adding 0.5 before the cut to an integer rounds to the nearest value; clamping first keeps the
  // conversion in range.
  const auto clamp = [](double v) { return static_cast<std::uint8_t>(std::clamp(v + 0.5, 0.0, 255.0)); };
  std::vector<CodedTile> tiles;
  // Tiles are made row by row, left to right, the order in which a grid places its references.
  for (int ty = 0; ty < rows; ++ty) {
    for (int tx = 0; tx < columns; ++tx) {
      // A new context for each tile gives a file with one item, as split_single_image demands.
      heif_context* ctx = heif_context_alloc();
      heif_encoder* encoder = nullptr;
      if (heif_context_get_encoder_for_format(ctx, heif_compression_HEVC, &encoder).code != heif_error_Ok)
        throw std::runtime_error("no HEVC encoder");
      heif_encoder_set_lossy_quality(encoder, quality);
      heif_image* image = nullptr;
      // `tile` has to be even, as each chroma plane is tile / 2 wide and high.
      heif_image_create(tile, tile, heif_colorspace_YCbCr, heif_chroma_420, &image);
      heif_image_add_plane(image, heif_channel_Y, tile, tile, 8);
      heif_image_add_plane(image, heif_channel_Cb, tile / 2, tile / 2, 8);
      heif_image_add_plane(image, heif_channel_Cr, tile / 2, tile / 2, 8);
      int ys = 0, cbs = 0, crs = 0;
      std::uint8_t* yp = heif_image_get_plane(image, heif_channel_Y, &ys);
      std::uint8_t* cbp = heif_image_get_plane(image, heif_channel_Cb, &cbs);
      std::uint8_t* crp = heif_image_get_plane(image, heif_channel_Cr, &crs);
      for (int y = 0; y < tile; ++y) {
        for (int x = 0; x < tile; ++x) {
          // Beyond the picture's edge the tile repeats its last row and column.
          const int px = std::min(tx * tile + x, width - 1), py = std::min(ty * tile + y, height - 1);
          const std::uint8_t* p = rgb.data() + (std::size_t(py) * std::size_t(width) + std::size_t(px)) * 3;
          const double r = p[0], g = p[1], b = p[2];
          yp[y * ys + x] = clamp(0.299 * r + 0.587 * g + 0.114 * b);
          if (x % 2 == 0 && y % 2 == 0) {
            cbp[y / 2 * cbs + x / 2] = clamp(128 - 0.168736 * r - 0.331264 * g + 0.5 * b);
            crp[y / 2 * crs + x / 2] = clamp(128 + 0.5 * r - 0.418688 * g - 0.081312 * b);
          }
        }
      }
      heif_image_set_nclx_color_profile(image, nclx);
      heif_encoding_options* options = heif_encoding_options_alloc();
      options->output_nclx_profile = nclx;
      ByteVector single;
      heif_writer writer{1, append_to};
      if (heif_context_encode_image(ctx, image, encoder, options, nullptr).code != heif_error_Ok ||
          heif_context_write(ctx, &writer, &single).code != heif_error_Ok)
        throw std::runtime_error("could not encode a HEIC tile");
      heif_encoding_options_free(options);
      heif_image_release(image);
      heif_encoder_release(encoder);
      heif_context_free(ctx);
      tiles.push_back(split_single_image(single));
      // One hvcC property, taken from the first tile, describes them all, so a tile with another
      // configuration would be decoded wrongly.
      if (tiles.back().hvcc != tiles.front().hvcc) throw std::runtime_error("tiles differ in their HEVC configuration");
    }
  }
  // The grid is item 1 and the tiles are items 2 to count + 1.
  const int grid_id = 1;
  const int count = columns * rows;

  ByteVector ftyp;
  put_type(ftyp, "heic"), put(ftyp, 0, 4), put_type(ftyp, "mif1"), put_type(ftyp, "heic");
  ByteVector hdlr;
  // A zero field, the handler type, 12 reserved bytes and an empty name's terminator.
  put(hdlr, 0, 4), put_type(hdlr, "pict"), put(hdlr, 0, 12), put(hdlr, 0, 1);
  ByteVector pitm;
  put(pitm, grid_id, 2);
  ByteVector iinf;
  put(iinf, count + 1, 2);
  // The fields are item id, protection index 0, type and an empty name. Flag 1 marks the item
  // hidden, so readers show the grid and not its tiles.
  const auto infe = [](int id, const char (&type)[5], bool hidden) {
    ByteVector body;
    put(body, id, 2), put(body, 0, 2), put_type(body, type), put(body, 0, 1);
    return box("infe", body, 2, hidden ? 1 : 0);
  };
  const auto add = [](ByteVector& to, const ByteVector& more) { to.insert(to.end(), more.begin(), more.end()); };
  add(iinf, infe(grid_id, "grid", false));
  for (int i = 0; i < count; ++i) add(iinf, infe(grid_id + 1 + i, "hvc1", true));
  ByteVector dimg;
  put(dimg, grid_id, 2), put(dimg, count, 2);
  for (int i = 0; i < count; ++i) put(dimg, grid_id + 1 + i, 2);
  // ipma refers to properties by their position in this container, counted from 1, so the order of
  // the additions must match the numbers used there.
  ByteVector ipco = tiles.front().hvcc;  // property 1
  const auto ispe = [](int w, int h) {
    ByteVector body;
    put(body, w, 4), put(body, h, 4);
    return box("ispe", body, 0);
  };
  add(ipco, ispe(tile, tile));    // 2
  add(ipco, ispe(width, height));  // 3
  ByteVector colr;
  // The last byte holds the full-range flag in its top bit.
  put_type(colr, "nclx"), put(colr, nclx->color_primaries, 2), put(colr, nclx->transfer_characteristics, 2),
      put(colr, nclx->matrix_coefficients, 2), put(colr, 0x80, 1);
  add(ipco, box("colr", colr));  // 4
  heif_nclx_color_profile_free(nclx);
  ByteVector ipma;
  // After the count, each entry is an item id, its number of properties and one byte for each: the
  // low seven bits are the index, the top bit says a reader must understand it. 0x81 is thus
  // property 1, marked essential.
  put(ipma, count + 1, 4);
  put(ipma, grid_id, 2), put(ipma, 2, 1), put(ipma, 3, 1), put(ipma, 4, 1);
  for (int i = 0; i < count; ++i) put(ipma, grid_id + 1 + i, 2), put(ipma, 3, 1), put(ipma, 0x81, 1), put(ipma, 2, 1), put(ipma, 4, 1);
  ByteVector iprp = box("ipco", ipco);
  add(iprp, box("ipma", ipma, 0));
  ByteVector grid;  // version 0, 16-bit sizes
  // Rows and columns are stored less one: 2 rows of 3 columns are written as 1 and 2.
  put(grid, 0, 1), put(grid, 0, 1), put(grid, rows - 1, 1), put(grid, columns - 1, 1), put(grid, width, 2), put(grid, height, 2);

  // iloc with 32-bit offsets into the mdat that follows the meta box; its
  // size does not depend on the offsets, so it is built twice.
  const auto meta_with = [&](std::size_t data_start) {
    ByteVector iloc;
    // 4-byte offsets and lengths, no base offset and no index.
    put(iloc, 0x44, 1), put(iloc, 0x00, 1), put(iloc, count + 1, 2);
    std::size_t offset = data_start;
    // Writes id, data reference 0 (this file), one extent, offset and length, then moves the
    // offset on. Calls must follow the order of the bytes in mdat: the grid description, then the
    // tiles.
    const auto item = [&](int id, std::size_t length) {
      put(iloc, id, 2), put(iloc, 0, 2), put(iloc, 1, 2), put(iloc, offset, 4), put(iloc, length, 4);
      offset += length;
    };
    item(grid_id, grid.size());
    for (int i = 0; i < count; ++i) item(grid_id + 1 + i, tiles[std::size_t(i)].data.size());
    ByteVector body = box("hdlr", hdlr, 0);
    add(body, box("pitm", pitm, 0));
    add(body, box("iinf", iinf, 0));
    add(body, box("iref", box("dimg", dimg), 0));
    add(body, box("iprp", iprp));
    add(body, box("iloc", iloc, 0));
    return box("meta", body, 0);
  };
  const ByteVector ftyp_box = box("ftyp", ftyp);
  // The first build, with offsets from 0, is measured for its size; 8 is the header of the mdat
  // box in front of the data.
  const std::size_t data_start = ftyp_box.size() + meta_with(0).size() + 8;
  ByteVector file = ftyp_box;
  add(file, meta_with(data_start));
  ByteVector mdat = grid;
  for (const auto& t : tiles) add(mdat, t.data);
  add(file, box("mdat", mdat));
  write_bytes(path, file);
  heif_deinit();
}

}  // namespace vorlane::testing_support
