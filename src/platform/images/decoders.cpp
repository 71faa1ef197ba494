// The library-backed decoders. Each reads the header, applies the pixel and
// allocation limits before allocating any pixel memory, and decodes straight to
// 8-bit RGB: alpha is dropped unblended, grey fills all three channels and
// deeper samples are rounded to 8 bits.
#include "platform/images/decoders.h"

#include <gif_lib.h>
#include <png.h>
#include <cstddef>
#include <cstdio>
// jpeglib.h needs size_t and FILE first.
#include <jpeglib.h>
#include <tiffio.h>
#include <unistd.h>
#include <webp/decode.h>
#include <webp/demux.h>

#include <algorithm>
#include <array>
#include <csetjmp>
#include <cstdarg>
#include <cstdio>
#include <memory>
#include <string>

#include "base/os_error.h"
#include "platform/images/exif_orientation.h"

namespace vorlane::images {
namespace {

// Returns std::unexpected and not a Result, so functions with different result types can all
// return it directly.
std::unexpected<std::string> decode_error(const std::string& why) { return fail("Could not decode image: " + why); }

// The arguments are 64 bits wide so that two 32-bit sides are not multiplied in 32 bits. The
// figure in the message is literal text: a change to kDecodeAllocationLimit has to be repeated
// here and in read_whole.
Status check_allocation(std::uint64_t width, std::uint64_t height, std::uint64_t bytes_per_pixel) {
  if (width * height * bytes_per_pixel > kDecodeAllocationLimit)
    return decode_error("The image needs more memory than the decoding limit of 536870912 bytes allows");
  return {};
}

// The gate each decoder passes between reading its header and allocating pixels. Empty images go
// first, then the pixel limit, whose error is passed on unchanged, and last the memory estimate
// with the bytes per pixel the caller expects.
Status check_header(std::uint64_t width, std::uint64_t height, std::uint64_t bytes_per_pixel) {
  if (width == 0 || height == 0) return decode_error("The image has no pixels");
  if (auto limit = check_pixel_limit(width, height); !limit) return limit;
  return check_allocation(width, height, bytes_per_pixel);
}

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// Gives a C stream on a duplicate of fd, so closing the stream leaves the caller's descriptor
// open. The two share one file offset, so reading the stream moves the caller's position as well;
// that is why each user of fd first seeks to the start or reads with pread.
Result<File> reopen(int fd) {
  if (::lseek(fd, 0, SEEK_SET) != 0) return decode_error(os_error_text(errno));
  const int copy = ::dup(fd);
  if (copy < 0) return decode_error(os_error_text(errno));
  // On success the stream owns copy and fclose closes it; if fdopen fails, copy still belongs to
  // this function.
  std::FILE* file = ::fdopen(copy, "rb");
  if (!file) {
    ::close(copy);
    return decode_error(os_error_text(errno));
  }
  return File(file);
}

// ---- PNG

struct PngState {
  png_structp png = nullptr;
  png_infop info = nullptr;
  // Written by on_png_error just before it jumps, and read by the caller once a png_read function
  // has returned false.
  std::string error;
  // Copes with pointers that are still null, so it is right after a failed creation too.
  ~PngState() { png_destroy_read_struct(&png, &info, nullptr); }
};

[[noreturn]] void on_png_error(png_structp png, png_const_charp message) {
  // libpng says only "Read Error" when the file ends before its data does.
  const bool cut_short = std::string_view(message) == "Read Error";
  // The text is copied into the caller's PngState before the jump, because libpng may have built
  // the message in a stack frame that the jump discards.
  static_cast<PngState*>(png_get_error_ptr(png))->error =
      cut_short ? "The PNG file ends before its image data is complete" : message;
  png_longjmp(png, 1);
}
// Replaces libpng's default handler, which would print to stderr.
void on_png_warning(png_structp, png_const_charp) {}

// The setjmp frames hold no C++ objects of their own: everything that lives
// across a longjmp belongs to the caller.
bool png_read_header(PngState& s, std::FILE* file) {
  // libpng errors come back here as a second return from setjmp. Each function that reads through
  // libpng sets its own jump point, since one left by a function that has returned is no longer
  // valid.
  if (setjmp(png_jmpbuf(s.png))) return false;
  png_init_io(s.png, file);
  // Stops at the start of the image data, which is enough for the size, colour type and any Exif
  // chunk stored ahead of it.
  png_read_info(s.png, s.info);
  return true;
}

bool png_read_pixels(PngState& s, png_bytep* rows) {
  if (setjmp(png_jmpbuf(s.png))) return false;
  // Together these transformations bring each PNG colour type to three 8-bit samples per pixel:
  // palettes and low-depth grey are expanded, 16-bit samples are scaled down, alpha is removed and
  // grey is tripled. They have to be set before png_read_update_info, which works out the
  // resulting row layout.
  png_set_palette_to_rgb(s.png);
  png_set_expand_gray_1_2_4_to_8(s.png);
  png_set_scale_16(s.png);
  png_set_strip_alpha(s.png);
  png_set_gray_to_rgb(s.png);
  png_set_interlace_handling(s.png);
  png_read_update_info(s.png, s.info);
  // The row pointers lie width * 3 bytes apart, so a longer row would overwrite its neighbour.
  // png_error does not return; it leads back to the setjmp above.
  if (png_get_rowbytes(s.png, s.info) != png_get_image_width(s.png, s.info) * 3) png_error(s.png, "unexpected row size");
  // Runs all the passes of an interlaced image itself, which is why it needs the whole table of
  // row pointers at once.
  png_read_image(s.png, rows);
  return true;
}

Result<Decoded> decode_png(int fd) {
  auto file = VORLANE_TRY(reopen(fd));
  // Declared after file, so it is destroyed first and libpng lets go of the stream before it is
  // closed. Its address goes to libpng as the error pointer, so it must stay where it is.
  PngState s;
  s.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &s, on_png_error, on_png_warning);
  if (s.png) s.info = png_create_info_struct(s.png);
  if (!s.png || !s.info) return decode_error("out of memory");
  if (!png_read_header(s, file.get())) return decode_error(s.error);
  const std::uint32_t width = png_get_image_width(s.png, s.info), height = png_get_image_height(s.png, s.info);
  const int colour = png_get_color_type(s.png, s.info);
  // Estimates the pixel size before conversion. A palette entry counts as 3 samples and depths
  // below 16 as one byte; 16-bit RGBA gives 4 * 2 = 8 bytes.
  const std::uint64_t samples = (colour & PNG_COLOR_MASK_PALETTE) ? 3 : png_get_channels(s.png, s.info);
  const std::uint64_t depth = png_get_bit_depth(s.png, s.info) == 16 ? 2 : 1;
  VORLANE_TRY(check_header(width, height, samples * depth));

