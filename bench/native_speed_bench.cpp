// The pieces of native_speed_bench.sh that the other benchmark programs lack:
//   native_speed_bench heic FILE
//     writes a 12 MP HEIC (4032 × 3024) of a photo-like picture as a camera
//     stores one: 8-bit YCbCr 4:2:0, BT.601 full range;
//   native_speed_bench command FILE
//     decode_image_to_jpeg on FILE registered as an image, cold, and the reply
//     written as the JSON number list the command answers;
//   native_speed_bench decode FILE
//     the same command without the reply: decoding and encoding only;
//   native_speed_bench rendition FILE
//     the vorlane://source/{id} answer for FILE registered as an image, cold.
// Each prints the bytes it produced.
#include <algorithm>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <iostream>
#include <random>
#include <stdexcept>
#include <libheif/heif.h>
#include <string>
#include <vector>

#include "commands/images.h"
#include "commands/source_previews.h"
#include "framework/invocation.h"
#include "state/app_state.h"

namespace {

using namespace vorlane;
namespace fs = std::filesystem;

// Smooth gradients with a little noise, so the codecs do real work.
std::vector<std::uint8_t> picture(int width, int height) {
  std::vector<std::uint8_t> rgb(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3);
  std::minstd_rand noise(7);
  for (int y = 0; y < height; ++y) {
    std::uint8_t* row = rgb.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(width) * 3;
    for (int x = 0; x < width; ++x) {
      const auto n = static_cast<int>(noise() % 9) - 4;
      row[x * 3] = static_cast<std::uint8_t>(std::clamp(x * 255 / width + n, 0, 255));
      row[x * 3 + 1] = static_cast<std::uint8_t>(std::clamp(y * 255 / height + n, 0, 255));
      row[x * 3 + 2] = static_cast<std::uint8_t>(std::clamp((x + y) % 256 + n, 0, 255));
    }
  }
  return rgb;
}

// JFIF's RGB to YCbCr, then 4:2:0 by the top-left sample of each 2 × 2 block.
void write_camera_heic(const fs::path& file, int width, int height) {
  const auto rgb = picture(width, height);
  heif_init(nullptr);
  heif_context* context = heif_context_alloc();
  heif_encoder* encoder = nullptr;
  if (heif_context_get_encoder_for_format(context, heif_compression_HEVC, &encoder).code != heif_error_Ok)
    throw std::runtime_error("no HEVC encoder");
  heif_encoder_set_lossy_quality(encoder, 85);
  heif_image* image = nullptr;
  heif_image_create(width, height, heif_colorspace_YCbCr, heif_chroma_420, &image);
  heif_image_add_plane(image, heif_channel_Y, width, height, 8);
  heif_image_add_plane(image, heif_channel_Cb, (width + 1) / 2, (height + 1) / 2, 8);
  heif_image_add_plane(image, heif_channel_Cr, (width + 1) / 2, (height + 1) / 2, 8);
  int y_stride = 0, cb_stride = 0, cr_stride = 0;
  std::uint8_t* y_plane = heif_image_get_plane(image, heif_channel_Y, &y_stride);
  std::uint8_t* cb_plane = heif_image_get_plane(image, heif_channel_Cb, &cb_stride);
  std::uint8_t* cr_plane = heif_image_get_plane(image, heif_channel_Cr, &cr_stride);
  const auto clamp = [](double v) { return static_cast<std::uint8_t>(std::clamp(v + 0.5, 0.0, 255.0)); };
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const std::uint8_t* p = rgb.data() + (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)) * 3;
      const double r = p[0], g = p[1], b = p[2];
      y_plane[y * y_stride + x] = clamp(0.299 * r + 0.587 * g + 0.114 * b);
      if (x % 2 == 0 && y % 2 == 0) {
        cb_plane[y / 2 * cb_stride + x / 2] = clamp(128 - 0.168736 * r - 0.331264 * g + 0.5 * b);
        cr_plane[y / 2 * cr_stride + x / 2] = clamp(128 + 0.5 * r - 0.418688 * g - 0.081312 * b);
      }
    }
  }
  heif_color_profile_nclx* nclx = heif_nclx_color_profile_alloc();
  nclx->color_primaries = heif_color_primaries_ITU_R_BT_709_5;
  nclx->transfer_characteristics = heif_transfer_characteristic_IEC_61966_2_1;
  nclx->matrix_coefficients = heif_matrix_coefficients_ITU_R_BT_601_6;
  nclx->full_range_flag = 1;
  heif_image_set_nclx_color_profile(image, nclx);
  heif_nclx_color_profile_free(nclx);
  heif_encoding_options* options = heif_encoding_options_alloc();
  heif_color_profile_nclx* output_nclx = heif_nclx_color_profile_alloc();
  output_nclx->matrix_coefficients = heif_matrix_coefficients_ITU_R_BT_601_6;
  output_nclx->full_range_flag = 1;
  options->output_nclx_profile = output_nclx;
  if (heif_context_encode_image(context, image, encoder, options, nullptr).code != heif_error_Ok ||
      heif_context_write_to_file(context, file.c_str()).code != heif_error_Ok)
    throw std::runtime_error("could not write the HEIC");
  heif_nclx_color_profile_free(output_nclx);
  heif_encoding_options_free(options);
  heif_image_release(image);
  heif_encoder_release(encoder);
  heif_context_free(context);
  heif_deinit();
}

std::string registered(AppState& state, const fs::path& file) {
  const fs::path path = fs::canonical(file);
  (void)state.source_registry.with([&](SourceRegistry& registry) {
    registry.insert({.source_id = "image", .file_name = path.filename(), .file_path = path, .file_kind = "image"});
  });
  return "image";
}

int run(const std::string& mode, const fs::path& file) {
  if (mode == "heic") {
    write_camera_heic(file, 4032, 3024);
    std::cout << fs::file_size(file) << " bytes\n";
    return 0;
  }
  AppState state(nullptr);
  const std::string id = registered(state, file);
  if (mode == "rendition") {
    const auto answer = commands::serve_source_preview(state, id);
    if (answer.status != 200) {
      std::cerr << std::string(answer.body.begin(), answer.body.end()) << "\n";
      return 1;
    }
    std::cout << answer.body.size() << " bytes\n";
    return 0;
  }
  auto list = commands::decode_image_to_jpeg(state, id);
  if (!list) {
    std::cerr << list.error() << "\n";
    return 1;
  }
  if (mode == "decode") {
    std::cout << list->bytes.size() << " bytes\n";
    return 0;
  }
  std::string reply;
  framework::append_byte_list_json(reply, list->bytes);
  std::cout << list->bytes.size() << " bytes, reply " << reply.size() << " bytes\n";
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc == 3 ? argv[1] : "";
  if (mode != "heic" && mode != "command" && mode != "decode" && mode != "rendition") {
    std::cerr << "usage: native_speed_bench heic|command|decode|rendition FILE\n";
    return 2;
  }
  try {
    return run(mode, argv[2]);
  } catch (const std::exception& e) {
    std::cerr << e.what() << "\n";
    return 1;
  }
}
