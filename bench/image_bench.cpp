// Decoding to the JPEG rendition, beside Debian's own tools on the same files:
// cold decodes of a 12 MP HEIC (heif-convert -q 95), a 24 MP JPEG with EXIF
// orientation 6 (djpeg | cjpeg -quality 95) and a 100 MP PNG, a warm cache
// hit, and 8 concurrent cold 100 MP decodes. Each cold case runs in a child
// process of its own, so its peak resident memory is its own.
//
//   cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DVORLANE_BUILD_TESTS=OFF -DVORLANE_BUILD_BENCH=ON -DVORLANE_BUILD_APP=OFF
//   cmake --build build/bench --target vorlane_image_bench && build/bench/bench/vorlane_image_bench
#include <libheif/heif.h>
#include <png.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <iostream>
#include <random>
#include <string>
#include <thread>
#include <vector>

// jpeglib.h needs size_t and FILE first.
#include <jpeglib.h>

#include "commands/images.h"

using namespace vorlane;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// A photo-like picture: smooth gradients with a little noise, so the codecs do
// real work and the files have realistic sizes.
std::vector<std::uint8_t> picture(std::uint32_t width, std::uint32_t height) {
  std::vector<std::uint8_t> rgb(std::size_t{width} * height * 3);
  std::minstd_rand noise(7);
  for (std::uint32_t y = 0; y < height; ++y) {
    std::uint8_t* row = rgb.data() + std::size_t{y} * width * 3;
    for (std::uint32_t x = 0; x < width; ++x) {
      const auto n = static_cast<int>(noise() % 9) - 4;
      row[x * 3] = static_cast<std::uint8_t>(std::clamp<int>(static_cast<int>(x * 255 / width) + n, 0, 255));
      row[x * 3 + 1] = static_cast<std::uint8_t>(std::clamp<int>(static_cast<int>(y * 255 / height) + n, 0, 255));
      row[x * 3 + 2] = static_cast<std::uint8_t>(std::clamp<int>(static_cast<int>((x + y) % 256) + n, 0, 255));
    }
  }
  return rgb;
}

void write_png(const fs::path& path, std::uint32_t width, std::uint32_t height) {
  const auto rgb = picture(width, height);
  std::FILE* file = std::fopen(path.c_str(), "wb");
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_init_io(png, file);
  png_set_compression_level(png, 1);
  png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (std::uint32_t y = 0; y < height; ++y) png_write_row(png, rgb.data() + std::size_t{y} * width * 3);
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  std::fclose(file);
}

void write_jpeg_orientation_6(const fs::path& path, std::uint32_t width, std::uint32_t height) {
  const auto rgb = picture(width, height);
  jpeg_compress_struct cinfo{};
  jpeg_error_mgr errors{};
  cinfo.err = jpeg_std_error(&errors);
  jpeg_create_compress(&cinfo);
  std::FILE* file = std::fopen(path.c_str(), "wb");
  jpeg_stdio_dest(&cinfo, file);
  cinfo.image_width = width;
  cinfo.image_height = height;
  cinfo.input_components = 3;
  cinfo.in_color_space = JCS_RGB;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, 90, TRUE);
  jpeg_start_compress(&cinfo, TRUE);
  // "Exif\0\0", little-endian TIFF, one IFD entry: Orientation = 6.
  const std::uint8_t exif[] = {'E', 'x', 'i', 'f', 0, 0, 'I', 'I', 42, 0, 8, 0, 0, 0, 1, 0,
                               0x12, 1, 3, 0, 1, 0, 0, 0, 6, 0, 0, 0, 0, 0, 0, 0};
  jpeg_write_marker(&cinfo, JPEG_APP0 + 1, exif, sizeof exif);
  while (cinfo.next_scanline < height) {
    auto* row = const_cast<JSAMPROW>(rgb.data() + std::size_t{cinfo.next_scanline} * width * 3);
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  std::fclose(file);
}

