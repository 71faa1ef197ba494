// The pieces of native_speed_bench.sh that the other benchmark programs lack:
//   native_speed_bench heic FILE
//     writes a 12 MP HEIC (4032 × 3024) of a photo-like picture as a phone
//     camera stores one: a grid of 512 × 512 HEVC tiles, 8-bit YCbCr 4:2:0,
//     BT.601 full range;
//   native_speed_bench command FILE
//     decode_image_to_jpeg on FILE registered as an image, cold, and the reply
//     written as the JSON number list the command answers;
//   native_speed_bench decode FILE
//     the same command without the reply: decoding and encoding only;
//   native_speed_bench rendition FILE
//     the vorlane://source/{id} answer for FILE registered as an image, cold;
//   native_speed_bench compare FILE
//     the HEIC's rendition beside encoding libheif's RGB of it: both decoded
//     again, the PSNR and the largest difference of a sample.
// Each prints the bytes it produced.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <iostream>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "commands/images.h"
#include "commands/source_previews.h"
#include "framework/invocation.h"
#include "image_fixtures.h"
#include "platform/images/heif_image.h"
#include "platform/images/image_codecs.h"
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

std::string registered(AppState& state, const fs::path& file) {
  const fs::path path = fs::canonical(file);
  (void)state.source_registry.with([&](SourceRegistry& registry) {
    registry.insert({.source_id = "image", .file_name = path.filename(), .file_path = path, .file_kind = "image"});
  });
  return "image";
}

// The two renditions as pictures again, through the app's own JPEG decoder.
int compare(const fs::path& file) {
  const auto direct = images::heif_file_to_jpeg(file);
  const auto pixels = images::decode_heif_file(file);
  if (!direct || !pixels) throw std::runtime_error(!direct ? direct.error() : pixels.error());
  const auto through_rgb = images::encode_jpeg(pixels->width, pixels->height, pixels->pixels);
  if (!through_rgb) throw std::runtime_error(through_rgb.error());
  const fs::path folder = fs::temp_directory_path();
  const auto decoded = [&](const std::vector<std::uint8_t>& jpeg, const char* name) {
    const fs::path path = folder / name;
    testing_support::write_bytes(path, jpeg);
    auto image = images::decode_image_file(path);
    fs::remove(path);
    if (!image) throw std::runtime_error(image.error());
    return std::move(image->pixels);
  };
  const auto a = decoded(*direct, "vorlane-rendition.jpg");
  const auto b = decoded(*through_rgb, "vorlane-rgb-road.jpg");
  if (a.size() != b.size()) throw std::runtime_error("the renditions differ in size");
  double squares = 0;
  int worst = 0;
  std::size_t differing = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const int d = std::abs(a[i] - b[i]);
    squares += double(d) * d;
    worst = std::max(worst, d);
    differing += d != 0;
  }
  const double mse = squares / double(a.size());
  std::cout << "rendition " << direct->size() << " bytes, RGB road " << through_rgb->size() << " bytes"
            << (*direct == *through_rgb ? " (the same bytes)" : "") << "; PSNR "
            << (mse > 0 ? std::to_string(10 * std::log10(255.0 * 255.0 / mse)) : std::string("infinite")) << " dB, largest difference "
            << worst << ", " << differing << " of " << a.size() << " samples differ\n";
  return 0;
}

int run(const std::string& mode, const fs::path& file) {
  if (mode == "compare") return compare(file);
  if (mode == "heic") {
    testing_support::write_heif_grid(file, 4032, 3024, picture(4032, 3024), 512);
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
  if (mode != "heic" && mode != "command" && mode != "decode" && mode != "rendition" && mode != "compare") {
    std::cerr << "usage: native_speed_bench heic|command|decode|rendition|compare FILE\n";
    return 2;
  }
  try {
    return run(mode, argv[2]);
  } catch (const std::exception& e) {
    std::cerr << e.what() << "\n";
    return 1;
  }
}
