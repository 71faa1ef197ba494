// Decoding to the JPEG rendition, beside Debian's own tools on the same files:
// cold decodes of a 12 MP grid HEIC (heif-convert -q 95), a 24 MP JPEG with EXIF
// orientation 6 (djpeg | cjpeg -quality 95) and a 100 MP PNG, a warm cache
// hit, and 8 concurrent cold 100 MP decodes. Each cold case runs in a child
// process of its own, so its peak resident memory is its own.
//
//   cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DVORLANE_BUILD_TESTS=OFF -DVORLANE_BUILD_BENCH=ON -DVORLANE_BUILD_APP=OFF
//   cmake --build build/bench --target vorlane_image_bench && build/bench/bench/vorlane_image_bench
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

#include "commands/images.h"
#include "image_fixtures.h"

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
  using namespace testing_support;
  // As phones store photos: a grid of 512 × 512 HEVC tiles.
  write_heif_grid(heic, 4032, 3024, picture(4032, 3024), 512, 85);
  write_jpeg(jpeg, 6000, 4000, picture(6000, 4000), {.quality = 90, .app1 = exif_with_orientation(6)});
  write_png(png, 10000, 10000, picture(10000, 10000), {.compression_level = 1});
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
