#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "temp_home.h"
#include "test_base64.h"

namespace vorlane::testing_support {

// Keys and signatures made by the real minisign tool in the test's own folder,
// fresh on every run: no key is ever stored with the code.
class Minisign {
 public:
  explicit Minisign(const std::filesystem::path& folder) : folder_(folder) {}

  // Returns the public key as the build setting carries it: Base64 of the file.
  std::string generate(const std::string& name) {
    const auto pub = folder_ / (name + ".pub"), sec = folder_ / (name + ".key");
    run("minisign -G -f -W -p '" + pub.string() + "' -s '" + sec.string() + "'");
    return base64(read_text(pub));
  }

  // Returns the manifest's `signature`: Base64 of the `.minisig` file.
  std::string sign(const std::string& key, std::string_view archive, bool legacy) {
    const auto file = folder_ / "archive.tar.gz", sig = folder_ / "archive.minisig";
    std::ofstream(file, std::ios::binary) << archive;
    run(std::string("minisign -S") + (legacy ? " -l" : "") + " -s '" + (folder_ / (key + ".key")).string() + "' -m '" +
        file.string() + "' -x '" + sig.string() + "' -t 'vorlane 1.1.0'");
    return base64(read_text(sig));
  }

 private:
  static void run(const std::string& command) {
    ASSERT_EQ(std::system((command + " >/dev/null 2>&1").c_str()), 0) << command;
  }

  std::filesystem::path folder_;
};

}  // namespace vorlane::testing_support