  Decoded out;
  png_uint_32 exif_size = 0;
  png_bytep exif = nullptr;
  if (png_get_eXIf_1(s.png, s.info, &exif_size, &exif) && exif)
    out.orientation = exif_orientation({exif, exif_size}).value_or(1);
  out.image = {width, height, std::vector<std::uint8_t>(std::size_t{width} * height * 3)};
  std::vector<png_bytep> rows(height);
  // Each pointer leads straight into the output, so pixels must not be resized until
  // png_read_pixels has finished.
  for (std::uint32_t y = 0; y < height; ++y) rows[y] = out.image.pixels.data() + std::size_t{y} * width * 3;
  if (!png_read_pixels(s, rows.data())) return decode_error(s.error);
  return out;
}

// ---- JPEG

struct JpegState {
  jpeg_decompress_struct cinfo{};
  jpeg_error_mgr errors{};
  std::jmp_buf jump;
  std::string error;
  // Tells the destructor whether cinfo has been set up. An error raised inside
  // jpeg_create_decompress itself leaves this false, and nothing is destroyed.
  bool created = false;
  ~JpegState() {
    if (created) jpeg_destroy_decompress(&cinfo);
  }
};

// Replaces libjpeg's default handler, which would end the process. client_data leads back to the
// JpegState, whose jump must have been set by a function that is still running.
[[noreturn]] void on_jpeg_error(j_common_ptr cinfo) {
  auto* s = static_cast<JpegState*>(cinfo->client_data);
  char text[JMSG_LENGTH_MAX] = {};
  (*cinfo->err->format_message)(cinfo, text);
  s->error = text;
  std::longjmp(s->jump, 1);
}
// libjpeg reports damage it can work around through this hook, such as a file that ends early.
// Ignoring it means such a picture is still returned, with filler where data is missing.
void on_jpeg_message(j_common_ptr, int) {}

// Shared by decode_jpeg and jpeg_size. Afterwards the size, component count, colour space and
// saved markers are in cinfo, but no decompression has started.
bool jpeg_read_header_of(JpegState& s, std::FILE* file) {
  if (setjmp(s.jump)) return false;
  jpeg_create_decompress(&s.cinfo);
  // Set at once, so that an error in any later step still gets cinfo destroyed.
  s.created = true;
  s.cinfo.mem->max_memory_to_use = kDecodeAllocationLimit;
  jpeg_stdio_src(&s.cinfo, file);
  // libjpeg skips application markers unless told to keep them. This has to come before
  // jpeg_read_header, and the length limit of 0xFFFF keeps even the longest marker whole.
  jpeg_save_markers(&s.cinfo, JPEG_APP0 + 1, 0xFFFF);
  jpeg_read_header(&s.cinfo, TRUE);
  return true;
}

// CMYK from Adobe applications is stored inverted.
void cmyk_to_rgb(const std::uint8_t* cmyk, std::uint8_t* rgb, std::uint32_t width, bool inverted) {
  for (std::uint32_t x = 0; x < width; ++x, cmyk += 4, rgb += 3) {
    // From here k and v count light and not ink: 255 means no ink, whichever way the file stores
    // it.
    const unsigned k = inverted ? cmyk[3] : 255u - cmyk[3];
    for (int c = 0; c < 3; ++c) {
      const unsigned v = inverted ? cmyk[c] : 255u - cmyk[c];
      // Multiplies the two shares of light and rounds: 200 with k = 128 gives (25600 + 127) / 255
      // = 100.
      rgb[c] = static_cast<std::uint8_t>((v * k + 127) / 255);
    }
  }
}

// A null cmyk_row makes libjpeg write RGB straight into the image; otherwise each line lands in
// cmyk_row and is converted from there. The caller owns that buffer because a jump out of this
// function would skip its destructor.
bool jpeg_read_pixels(JpegState& s, RgbImage& image, std::uint8_t* cmyk_row) {
  if (setjmp(s.jump)) return false;
  jpeg_start_decompress(&s.cinfo);
  while (s.cinfo.output_scanline < s.cinfo.output_height) {
    // Worked out before the read, since jpeg_read_scanlines advances output_scanline.
    std::uint8_t* row = image.pixels.data() + std::size_t{s.cinfo.output_scanline} * image.width * 3;
    JSAMPROW target = cmyk_row ? cmyk_row : row;
    jpeg_read_scanlines(&s.cinfo, &target, 1);
    if (cmyk_row) cmyk_to_rgb(cmyk_row, row, image.width, s.cinfo.saw_Adobe_marker);
  }
  jpeg_finish_decompress(&s.cinfo);
  return true;
}

Result<Decoded> decode_jpeg(int fd) {
  auto file = VORLANE_TRY(reopen(fd));
  JpegState s;
  s.cinfo.err = jpeg_std_error(&s.errors);
  s.errors.error_exit = on_jpeg_error;
  s.errors.emit_message = on_jpeg_message;
  // err and client_data are set before jpeg_create_decompress, which clears the rest of the struct
  // but keeps these two.
  s.cinfo.client_data = &s;
  if (!jpeg_read_header_of(s, file.get())) return decode_error(s.error);
  const std::uint32_t width = s.cinfo.image_width, height = s.cinfo.image_height;
  VORLANE_TRY(check_header(width, height, static_cast<std::uint64_t>(s.cinfo.num_components)));

  Decoded out;
  // Exif is not the only user of this marker; XMP is stored under it too. The search therefore
  // goes on until one marker yields an orientation.
  for (auto* m = s.cinfo.marker_list; m; m = m->next) {
    if (m->marker != JPEG_APP0 + 1) continue;
    if (const auto o = exif_orientation({m->data, m->data_length})) {
      out.orientation = *o;
      break;
    }
  }
  // libjpeg does not convert these two spaces to RGB. It can deliver both as CMYK, and cmyk_to_rgb
  // does the rest.
  const bool cmyk = s.cinfo.jpeg_color_space == JCS_CMYK || s.cinfo.jpeg_color_space == JCS_YCCK;
  // Has to come after the header is read, which sets a default, and before jpeg_start_decompress,
  // which acts on it.
  s.cinfo.out_color_space = cmyk ? JCS_CMYK : JCS_RGB;
  out.image = {width, height, std::vector<std::uint8_t>(std::size_t{width} * height * 3)};
  std::vector<std::uint8_t> cmyk_row(cmyk ? std::size_t{width} * 4 : 0);
  if (!jpeg_read_pixels(s, out.image, cmyk ? cmyk_row.data() : nullptr)) return decode_error(s.error);
  return out;
}

// ---- GIF (the first frame on its logical screen)

struct GifCloser {
  // Also closes the duplicated descriptor that the handle was opened on.
  void operator()(GifFileType* gif) const { DGifCloseFile(gif, nullptr); }
};

std::string gif_error(int code) {
  // giflib leaves the code at 0 for data it cannot follow, a file cut short
  // among them.
  const char* text = code == 0 ? nullptr : GifErrorString(code);
  // GifErrorString returns null for codes it does not know, so those end in this general text as
  // well.
  return text ? text : "The GIF file is damaged or ends before its image data is complete";
}

// Walks the records up to the first image descriptor, noting the transparent index on the way,
// then reads that frame line by line and paints it onto a black screen of the logical size.
Result<Decoded> decode_gif(int fd) {
  if (::lseek(fd, 0, SEEK_SET) != 0) return decode_error(os_error_text(errno));
  const int copy = ::dup(fd);
  if (copy < 0) return decode_error(os_error_text(errno));
  int code = 0;
  std::unique_ptr<GifFileType, GifCloser> gif(DGifOpenFileHandle(copy, &code));
  if (!gif) return decode_error(gif_error(code));

  std::uint32_t width = static_cast<std::uint32_t>(std::max(0, gif->SWidth));
  std::uint32_t height = static_cast<std::uint32_t>(std::max(0, gif->SHeight));
  // No pixel value equals -1, so without a graphics control block nothing is treated as
  // transparent.
  int transparent = -1;
  for (;;) {
    GifRecordType type = UNDEFINED_RECORD_TYPE;
    if (DGifGetRecordType(gif.get(), &type) == GIF_ERROR) return decode_error(gif_error(gif->Error));
    if (type == TERMINATE_RECORD_TYPE) return decode_error("The GIF holds no image");
    if (type == EXTENSION_RECORD_TYPE) {
      int function = 0;
      GifByteType* block = nullptr;
      if (DGifGetExtension(gif.get(), &function, &block) == GIF_ERROR) return decode_error(gif_error(gif->Error));
      while (block) {
        // The first byte of a block is its length and the data starts after it. A later control
        // block ahead of the image replaces the index from an earlier one.
        if (function == GRAPHICS_EXT_FUNC_CODE && block[0] >= 4) {
          GraphicsControlBlock gcb{};
          DGifExtensionToGCB(block[0], block + 1, &gcb);
          transparent = gcb.TransparentColor;
        }
        if (DGifGetExtensionNext(gif.get(), &block) == GIF_ERROR) return decode_error(gif_error(gif->Error));
      }
      continue;
    }
    if (type != IMAGE_DESC_RECORD_TYPE) continue;
    if (DGifGetImageDesc(gif.get()) == GIF_ERROR) return decode_error(gif_error(gif->Error));
    break;
  }

  const GifImageDesc& frame = gif->Image;
  // When the logical screen has a zero side, the frame's far corner sets the size: Left 10 and
  // Width 100 give a width of 110.
  if (width == 0 || height == 0) {
    width = static_cast<std::uint32_t>(std::max(0, frame.Left + frame.Width));
    height = static_cast<std::uint32_t>(std::max(0, frame.Top + frame.Height));
  }
  VORLANE_TRY(check_header(width, height, 4));
  // The frame's own colour table takes precedence over the global one.
  const ColorMapObject* map = frame.ColorMap ? frame.ColorMap : gif->SColorMap;
  if (!map || !map->Colors) return decode_error("The GIF has no colour table");
  // draw casts the offsets to unsigned, so negative ones must be refused before it runs.
  if (frame.Width <= 0 || frame.Height <= 0 || frame.Left < 0 || frame.Top < 0)
    return decode_error("The GIF frame has an invalid size");
  const auto frame_width = static_cast<std::uint32_t>(frame.Width);
  const auto frame_height = static_cast<std::uint32_t>(frame.Height);
  // The line buffer follows the frame, which may be wider than the screen checked above.
  VORLANE_TRY(check_allocation(frame_width, 1, 1));

  Decoded out;
  out.image = {width, height, std::vector<std::uint8_t>(std::size_t{width} * height * 3)};
  std::vector<GifPixelType> line(frame_width);
  // Clips the frame to the screen. Transparent pixels and indices beyond the colour table are
  // skipped, which leaves the black of the fresh buffer.
  auto draw = [&](std::uint32_t y) {
    const std::uint64_t oy = std::uint64_t{static_cast<std::uint32_t>(frame.Top)} + y;
    if (oy >= height) return;
    for (std::uint32_t x = 0; x < frame_width; ++x) {
      const std::uint64_t ox = std::uint64_t{static_cast<std::uint32_t>(frame.Left)} + x;
      if (ox >= width || line[x] == transparent || line[x] >= map->ColorCount) continue;
      const GifColorType& c = map->Colors[line[x]];
      std::uint8_t* px = out.image.pixels.data() + (oy * width + ox) * 3;
      px[0] = c.Red, px[1] = c.Green, px[2] = c.Blue;
    }
  };
  // Interlaced rows arrive in four passes. For a frame 10 rows high the order is 0, 8, then 4,
  // then 2, 6, then 1, 3, 5, 7, 9.
  constexpr std::uint32_t kPassStart[] = {0, 4, 2, 1}, kPassStep[] = {8, 8, 4, 2};
  const int passes = frame.Interlace ? 4 : 1;
  for (int pass = 0; pass < passes; ++pass) {
    const std::uint32_t start = frame.Interlace ? kPassStart[pass] : 0, step = frame.Interlace ? kPassStep[pass] : 1;
    for (std::uint32_t y = start; y < frame_height; y += step) {
      // Lines can only be read in sequence, so those that fall below the screen are decoded too,
      // and draw drops them.
      if (DGifGetLine(gif.get(), line.data(), frame.Width) == GIF_ERROR) return decode_error(gif_error(gif->Error));
      draw(y);
    }
  }
  return out;
}

// ---- WebP (the first frame of an animation)

Result<std::vector<std::uint8_t>> read_whole(int fd) {
  std::vector<std::uint8_t> data;
  const off_t size = ::lseek(fd, 0, SEEK_END);
  if (size < 0 || ::lseek(fd, 0, SEEK_SET) != 0) return decode_error(os_error_text(errno));
  // Checked before the buffer is sized.
  if (static_cast<std::uint64_t>(size) > kDecodeAllocationLimit)
    return decode_error("The file is larger than the decoding limit of 536870912 bytes");
  data.resize(static_cast<std::size_t>(size));
  std::size_t done = 0;
  while (done < data.size()) {
    const ssize_t n = ::read(fd, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return decode_error(os_error_text(errno));
    // The file has become shorter since it was measured; the resize below trims the buffer to what
    // was read.
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  data.resize(done);
  return data;
}

struct DemuxDeleter {
  void operator()(WebPDemuxer* d) const { WebPDemuxDelete(d); }
};
struct AnimDeleter {
  void operator()(WebPAnimDecoder* d) const { WebPAnimDecoderDelete(d); }
};

Result<Decoded> decode_webp(int fd) {
  const auto data = VORLANE_TRY(read_whole(fd));
  WebPBitstreamFeatures features{};
  if (WebPGetFeatures(data.data(), data.size(), &features) != VP8_STATUS_OK)
    return decode_error("The WebP header is invalid or truncated");
  // Animations are decoded through a canvas of 4 bytes per pixel, so they are counted like images
  // with alpha.
  VORLANE_TRY(check_header(static_cast<std::uint32_t>(features.width), static_cast<std::uint32_t>(features.height),
                           features.has_alpha || features.has_animation ? 4 : 3));
  const auto width = static_cast<std::uint32_t>(features.width), height = static_cast<std::uint32_t>(features.height);

  Decoded out;
  // Only points at data, which must therefore outlive both the demuxer and the animation decoder.
  const WebPData whole{data.data(), data.size()};
  // A file the demuxer cannot follow just keeps the default orientation; the pixel decoding below
  // decides whether the image is usable.
  if (std::unique_ptr<WebPDemuxer, DemuxDeleter> demux(WebPDemux(&whole)); demux) {
    WebPChunkIterator chunk{};
    if (WebPDemuxGetChunk(demux.get(), "EXIF", 1, &chunk)) {
      out.orientation = exif_orientation({chunk.chunk.bytes, chunk.chunk.size}).value_or(1);
      WebPDemuxReleaseChunkIterator(&chunk);
    }
  }
  out.image = {width, height, std::vector<std::uint8_t>(std::size_t{width} * height * 3)};
  if (!features.has_animation) {
    if (!WebPDecodeRGBInto(data.data(), data.size(), out.image.pixels.data(), out.image.pixels.size(),
                           static_cast<int>(width * 3)))
      return decode_error("The WebP data is corrupt or truncated");
    return out;
  }
  WebPAnimDecoderOptions options{};
  WebPAnimDecoderOptionsInit(&options);
  // The animation decoder has no 3-byte output mode, so alpha is dropped in the copy below.
  options.color_mode = MODE_RGBA;
  std::unique_ptr<WebPAnimDecoder, AnimDeleter> anim(WebPAnimDecoderNew(&whole, &options));
  std::uint8_t* canvas = nullptr;
  int timestamp = 0;
  if (!anim || !WebPAnimDecoderGetNext(anim.get(), &canvas, &timestamp))
    return decode_error("The WebP animation is corrupt or truncated");
  // The canvas belongs to the decoder and goes away with it, so the colours are copied out here.
  for (std::size_t i = 0, n = std::size_t{width} * height; i < n; ++i)
    std::copy_n(canvas + i * 4, 3, out.image.pixels.data() + i * 3);
  return out;
}

// ---- TIFF (the first directory)

struct TiffState {
  std::string error;
};

// Keeps the message for the caller. A nonzero return tells libtiff the error is handled, so its
// global handler is not called as well.
int on_tiff_error(TIFF*, void* user, const char* module, const char* format, va_list args) {
  auto* s = static_cast<TiffState*>(user);
  if (!s->error.empty()) return 1;  // the first error is the cause
  char text[512] = {};
  // Longer messages are cut to 511 characters.
  std::vsnprintf(text, sizeof text, format, args);
  s->error = module && *module ? std::string(module) + ": " + text : text;
  return 1;
}
int on_tiff_warning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

struct TiffCloser {
  void operator()(TIFF* t) const { TIFFClose(t); }
};
struct TiffOptionsDeleter {
  void operator()(TIFFOpenOptions* o) const { TIFFOpenOptionsFree(o); }
};
struct RgbaImageEnd {
  // Frees what libtiff hangs on the struct and not the struct itself, which is why the unique_ptr
  // may point at a local variable.
  void operator()(TIFFRGBAImage* img) const { TIFFRGBAImageEnd(img); }
};

using TiffFile = std::unique_ptr<TIFF, TiffCloser>;

// The handlers keep a pointer to s for as long as the file is open, so callers declare the
// TiffState before the TiffFile and it is destroyed after it.
Result<TiffFile> open_tiff(int fd, const std::string& name, TiffState& s) {
  if (::lseek(fd, 0, SEEK_SET) != 0) return decode_error(os_error_text(errno));
  std::unique_ptr<TIFFOpenOptions, TiffOptionsDeleter> options(TIFFOpenOptionsAlloc());
  if (!options) return decode_error("out of memory");
  TIFFOpenOptionsSetErrorHandlerExtR(options.get(), on_tiff_error, &s);
  TIFFOpenOptionsSetWarningHandlerExtR(options.get(), on_tiff_warning, &s);
  // Caps each single allocation inside libtiff, not their sum.
  TIFFOpenOptionsSetMaxSingleMemAlloc(options.get(), static_cast<tmsize_t>(kDecodeAllocationLimit));
  const int copy = ::dup(fd);
  if (copy < 0) return decode_error(os_error_text(errno));
  // The "m" turns off memory mapping, so libtiff reads the file through ordinary calls.
  TiffFile tiff(TIFFFdOpenExt(copy, name.c_str(), "rm", options.get()));
  // Once the open succeeds TIFFClose closes copy; after a failure it is still ours to close.
  if (!tiff) {
    ::close(copy);
    return decode_error(s.error.empty() ? "The TIFF file cannot be read" : s.error);
  }
  return tiff;
}

Result<Decoded> decode_tiff(int fd, const std::string& name) {
  TiffState s;
  const auto tiff = VORLANE_TRY(open_tiff(fd, name, s));
  // A missing size tag leaves its zero in place, and check_header then refuses the image.
  std::uint32_t width = 0, height = 0;
  std::uint16_t samples = 1, bits = 1;
  TIFFGetField(tiff.get(), TIFFTAG_IMAGEWIDTH, &width);
  TIFFGetField(tiff.get(), TIFFTAG_IMAGELENGTH, &height);
  TIFFGetFieldDefaulted(tiff.get(), TIFFTAG_SAMPLESPERPIXEL, &samples);
  TIFFGetFieldDefaulted(tiff.get(), TIFFTAG_BITSPERSAMPLE, &bits);
  // Bits are turned into bytes with a minimum of 1: a 1-bit image would come to 0, while 3 samples
  // of 16 bits give 6.
  VORLANE_TRY(check_header(width, height, std::max<std::uint64_t>(1, std::uint64_t{samples} * bits / 8)));

  char why[1024] = {};
  if (!TIFFRGBAImageOK(tiff.get(), why)) return decode_error(why);
  TIFFRGBAImage rgba{};
  // The 0 switches off libtiff's stop-on-error mode, so a strip it cannot decode does not by
  // itself end the read.
  if (!TIFFRGBAImageBegin(&rgba, tiff.get(), 0, why)) return decode_error(why);
  // Declared after tiff, so the image state is released before the file is closed.
  std::unique_ptr<TIFFRGBAImage, RgbaImageEnd> end(&rgba);
  Decoded out;
  out.orientation = rgba.orientation >= 1 && rgba.orientation <= 8 ? rgba.orientation : 1;
  // Rows as stored; the orientation is applied afterwards like every format's.
  rgba.req_orientation = rgba.orientation;
  out.image = {width, height, std::vector<std::uint8_t>(std::size_t{width} * height * 3)};
  // Converting in bands keeps the 4-byte working buffer at 64 rows or fewer, whatever the height.
  // An image of 150 rows is read as 64, 64 and 22.
  constexpr std::uint32_t kBand = 64;
  std::vector<std::uint32_t> band(std::size_t{width} * std::min(kBand, height));
  for (std::uint32_t row = 0; row < height; row += kBand) {
    const std::uint32_t rows = std::min(kBand, height - row);
    rgba.row_offset = static_cast<int>(row);
    rgba.col_offset = 0;
    if (!TIFFRGBAImageGet(&rgba, band.data(), width, rows))
      return decode_error(s.error.empty() ? "The TIFF data is corrupt" : s.error);
    std::uint8_t* dst = out.image.pixels.data() + std::size_t{row} * width * 3;
    for (std::size_t i = 0, n = std::size_t{width} * rows; i < n; ++i, dst += 3) {
      // libtiff packs the four channels into one 32-bit word; its macros unpack them, and alpha is
      // left behind.
      const std::uint32_t px = band[i];
      dst[0] = static_cast<std::uint8_t>(TIFFGetR(px));
      dst[1] = static_cast<std::uint8_t>(TIFFGetG(px));
      dst[2] = static_cast<std::uint8_t>(TIFFGetB(px));
    }
  }
  return out;
}

// ---- BMP

class FileSource final : public ByteSource {
 public:
  // Borrows the descriptor and never closes it. The size is taken once, and a failed seek counts
  // as size 0, which makes any read of one byte or more fail.
  explicit FileSource(int fd) : fd_(fd) {
    const off_t end = ::lseek(fd, 0, SEEK_END);
    size_ = end > 0 ? static_cast<std::uint64_t>(end) : 0;
  }
  std::uint64_t size() const override { return size_; }
  bool read_at(std::uint64_t offset, std::span<std::uint8_t> out) const override {
    // Written as a subtraction because offset + out.size() could overflow.
    if (offset > size_ || out.size() > size_ - offset) return false;
    std::size_t done = 0;
    while (done < out.size()) {
      // pread leaves the shared file offset alone and may return less than asked, hence the loop.
      const ssize_t n = ::pread(fd_, out.data() + done, out.size() - done, static_cast<off_t>(offset + done));
      if (n < 0 && errno == EINTR) continue;
      // Reaching the end here means the file has shrunk since the constructor, and it is treated
      // like a read error.
      if (n <= 0) return false;
      done += static_cast<std::size_t>(n);
    }
    return true;
  }

 private:
  int fd_;
  std::uint64_t size_ = 0;
};

Result<Decoded> decode_bmp(int fd) {
  const FileSource source(fd);
  const auto header = read_bmp_header(source);
  if (!header) return decode_error(header.error());
  // Stands between the two steps of the reader, so the limits apply before read_bmp_pixels
  // allocates.
  VORLANE_TRY(check_header(header->width, header->height, 3));
  auto image = read_bmp_pixels(source, *header);
  if (!image) return decode_error(image.error());
  // Bottom-up storage was already undone while the rows were read, so the orientation is always 1.
  return Decoded{std::move(*image), 1};
}


// ---- Header sizes: the stored pixel size, nothing decoded.

Result<PixelSize> png_size(int fd) {
  // Same setup as decode_png, but it ends after the header and applies no limits, so the size of
  // an image too large to decode can still be told.
  auto file = VORLANE_TRY(reopen(fd));
  PngState s;
  s.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &s, on_png_error, on_png_warning);
  if (s.png) s.info = png_create_info_struct(s.png);
  if (!s.png || !s.info) return decode_error("out of memory");
  if (!png_read_header(s, file.get())) return decode_error(s.error);
  return PixelSize{png_get_image_width(s.png, s.info), png_get_image_height(s.png, s.info)};
}

Result<PixelSize> jpeg_size(int fd) {
  auto file = VORLANE_TRY(reopen(fd));
  JpegState s;
  s.cinfo.err = jpeg_std_error(&s.errors);
  s.errors.error_exit = on_jpeg_error;
  s.errors.emit_message = on_jpeg_message;
  s.cinfo.client_data = &s;
  if (!jpeg_read_header_of(s, file.get())) return decode_error(s.error);
  return PixelSize{s.cinfo.image_width, s.cinfo.image_height};
}

Result<PixelSize> gif_size(int fd) {
  if (::lseek(fd, 0, SEEK_SET) != 0) return decode_error(os_error_text(errno));
  const int copy = ::dup(fd);
  if (copy < 0) return decode_error(os_error_text(errno));
  int code = 0;
  std::unique_ptr<GifFileType, GifCloser> gif(DGifOpenFileHandle(copy, &code));
  if (!gif) return decode_error(gif_error(code));
  // Opening the handle has already read the logical screen, so no records need to be walked.
  return PixelSize{static_cast<std::uint32_t>(std::max(0, gif->SWidth)),
                   static_cast<std::uint32_t>(std::max(0, gif->SHeight))};
}

Result<PixelSize> webp_size(int fd) {
  // The RIFF header and the first chunk's frame header fit well within this.
  std::array<std::uint8_t, 4096> head{};
  ssize_t n = 0;
  // A file shorter than the buffer just gives a smaller n, and only those n bytes are offered to
  // WebPGetInfo.
  do n = ::pread(fd, head.data(), head.size(), 0);
  while (n < 0 && errno == EINTR);
  if (n < 0) return decode_error(os_error_text(errno));
  int width = 0, height = 0;
  if (!WebPGetInfo(head.data(), static_cast<std::size_t>(n), &width, &height))
    return decode_error("The WebP header is invalid or truncated");
  return PixelSize{static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height)};
}

Result<PixelSize> tiff_size(int fd, const std::string& name) {
  TiffState s;
  const auto tiff = VORLANE_TRY(open_tiff(fd, name, s));
  PixelSize size{};
  // TIFFGetField takes untyped arguments and stores 32-bit values here, so both fields must stay
  // 32 bits wide; the compiler would not notice a change.
  if (!TIFFGetField(tiff.get(), TIFFTAG_IMAGEWIDTH, &size.width) ||
      !TIFFGetField(tiff.get(), TIFFTAG_IMAGELENGTH, &size.height))
    return decode_error("The TIFF file has no image size");
  return size;
}

Result<PixelSize> bmp_size(int fd) {
  const auto header = read_bmp_header(FileSource(fd));
  if (!header) return decode_error(header.error());
  return PixelSize{header->width, header->height};
}
}  // namespace

