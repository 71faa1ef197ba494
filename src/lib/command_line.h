#pragma once

#include <span>
#include <string>

// The options the program answers itself, before the desktop starts: GTK's
// application would refuse them as unknown.
namespace vorlane {

enum class CommandLineAction { run_app, print_version };

// `arguments` without the program's name. "--version" anywhere before a "--"
// asks for the version, as GTK reads options anywhere on the line.
CommandLineAction read_command_line(std::span<const std::string> arguments);

// "Vorlane 1.2.3"
std::string version_line();

}  // namespace vorlane
