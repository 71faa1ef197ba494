// get_storage_info over a cache of 100,000 thumbnail files in 1,000 folders,
// timed side by side with `du -sb` of the same folder in one run. Each round
// runs both once, in alternating order, on a warm page cache; the medians are
// reported with their ratio (target: at most 1.0).
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "commands/storage.h"
#include "lib/init_database.h"

// POSIX leaves this declaration to the program. It hands the current environment on to du.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kFolders = 1'000;
constexpr int kFilesPerFolder = 100;
// An odd count, so the median is one measured round.
constexpr int kRounds = 9;

// Writes 100,000 files of 2,000 bytes, 200,000,000 bytes of content. Each stream is a temporary
// that closes at the end of its statement, so no file stays open or unflushed.
void build_cache(const fs::path& cache) {
  const std::string thumbnail(2'000, 't');  // a small PNG's worth
  for (int f = 0; f < kFolders; ++f) {
    const fs::path folder = cache / "thumbnails" / std::to_string(f);
    fs::create_directories(folder);
    for (int i = 0; i < kFilesPerFolder; ++i) std::ofstream(folder / (std::to_string(i) + ".bin")) << thumbnail;
  }
}

// Measures from the spawn until du has exited, so starting the process is part of the figure.
double du_ms(const fs::path& cache) {
  const std::string folder = cache.string();
  char du[] = "du";
  char flags[] = "-sb";
  char* argv[] = {du, flags, const_cast<char*>(folder.c_str()), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Sends the total that du prints to /dev/null, which keeps it out of this program's report.
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  const auto started = Clock::now();
  pid_t pid = 0;
  if (posix_spawnp(&pid, "du", &actions, nullptr, argv, environ) != 0) {
    std::perror("du");
    std::exit(1);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  const auto elapsed = Clock::now() - started;
  posix_spawn_file_actions_destroy(&actions);
  return std::chrono::duration<double, std::milli>(elapsed).count();
}

// Takes a copy because it sorts. The list must not be empty; nine values give index 4, and an even
// count would give the upper of the middle two.
double median(std::vector<double> values) {
  std::ranges::sort(values);
  return values[values.size() / 2];
}

}  // namespace

int main() {
  const fs::path root = fs::temp_directory_path() / ("vorlane-storage-bench-" + std::to_string(getpid()));
  fs::remove_all(root);
  // Set before the first vorlane call, so that folders derived from these variables lie under root
  // and not in the user's home.
  setenv("HOME", (root / "home").c_str(), 1);
  setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
  setenv("XDG_CACHE_HOME", (root / "cache").c_str(), 1);
  const fs::path data = root / "data" / "com.dralix.vorlane";
  // Has to be the folder that get_storage_info measures; otherwise the ratio would compare two
  // different trees.
  const fs::path cache = root / "cache" / "com.dralix.vorlane";
  fs::create_directories(data);
  build_cache(cache);
  auto pool = vorlane::init_database(data / "workbench.db");
  if (!pool) {
    std::fprintf(stderr, "database: %s\n", pool.error().c_str());
    return 1;
  }
  vorlane::AppState state(*pool);

  std::vector<double> ours, reference;
  std::uint64_t cache_bytes = 0;
  // Both sides run once untimed, so the first round does not pay for cold reads.
  vorlane::commands::get_storage_info(state);  // warm the page cache
  du_ms(cache);
  for (int round = 0; round < kRounds; ++round) {
    const auto run_ours = [&] {
      const auto started = Clock::now();
      cache_bytes = vorlane::commands::get_storage_info(state)["cacheBytes"].get<std::uint64_t>();
      ours.push_back(std::chrono::duration<double, std::milli>(Clock::now() - started).count());
    };
    // Even rounds start with get_storage_info, odd ones with du, so neither side always profits
    // from what the other has just read. Over nine rounds that is five starts against four.
    if (round % 2 == 0) run_ours();
    reference.push_back(du_ms(cache));
    if (round % 2 == 1) run_ours();
  }
  // Below 1 means get_storage_info is faster: 30 ms against 40 ms gives 0.75.
  const double a = median(ours), b = median(reference);
  std::printf("cache: %d files in %d folders, %llu bytes\n", kFolders * kFilesPerFolder, kFolders,
              static_cast<unsigned long long>(cache_bytes));
  std::printf("get_storage_info: median %.1f ms over %d rounds\n", a, kRounds);
  std::printf("du -sb:           median %.1f ms over %d rounds\n", b, kRounds);
  std::printf("ratio: %.2f x du -sb (target <= 1.0)\n", a / b);
  fs::remove_all(root);
  return 0;
}
