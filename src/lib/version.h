#pragma once

#include <string>

namespace vorlane {

// The version this build was given (the CMake setting VORLANE_VERSION). Only
// version.cpp sees it, so a build of another version recompiles one file.
struct ProductVersion {
  int major = 0;
  int minor = 0;
  int patch = 0;
};

ProductVersion product_version();

// major.minor.patch
std::string product_version_text();

}  // namespace vorlane
