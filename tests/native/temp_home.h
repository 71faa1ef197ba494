#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "base/log.h"

namespace vorlane::testing_support {

// The whole file as text; empty when it cannot be read.
inline std::string read_text(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A file of `bytes` filler bytes, its folders made first.
inline void write_filler_file(const std::filesystem::path& file, std::size_t bytes) {
  std::filesystem::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << std::string(bytes, 'x');
}

// Points HOME and the XDG folders at a fresh temporary folder for one test and
// restores the environment afterwards. The log goes to a file in it.
class TempHome {
 public:
  TempHome() {
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(test->test_suite_name()) + "-" + test->name();
    for (char& c : name) {
      if (c == '/') c = '_';
    }
    root_ = std::filesystem::temp_directory_path() / ("vorlane-" + std::to_string(::getpid()) + "-" + name);
    std::filesystem::remove_all(root_);
    std::filesystem::create_directories(root_);
    set("HOME", root_ / "home");
    set("XDG_DATA_HOME", root_ / "data");
    set("XDG_CACHE_HOME", root_ / "cache");
    set("XDG_STATE_HOME", root_ / "state");
    log::configure({.console = nullptr, .file = log_file()});
  }
  TempHome(const TempHome&) = delete;
  TempHome& operator=(const TempHome&) = delete;
  ~TempHome() {
    log::configure({.console = nullptr, .file = std::nullopt});
    for (const auto& [variable, value] : saved_) {
      if (value) {
        ::setenv(variable.c_str(), value->c_str(), 1);
      } else {
        ::unsetenv(variable.c_str());
      }
    }
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }

  const std::filesystem::path& root() const { return root_; }
  std::filesystem::path data_folder() const { return root_ / "data" / "com.dralix.vorlane"; }
  std::filesystem::path database_file() const { return data_folder() / "workbench.db"; }
  std::filesystem::path log_file() const { return root_ / "Vorlane.log"; }

  // Starts the log afresh, so a test reads only what its own step wrote.
  void clear_log() const {
    std::filesystem::remove(log_file());
    log::configure({.console = nullptr, .file = log_file()});
  }

  // The log's lines so far, without their time stamps.
  std::vector<std::string> log_records() const {
    std::ifstream in(log_file());
    std::vector<std::string> records;
    for (std::string line; std::getline(in, line);) {
      // "[date][time]" come first; the rest names target, level and message.
      const auto after_stamp = line.find("][", line.find("][") + 2);
      records.push_back(after_stamp == std::string::npos ? line : line.substr(after_stamp + 1));
    }
    return records;
  }

 private:
  void set(const std::string& variable, const std::filesystem::path& value) {
    const char* previous = std::getenv(variable.c_str());
    saved_.emplace_back(variable, previous ? std::optional<std::string>(previous) : std::nullopt);
    ::setenv(variable.c_str(), value.c_str(), 1);
  }

  std::filesystem::path root_;
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

}  // namespace vorlane::testing_support
