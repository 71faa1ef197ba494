// The artifact writer's own work, driven by export_artifact_bench.sh:
//   export_artifact_bench TEXT FOLDER
// reads the base64 text of TEXT into memory, as the command receives it, then
// writes it into FOLDER with write_export_artifact (check, decode, write,
// claim) and prints the command's wall time, the written path and the text's
// size; the driver measures the process's peak resident memory.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>

#include "commands/exports.h"
#include "state/app_state.h"
#include "state/output_directories.h"

namespace fs = std::filesystem;

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: export_artifact_bench TEXT FOLDER\n";
    return 2;
  }
  // Sized once and read in place, so the text is held exactly once.
  std::string text(fs::file_size(argv[1]), '\0');
  std::ifstream(argv[1], std::ios::binary).read(text.data(), static_cast<std::streamsize>(text.size()));
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();

  vorlane::AppState state(nullptr);
  const fs::path folder = fs::canonical(argv[2]);
  if (auto registered = vorlane::register_output_directory(state.output_directories, folder); !registered) {
    std::cerr << registered.error() << '\n';
    return 1;
  }
  const auto start = std::chrono::steady_clock::now();
  const auto written = vorlane::commands::write_export_artifact(state, text, "bench", folder.string(), "artifact.bin");
  const auto elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (!written) {
    std::cerr << written.error() << '\n';
    return 1;
  }
  std::printf("seconds=%.3f text_kb=%zu path=%s\n", elapsed, text.size() / 1024, written->c_str());
  return 0;
}
