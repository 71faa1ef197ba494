// The pieces of native_speed_bench.sh that the other benchmark programs lack:
//   native_speed_bench heic FILE
//     writes a 12 MP HEIC (4032 × 3024) of a photo-like picture as a phone
//     camera stores one: a grid of 512 × 512 HEVC tiles, 8-bit YCbCr 4:2:0,
//     BT.601 full range;
//   native_speed_bench photo FILE
//     writes a camera-sized JPEG (4032 × 3024, 4:2:0, quality 92) of a
//     photo-like picture: sky, soft shapes, fine texture and sensor noise, for
//     heif-enc to make the single-image HEIC of;
//   native_speed_bench command FILE
//     decode_image_to_jpeg on FILE registered as an image, cold, and the reply
//     written as the JSON number list the command answers;
//   native_speed_bench decode FILE
//     the same command without the reply: decoding and encoding only;
//   native_speed_bench rendition FILE
//     the vorlane://source/{id} answer for FILE registered as an image, cold;
//   native_speed_bench compare FILE [JPEG]
//     the HEIC's rendition beside encoding libheif's RGB of it and, when given,
//     beside another JPEG of it (heif-convert's): each decoded again, the PSNR,
//     the mean and the largest difference of a sample.
// Each prints the bytes it produced.
#include <algorithm>
#include <cmath>
#include <cstdio>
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

// A photo as a camera might take it: a sky-like gradient, a few soft bright
// and dark shapes, fine texture in the lower part and a little sensor noise.
std::vector<std::uint8_t> photo(int width, int height) {
  std::vector<std::uint8_t> rgb(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3);
  std::minstd_rand noise(11);
  for (int y = 0; y < height; ++y) {
    const double fy = double(y) / height;
    std::uint8_t* row = rgb.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(width) * 3;
    for (int x = 0; x < width; ++x) {
      const double fx = double(x) / width;
      double r = 90 + 120 * fy + 30 * std::sin(fx * 9 + fy * 4);
      double g = 120 + 60 * std::sin(fx * 5) * std::cos(fy * 7);
      double b = 200 - 130 * fy + 20 * std::cos(fx * 13);
      for (int k = 0; k < 6; ++k) {
        const double d = std::hypot(fx - (0.15 + 0.14 * k), (fy - (0.3 + 0.08 * (k % 3))) * 0.75) / (0.05 + 0.02 * k);
        if (d >= 1) continue;
        const double t = 1 - d * d;
        r += 60 * t * (k % 2 ? 1 : -1), g += 50 * t, b -= 40 * t;
      }
      const double texture = 12 * std::sin(x * 0.35) * std::sin(y * 0.27) * (fy > 0.6 ? 1 : 0.3);
      const double n = static_cast<int>(noise() % 7) - 3;
      const auto sample = [&](double v) { return static_cast<std::uint8_t>(std::clamp(v + texture + n, 0.0, 255.0)); };
      row[x * 3] = sample(r), row[x * 3 + 1] = sample(g), row[x * 3 + 2] = sample(b);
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

struct Difference {
  double psnr = 0;  // infinite when the pictures are equal
  double mean = 0;
  int largest = 0;
};

Difference difference(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
  if (a.size() != b.size()) throw std::runtime_error("the pictures differ in size");
  double squares = 0, sum = 0;
  int largest = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const int d = std::abs(a[i] - b[i]);
    squares += double(d) * d, sum += d;
    largest = std::max(largest, d);
  }
  const double mse = squares / double(a.size());
  return {mse > 0 ? 10 * std::log10(255.0 * 255.0 / mse) : INFINITY, sum / double(a.size()), largest};
}

std::ostream& operator<<(std::ostream& out, const Difference& d) {
  char text[96];
  std::snprintf(text, sizeof text, "PSNR %.2f dB, mean difference %.3f, largest %d", d.psnr, d.mean, d.largest);
  return out << text;
}

// The renditions as pictures again, through the app's own JPEG decoder.
int compare(const fs::path& file, const fs::path& peer) {
  const auto direct = images::heif_file_to_jpeg(file);
  const auto pixels = images::decode_heif_file(file);
  if (!direct || !pixels) throw std::runtime_error(!direct ? direct.error() : pixels.error());
  const auto through_rgb = images::encode_jpeg(pixels->width, pixels->height, pixels->pixels);
  if (!through_rgb) throw std::runtime_error(through_rgb.error());
  const auto decoded = [](const fs::path& path) {
    auto image = images::decode_image_file(path);
    if (!image) throw std::runtime_error(image.error());
    return std::move(image->pixels);
  };
  const auto decoded_bytes = [&](const std::vector<std::uint8_t>& jpeg, const char* name) {
    const fs::path path = fs::temp_directory_path() / name;
    testing_support::write_bytes(path, jpeg);
    auto image = decoded(path);
    fs::remove(path);
    return image;
  };
  const auto shown = decoded_bytes(*direct, "vorlane-rendition.jpg");
  std::cout << "rendition " << direct->size() << " bytes beside the 4:4:4 JPEG of libheif's RGB ("
            << through_rgb->size() << " bytes): " << difference(shown, decoded_bytes(*through_rgb, "vorlane-rgb-road.jpg"));
  if (!peer.empty()) std::cout << "; beside " << peer.filename().string() << ": " << difference(shown, decoded(peer));
  std::cout << "\n";
  return 0;
}

int run(const std::string& mode, const fs::path& file, const fs::path& other) {
  if (mode == "compare") return compare(file, other);
  if (mode == "photo") {
    testing_support::write_jpeg(file, 4032, 3024, photo(4032, 3024), {.quality = 92, .chroma_420 = true});
    std::cout << fs::file_size(file) << " bytes\n";
    return 0;
  }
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
  const std::string mode = argc >= 3 ? argv[1] : "";
  const bool known = mode == "heic" || mode == "photo" || mode == "command" || mode == "decode" || mode == "rendition";
  if (!(known && argc == 3) && !(mode == "compare" && argc <= 4)) {
    std::cerr << "usage: native_speed_bench heic|photo|command|decode|rendition FILE, or compare FILE [JPEG]\n";
    return 2;
  }
  try {
    return run(mode, argv[2], argc == 4 ? argv[3] : "");
  } catch (const std::exception& e) {
    std::cerr << e.what() << "\n";
    return 1;
  }
}
