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

inline void write_bytes(const std::filesystem::path& path, const ByteVector& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline ByteVector read_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// An EXIF block ("Exif\0\0" and a TIFF structure) whose first IFD holds only
// the Orientation tag.
inline ByteVector exif_with_orientation(std::uint16_t orientation, bool big_endian = false, bool app1_marker = true) {
  ByteVector out;
  out.reserve(64);
  if (app1_marker)
    for (const char c : {'E', 'x', 'i', 'f', '\0', '\0'}) out.push_back(static_cast<std::uint8_t>(c));
  auto u8 = [&](unsigned v) { out.push_back(static_cast<std::uint8_t>(v)); };
  auto u16 = [&](std::uint16_t v) {
    if (big_endian) u8(v >> 8), u8(v & 0xFF);
    else u8(v & 0xFF), u8(v >> 8);
  };
  auto u32 = [&](std::uint32_t v) {
    if (big_endian) u16(static_cast<std::uint16_t>(v >> 16)), u16(static_cast<std::uint16_t>(v));
    else u16(static_cast<std::uint16_t>(v)), u16(static_cast<std::uint16_t>(v >> 16));
  };
  u8(big_endian ? 'M' : 'I'), u8(big_endian ? 'M' : 'I');
  u16(42), u32(8), u16(1);
  u16(274), u16(3), u32(1), u16(orientation), u16(0);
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
  if (setjmp(png_jmpbuf(png))) throw std::runtime_error("png write failed");
  png_init_io(png, file);
  if (options.compression_level >= 0) png_set_compression_level(png, options.compression_level);
  png_set_IHDR(png, info, width, height, options.bit_depth, options.colour_type, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  if (!options.palette.empty())
    png_set_PLTE(png, info, options.palette.data(), static_cast<int>(options.palette.size()));
  if (!options.exif.empty())
    png_set_eXIf_1(png, info, static_cast<png_uint_32>(options.exif.size()), const_cast<png_bytep>(options.exif.data()));
  png_write_info(png, info);
  const std::size_t stride = rows.size() / height;
  for (std::uint32_t y = 0; y < height; ++y) png_write_row(png, rows.data() + y * stride);
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  std::fclose(file);
}

struct JpegOptions {
  int components = 3;
  J_COLOR_SPACE colour_space = JCS_RGB;
  bool progressive = false;
  int quality = 98;
  ByteVector app1;            // an EXIF block with its marker
};

inline void write_jpeg(const std::filesystem::path& path, std::uint32_t width, std::uint32_t height, const ByteVector& samples,
                       const JpegOptions& options = {}) {
  jpeg_compress_struct cinfo{};
  jpeg_error_mgr errors{};
  cinfo.err = jpeg_std_error(&errors);
  jpeg_create_compress(&cinfo);
  std::FILE* file = std::fopen(path.c_str(), "wb");
  jpeg_stdio_dest(&cinfo, file);
  cinfo.image_width = width;
  cinfo.image_height = height;
  cinfo.input_components = options.components;
  cinfo.in_color_space = options.colour_space;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, options.quality, TRUE);
  for (int c = 0; c < cinfo.num_components; ++c) cinfo.comp_info[c].h_samp_factor = cinfo.comp_info[c].v_samp_factor = 1;
  if (options.progressive) jpeg_simple_progression(&cinfo);
  jpeg_start_compress(&cinfo, TRUE);
  if (!options.app1.empty())
    jpeg_write_marker(&cinfo, JPEG_APP0 + 1, options.app1.data(), static_cast<unsigned>(options.app1.size()));
  const std::size_t stride = std::size_t{width} * static_cast<std::size_t>(options.components);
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
  ColorMapObject* map = GifMakeMapObject(static_cast<int>(palette.size()), palette.data());
  EGifPutScreenDesc(gif, width, height, 8, 0, map);
  if (transparent >= 0) {
    GraphicsControlBlock gcb{};
    gcb.TransparentColor = transparent;
    GifByteType ext[4];
    const auto size = EGifGCBToExtension(&gcb, ext);
    EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(size), ext);
  }
  EGifPutImageDesc(gif, 0, 0, width, height, interlace, nullptr);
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
  TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, samples_per_pixel >= 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK);
  TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tiff, TIFFTAG_ORIENTATION, orientation);
  TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, height);
  const std::size_t stride = std::size_t{width} * samples_per_pixel * bits / 8;
  for (std::uint32_t y = 0; y < height; ++y)
    TIFFWriteScanline(tiff, const_cast<std::uint8_t*>(static_cast<const std::uint8_t*>(samples) + y * stride), y, 0);
  TIFFClose(tiff);
}

// A 24-bit bottom-up BMP; `declared_height` lets the header lie.
inline ByteVector bmp_24(std::int32_t width, std::int32_t height, const ByteVector& rgb_top_down,
                         std::optional<std::int32_t> declared_height = std::nullopt) {
  const std::size_t stride = (static_cast<std::size_t>(width) * 3 + 3) / 4 * 4;
  ByteVector out(54 + stride * static_cast<std::size_t>(height));
  auto put32 = [&](std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
  };
  out[0] = 'B', out[1] = 'M';
  put32(2, static_cast<std::uint32_t>(out.size()));
  put32(10, 54);
  put32(14, 40);
  put32(18, static_cast<std::uint32_t>(width));
  put32(22, static_cast<std::uint32_t>(declared_height.value_or(height)));
  out[26] = 1, out[28] = 24;
  for (std::int32_t y = 0; y < height; ++y)
    for (std::int32_t x = 0; x < width; ++x) {
      const std::size_t src = (static_cast<std::size_t>(y) * width + x) * 3;
      const std::size_t dst = 54 + static_cast<std::size_t>(height - 1 - y) * stride + static_cast<std::size_t>(x) * 3;
      out[dst] = rgb_top_down[src + 2], out[dst + 1] = rgb_top_down[src + 1], out[dst + 2] = rgb_top_down[src];
    }
  return out;
}

// A HEIF file (HEVC) or an AVIF file (AV1) of an RGB picture.
inline void write_heif(const std::filesystem::path& path, int width, int height, const ByteVector& rgb,
                       heif_compression_format format = heif_compression_HEVC, int quality = 90) {
  // The decoder releases the library after each file, which drops its
  // encoders too; hold it for the duration of the write.
  heif_init(nullptr);
  heif_context* ctx = heif_context_alloc();
  heif_encoder* encoder = nullptr;
  if (heif_context_get_encoder_for_format(ctx, format, &encoder).code != heif_error_Ok)
    throw std::runtime_error("no HEIF encoder");
  heif_encoder_set_lossy_quality(encoder, quality);
  heif_image* image = nullptr;
  heif_image_create(width, height, heif_colorspace_RGB, heif_chroma_interleaved_RGB, &image);
  heif_image_add_plane(image, heif_channel_interleaved, width, height, 8);
  int stride = 0;
  std::uint8_t* plane = heif_image_get_plane(image, heif_channel_interleaved, &stride);
  for (int y = 0; y < height; ++y)
    std::copy_n(rgb.data() + std::size_t(y) * width * 3, width * 3, plane + std::size_t(y) * stride);
  if (heif_context_encode_image(ctx, image, encoder, nullptr, nullptr).code != heif_error_Ok)
    throw std::runtime_error("HEIF encoding failed");
  heif_context_write_to_file(ctx, path.c_str());
  heif_image_release(image);
  heif_encoder_release(encoder);
  heif_context_free(ctx);
  heif_deinit();
}

}  // namespace vorlane::testing_support
