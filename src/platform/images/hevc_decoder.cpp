/*
 * Wraps libde265 as a libheif decoder plugin, a constant table of callbacks that libheif drives in
 * a fixed order. A decoding starts with new_decoder, which sets up a context with its worker
 * threads; push_data then feeds it the NAL units, decode_image runs the decoding and copies the
 * first picture into a libheif image, and free_decoder ends it. What lasts between these calls
 * sits in one Decoder per decoding, which libheif carries as an untyped pointer. Failures travel
 * back as heif_error values, not as exceptions, since the callers are behind a C interface.
 */
#include "platform/images/hevc_decoder.h"

#include <libde265/de265.h>
#include <libheif/heif.h>
#include <libheif/heif_plugin.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <thread>

namespace vorlane::images {
namespace {

constexpr heif_error kOk{heif_error_Ok, heif_suberror_Unspecified, "Success"};
constexpr heif_error kOutOfMemory{heif_error_Memory_allocation_error, heif_suberror_Unspecified, "out of memory"};

// `message` must outlive the error: libheif keeps the pointer.
heif_error decoder_error(const char* message) {
  return {heif_error_Decoder_plugin_error, heif_suberror_Unspecified, message};
}

// A 12-megapixel picture decodes about three times as fast on four threads
// as on one; more add little.
int worker_threads() {
  // Worked out once, on the first call. hardware_concurrency gives 0 when the count is unknown,
  // which the clamp turns into 1; 2 cores give 2 threads and 16 give 4.
  static const int threads = static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 1u, 4u));
  return threads;
}

// Owns the libde265 context. The destructor accepts a null context, so new_decoder can drop a
// half-built Decoder on each of its failure returns.
struct Decoder {
  de265_decoder_context* context = nullptr;
  ~Decoder() {
    if (context) de265_free_decoder(context);
  }
};

// Lets a unique_ptr release the image, so an early return in to_heif_image leaks nothing.
struct ImageRelease {
  void operator()(heif_image* i) const { heif_image_release(i); }
};
struct NclxFree {
  void operator()(heif_color_profile_nclx* p) const { heif_nclx_color_profile_free(p); }
};

const char* plugin_name() { return "libde265 HEVC decoder, several threads to a picture"; }

// The lowest priority: libheif takes it only when a decoding names it.
int priority(heif_compression_format format) { return format == heif_compression_HEVC ? 1 : 0; }

heif_error new_decoder(void** out) {
  // The nothrow form turns a failed allocation into an error value; an exception must not cross
  // libheif's frames.
  std::unique_ptr<Decoder> decoder(new (std::nothrow) Decoder);
  if (!decoder) return kOutOfMemory;
  decoder->context = de265_new_decoder();
  if (!decoder->context) return kOutOfMemory;
  // The threads start before any data is pushed. If that fails, the unique_ptr still frees the
  // context, and `out` is written only once the decoder is complete.
  if (const de265_error e = de265_start_worker_threads(decoder->context, worker_threads()); !de265_isOK(e))
    return decoder_error(de265_get_error_text(e));
  *out = decoder.release();
  return kOk;
}

// The cast must name the type new_decoder released, or the context would not be freed.
void free_decoder(void* decoder) { delete static_cast<Decoder*>(decoder); }

// NAL units, each after its size in four big-endian bytes, as libheif hands
// over the configuration's and then the image's.
heif_error push_data(void* decoder, const void* data, std::size_t size) {
  auto* context = static_cast<Decoder*>(decoder)->context;
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  for (std::size_t at = 0; at < size;) {
    // `at` never passes `size`, so the subtraction cannot wrap, while a sum such as at + length
    // could on a narrow size_t.
    if (size - at < 4) return decoder_error("The HEVC data ends inside the size of a NAL unit");
    // The sizes 00 00 00 05 give a length of 5: `at` goes from 0 to 4 for the size, then to 9 for
    // the unit, where the next size starts.
    const std::size_t length = std::size_t{bytes[at]} << 24 | std::size_t{bytes[at + 1]} << 16 |
                               std::size_t{bytes[at + 2]} << 8 | bytes[at + 3];
    at += 4;
    if (length > size - at) return decoder_error("The HEVC data ends inside a NAL unit");
    if (const de265_error e = de265_push_NAL(context, bytes + at, static_cast<int>(length), 0, nullptr); !de265_isOK(e))
      return decoder_error(de265_get_error_text(e));
    at += length;
  }
  return kOk;
}