void write_heic(const fs::path& path, int width, int height) {
  const auto rgb = picture(static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height));
  heif_init(nullptr);
  heif_context* ctx = heif_context_alloc();
  heif_encoder* encoder = nullptr;
  heif_context_get_encoder_for_format(ctx, heif_compression_HEVC, &encoder);
  heif_encoder_set_lossy_quality(encoder, 85);
  heif_image* image = nullptr;
  heif_image_create(width, height, heif_colorspace_RGB, heif_chroma_interleaved_RGB, &image);
  heif_image_add_plane(image, heif_channel_interleaved, width, height, 8);
  int stride = 0;
  std::uint8_t* plane = heif_image_get_plane(image, heif_channel_interleaved, &stride);
  for (int y = 0; y < height; ++y)
    std::copy_n(rgb.data() + std::size_t(y) * width * 3, width * 3, plane + std::size_t(y) * stride);
  heif_context_encode_image(ctx, image, encoder, nullptr, nullptr);
  heif_context_write_to_file(ctx, path.c_str());
  heif_image_release(image);
  heif_encoder_release(encoder);
  heif_context_free(ctx);
  heif_deinit();
}

struct Measure {
  double seconds = 0;
  long peak_mib = 0;
  int status = 0;
};

// Runs `body` in a child process; its exit status is 0 on success.
Measure in_child(const std::function<int()>& body) {
  std::fflush(stdout);  // or the child would print the parent's buffer again
  const auto start = Clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    const int rc = body();
    std::fflush(stdout);
    _exit(rc);
  }
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  return {std::chrono::duration<double>(Clock::now() - start).count(), usage.ru_maxrss / 1024, status};
}

Measure run_tool(const std::string& command) {
  return in_child([&] {
    execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
    return 127;
  });
}

void report(const std::string& label, const Measure& m) {
  std::printf("%-52s %8.2f s %7ld MiB%s\n", label.c_str(), m.seconds, m.peak_mib, m.status == 0 ? "" : "  FAILED");
}

Measure ours(const fs::path& file, const fs::path& out) {
  return in_child([&] {
    auto jpeg = commands::decode_image_blocking(file);
    if (!jpeg) {
      std::fprintf(stderr, "%s\n", jpeg.error().c_str());
      return 1;
    }
    std::FILE* f = std::fopen(out.c_str(), "wb");
    std::fwrite(jpeg->data(), 1, jpeg->size(), f);
    std::fclose(f);
    return 0;
  });
}

}  // namespace

int main() {
  const fs::path dir = fs::temp_directory_path() / ("vorlane-image-bench-" + std::to_string(getpid()));
  fs::create_directories(dir);
  const auto heic = dir / "12mp.heic", jpeg = dir / "24mp-o6.jpg", png = dir / "100mp.png";
  std::printf("writing the test files in %s …\n", dir.c_str());
  write_heic(heic, 4032, 3024);
  write_jpeg_orientation_6(jpeg, 6000, 4000);
  write_png(png, 10000, 10000);
  std::printf("%-52s %10s %11s\n", "case", "time", "peak RSS");

  report("HEIC 12 MP, ours", ours(heic, dir / "out-heic.jpg"));
  report("HEIC 12 MP, heif-convert -q 95",
         run_tool("heif-convert -q 95 '" + heic.string() + "' '" + (dir / "ref-heic.jpg").string() + "' >/dev/null"));
  report("JPEG 24 MP orientation 6, ours", ours(jpeg, dir / "out-jpeg.jpg"));
  report("JPEG 24 MP, djpeg | cjpeg -quality 95 (no turn)",
         run_tool("djpeg '" + jpeg.string() + "' | cjpeg -quality 95 -sample 1x1 > '" + (dir / "ref-jpeg.jpg").string() + "'"));
  report("PNG 100 MP, ours", ours(png, dir / "out-png.jpg"));

  // Warm hits: the rendition is in the cache; a hit is a lookup and a touch.
  report("cache hit (1000 hits, time per hit below)", in_child([&] {
    AppState state(nullptr);
    if (!commands::render_source_as_jpeg(state, "warm", jpeg)) return 1;
    constexpr int kHits = 1000;
    const auto start = Clock::now();
    for (int i = 0; i < kHits; ++i)
      if (!commands::render_source_as_jpeg(state, "warm", jpeg)) return 1;
    const double us = std::chrono::duration<double, std::micro>(Clock::now() - start).count() / kHits;
    std::printf("  warm hit: %.2f µs each\n", us);
    return 0;
  }));

  report("8 concurrent cold PNG 100 MP decodes, ours", in_child([&] {
    AppState state(nullptr);
    std::vector<std::thread> threads;
    std::atomic<int> failures = 0;
    for (int i = 0; i < 8; ++i)
      threads.emplace_back([&, i] {
        if (!commands::render_source_as_jpeg(state, "src-" + std::to_string(i), png)) ++failures;
      });
    for (auto& t : threads) t.join();
    return failures.load();
  }));

  fs::remove_all(dir);
  return 0;
}
