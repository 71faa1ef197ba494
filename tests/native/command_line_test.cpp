/*
 * Checks how the command line is read and what the version line says. One test runs a table of
 * argument lists through read_command_line; the other checks version_line by its shape, then
 * against product_version_text.
 */
#include "lib/command_line.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "lib/version.h"

namespace vorlane {
namespace {

TEST(CommandLine, VersionIsAnsweredBeforeTheDesktopStarts) {
  struct Case {
    const char* name;
    // What follows the program's name: a start without arguments is the empty list.
    std::vector<std::string> arguments;
    CommandLineAction action;
  };
  const Case cases[] = {
      {"nothing", {}, CommandLineAction::run_app},
      {"files", {"/home/ann/a.pdf", "file:///home/ann/b.heic"}, CommandLineAction::run_app},
      {"the option alone", {"--version"}, CommandLineAction::print_version},
      // GTK reads options anywhere on the line, so a file before it changes nothing.
      {"after a file", {"/home/ann/a.pdf", "--version"}, CommandLineAction::print_version},
      // After "--" it is a file's name.
      {"after the end of options", {"--", "--version"}, CommandLineAction::run_app},
      {"a longer option", {"--versions"}, CommandLineAction::run_app},
      {"a value", {"--version=2"}, CommandLineAction::run_app},
  };
  for (const auto& c : cases) EXPECT_EQ(read_command_line(c.arguments), c.action) << c.name;
}

TEST(CommandLine, VersionLineNamesTheProductAndItsVersion) {
  // regex_match must take the whole text, so a trailing newline fails, and so does a leading zero
  // as in "1.02.3".
  EXPECT_TRUE(std::regex_match(version_line(), std::regex(R"(Vorlane (0|[1-9]\d*)\.(0|[1-9]\d*)\.(0|[1-9]\d*))")))
      << version_line();
  EXPECT_EQ(version_line(), "Vorlane " + product_version_text());
}

}  // namespace
}  // namespace vorlane
