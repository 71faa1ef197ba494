/*
 * Turns the version macros set by the build into a struct and into dotted text; compiling stops if
 * one is missing.
 */
#include "lib/version.h"

#if !defined(VORLANE_VERSION_MAJOR) || !defined(VORLANE_VERSION_MINOR) || !defined(VORLANE_VERSION_PATCH)
#error "the build defines the version for this file"
#endif

namespace vorlane {

ProductVersion product_version() {
  return {.major = VORLANE_VERSION_MAJOR, .minor = VORLANE_VERSION_MINOR, .patch = VORLANE_VERSION_PATCH};
}

std::string product_version_text() {
  const ProductVersion v = product_version();
  // Numbers are not padded: 1, 4 and 0 give "1.4.0".
  return std::to_string(v.major) + "." + std::to_string(v.minor) + "." + std::to_string(v.patch);
}

}  // namespace vorlane
