/*
 * Scans the arguments in order, so `x --version` prints the version line while `-- --version` runs
 * the app.
 */
#include "lib/command_line.h"

#include "lib/app_context.h"

namespace vorlane {

CommandLineAction read_command_line(std::span<const std::string> arguments) {
  for (const auto& argument : arguments) {
    if (argument == "--") break;
    if (argument == "--version") return CommandLineAction::print_version;
  }
  return CommandLineAction::run_app;
}

std::string version_line() { return std::string(kProductName) + " " + product_version_text(); }

}  // namespace vorlane