// fd stays open and remains the caller's, though its offset may have moved. name is used for TIFF
// alone, where libtiff receives it as the file name.
Result<Decoded> decode_with(ImageFormat format, int fd, const std::string& name) {
  switch (format) {
    case ImageFormat::png:
      return decode_png(fd);
    case ImageFormat::jpeg:
      return decode_jpeg(fd);
    case ImageFormat::gif:
      return decode_gif(fd);
    case ImageFormat::webp:
      return decode_webp(fd);
    case ImageFormat::tiff:
      return decode_tiff(fd, name);
    case ImageFormat::bmp:
      return decode_bmp(fd);
    default:
      return decode_error("The image format " + std::string(format_name(format)) + " is not supported");
  }
}

}  // namespace vorlane::images

namespace vorlane::images {

// Mirrors decode_with case by case, so a new format needs an entry in both switches.
Result<PixelSize> read_size_with(ImageFormat format, int fd, const std::string& name) {
  switch (format) {
    case ImageFormat::png:
      return png_size(fd);
    case ImageFormat::jpeg:
      return jpeg_size(fd);
    case ImageFormat::gif:
      return gif_size(fd);
    case ImageFormat::webp:
      return webp_size(fd);
    case ImageFormat::tiff:
      return tiff_size(fd, name);
    case ImageFormat::bmp:
      return bmp_size(fd);
    default:
      return decode_error("The image format " + std::string(format_name(format)) + " is not supported");
  }
}

}  // namespace vorlane::images
