/*
 * Builds the text shown for system errors, from a raw errno or an error_code.
 */
#include "base/os_error.h"

namespace vorlane {

// On Linux, 2 gives "No such file or directory (os error 2)".
std::string os_error_text(int error_number) {
  return std::generic_category().message(error_number) + " (os error " + std::to_string(error_number) + ")";
}

std::string os_error_text(const std::error_code& error) {
  // Other categories have numbers that are not errno values, so they keep their own message
  // without the suffix.
  if (error.category() == std::generic_category() || error.category() == std::system_category()) {
    return os_error_text(error.value());
  }
  return error.message();
}

}  // namespace vorlane