// The decoded planes copied into a libheif image, as libheif's own plugin does.
heif_error to_heif_image(const de265_image* picture, heif_image** out) {
  heif_chroma chroma = heif_chroma_420;
  // The chroma layout has to be known before the image is created, as it also decides the
  // colourspace and how many planes are copied.
  switch (de265_get_chroma_format(picture)) {
    case de265_chroma_mono: chroma = heif_chroma_monochrome; break;
    case de265_chroma_420: chroma = heif_chroma_420; break;
    case de265_chroma_422: chroma = heif_chroma_422; break;
    case de265_chroma_444: chroma = heif_chroma_444; break;
  }
  const bool mono = chroma == heif_chroma_monochrome;
  heif_image* created = nullptr;
  if (const auto e = heif_image_create(de265_get_image_width(picture, 0), de265_get_image_height(picture, 0),
                                       mono ? heif_colorspace_monochrome : heif_colorspace_YCbCr, chroma, &created);
      e.code != heif_error_Ok)
    return e;
  // From here the image has an owner, so the returns below release it. The caller gets it only
  // through the release() at the end, with its planes and colour description in place.
  std::unique_ptr<heif_image, ImageRelease> image(created);
  constexpr std::array kChannels = {heif_channel_Y, heif_channel_Cb, heif_channel_Cr};
  // The index serves both libraries: libde265 numbers its planes 0, 1, 2 in the order of
  // kChannels. A monochrome picture has plane 0 alone.
  for (int c = 0; c < (mono ? 1 : 3); ++c) {
    // Depth and size are asked for each plane, since luma and chroma may differ. A 4032 × 3024
    // picture in 4:2:0 has chroma planes of 2016 × 1512.
    const int bits = de265_get_bits_per_pixel(picture, c);
    const int width = de265_get_image_width(picture, c);
    const int height = de265_get_image_height(picture, c);
    int stride = 0;
    const std::uint8_t* from = de265_get_image_plane(picture, c, &stride);
    if (!from || width <= 0 || height <= 0 || bits < 1 || bits > 16) return decoder_error("The HEVC picture has no usable plane");
    if (const auto e = heif_image_add_plane(image.get(), kChannels[c], width, height, bits); e.code != heif_error_Ok) return e;
    int to_stride = 0;
    std::uint8_t* to = heif_image_get_plane(image.get(), kChannels[c], &to_stride);
    // Bytes of samples in a row, without padding. Samples of more than 8 bits take two bytes: at
    // 10 bits (10 + 7) / 8 is 2, so 4032 samples make 8064 bytes; at 8 bits it is 1.
    const std::size_t row = static_cast<std::size_t>(width) * static_cast<std::size_t>((bits + 7) / 8);
    // The signs are tested before the casts, because a negative stride would become a huge
    // unsigned number and pass the comparison. A stride shorter than the row would make the copy
    // run past the plane's last row.
    if (!to || stride < 0 || to_stride < 0 || static_cast<std::size_t>(stride) < row || static_cast<std::size_t>(to_stride) < row)
      return decoder_error("The HEVC picture has no usable plane");
    // Copied row by row, as the two libraries may pad their rows to different strides.
    for (int y = 0; y < height; ++y)
      std::memcpy(to + static_cast<std::size_t>(y) * static_cast<std::size_t>(to_stride),
                  from + static_cast<std::size_t>(y) * static_cast<std::size_t>(stride), row);
  }
  // The colour description of the bitstream's VUI, which a colr box of the
  // file replaces where there is one.
  std::unique_ptr<heif_color_profile_nclx, NclxFree> nclx(heif_nclx_color_profile_alloc());
  if (!nclx) return kOutOfMemory;
  nclx->color_primaries = static_cast<heif_color_primaries>(de265_get_image_colour_primaries(picture));
  nclx->transfer_characteristics = static_cast<heif_transfer_characteristics>(de265_get_image_transfer_characteristics(picture));
  nclx->matrix_coefficients = static_cast<heif_matrix_coefficients>(de265_get_image_matrix_coefficients(picture));
  nclx->full_range_flag = static_cast<std::uint8_t>(de265_get_image_full_range_flag(picture));
  if (const auto e = heif_image_set_nclx_color_profile(image.get(), nclx.get()); e.code != heif_error_Ok) return e;
  *out = image.release();
  return kOk;
}

// An image item holds one picture: the first one out is the image.
heif_error decode_image(void* decoder, heif_image** out) {
  auto* context = static_cast<Decoder*>(decoder)->context;
  // Tells libde265 that no more data comes. Without it the decoder could go on waiting for input
  // instead of giving out the last picture.
  if (const de265_error e = de265_flush_data(context); !de265_isOK(e)) return decoder_error(de265_get_error_text(e));
  // Each turn asks for a finished picture before decoding further. When de265_decode clears
  // `more`, one more turn still looks for a picture that the last step completed, and only then is
  // the data called empty.
  for (int more = 1;;) {
    if (const de265_image* picture = de265_get_next_picture(context)) {
      // The picture belongs to libde265 and must be copied before it is released. Keeping the
      // result in `made` lets the release happen when the copy failed too.
      const heif_error made = to_heif_image(picture, out);
      de265_release_next_picture(context);
      return made;
    }
    if (!more) return decoder_error("The HEVC data holds no picture");
    const de265_error e = de265_decode(context, &more);
    // After the flush this code means that the input is used up, so it ends the loop by way of
    // `more` rather than as an error.
    if (e == DE265_ERROR_WAITING_FOR_INPUT_DATA) more = 0;  // all of it decoded
    else if (!de265_isOK(e)) return decoder_error(de265_get_error_text(e));
  }
}

// The table has static storage, so the reference threaded_hevc_decoder returns stays good for the
// whole run. Designated initialisers must keep the order in which libheif declares the fields.
constexpr heif_decoder_plugin kPlugin{
    .plugin_api_version = 3,
    .get_plugin_name = plugin_name,
    .init_plugin = nullptr,
    .deinit_plugin = nullptr,
    .does_support_format = priority,
    .new_decoder = new_decoder,
    .free_decoder = free_decoder,
    .push_data = push_data,
    .decode_image = decode_image,
    .set_strict_decoding = nullptr,
    .id_name = kThreadedHevcDecoderId,
};

}  // namespace

const heif_decoder_plugin& threaded_hevc_decoder() { return kPlugin; }

}  // namespace vorlane::images
