/*
 * Tests how an export's target path is formed. A table drives numbered_output_path, which puts a
 * number before the file extension, and a fixture with one registered folder drives
 * resolve_output_path, which checks the folder against the registry and joins it with a cleaned
 * file name. Both return either a path or an error text, and the tests compare the exact strings.
 */
#include "services/export_service/output_paths.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "temp_home.h"

namespace vorlane::export_service {
namespace {

struct NumberedCase {
  const char* label;
  std::string target;
  unsigned n;
  std::string expected;  // a path, or the error text
};

class NumberedOutputPath : public testing::TestWithParam<NumberedCase> {};

TEST_P(NumberedOutputPath, Candidate) {
  const auto result = numbered_output_path(GetParam().target, GetParam().n);
  // Path and error are both plain strings, so one expected column serves both outcomes. native()
  // keeps bytes that are not UTF-8 as they are.
  EXPECT_EQ(result ? result->native() : result.error(), GetParam().expected);
}

// Number 0 returns the target unchecked, even an empty one. Otherwise the number goes before the
// last extension, so "archive.tar.gz" gives "archive.tar-1.gz", and the dot that starts ".profile"
// begins no extension. A stem that is not UTF-8 is an error, while such an extension is dropped.
INSTANTIATE_TEST_SUITE_P(
    Table, NumberedOutputPath,
    testing::Values(NumberedCase{"zero_is_the_target", "/out/report.pdf", 0, "/out/report.pdf"},
                    NumberedCase{"first", "/out/report.pdf", 1, "/out/report-1.pdf"},
                    NumberedCase{"last", "/out/report.pdf", 9'999, "/out/report-9999.pdf"},
                    NumberedCase{"two_extensions", "/out/archive.tar.gz", 1, "/out/archive.tar-1.gz"},
                    NumberedCase{"no_extension", "/out/notes", 1, "/out/notes-1"},
                    NumberedCase{"leading_dot", "/out/.profile", 1, "/out/.profile-1"},
                    NumberedCase{"bare_name", "report.pdf", 2, "report-2.pdf"},
                    NumberedCase{"zero_needs_no_test", "", 0, ""},
                    NumberedCase{"no_parent", "/", 1, "Invalid output path."},
                    NumberedCase{"empty", "", 1, "Invalid output path."},
                    NumberedCase{"folder_form", "/out/", 1, "Invalid output file name."},
                    NumberedCase{"stem_not_utf8", "/out/r\xFF.pdf", 1, "Invalid output file name."},
                    NumberedCase{"extension_not_utf8_dropped", "/out/report.p\xFF", 3, "/out/report-3"}),
    [](const auto& p) { return std::string(p.param.label); });

class ResolveOutputPath : public testing::Test {
 protected:
  void SetUp() override {
    picked_ = std::filesystem::canonical(home_.root());
    std::filesystem::create_directories(picked_ / "sub");
    // Only the top folder is registered; "sub" is left out so that a test can show it is covered
    // by its parent.
    ASSERT_TRUE(allowed_.with([&](auto& folders) { folders.insert(picked_); }));
  }

  testing_support::TempHome home_;
  std::filesystem::path picked_;
  OutputDirectories allowed_{"Output directory registry is unavailable."};
};

TEST_F(ResolveOutputPath, JoinsTheCanonicalFolderWithTheCleanedName) {
  // "sub/../sub" is resolved before the registry check, and the slash in the name becomes an
  // underscore instead of a further folder.
  auto inside = resolve_output_path(allowed_, (picked_ / "sub" / ".." / "sub").native(), "a/b.pdf");
  ASSERT_TRUE(inside) << inside.error();
  EXPECT_EQ(*inside, picked_ / "sub" / "a_b.pdf");
}

TEST_F(ResolveOutputPath, Refusals) {
  struct Case {
    std::string folder, name, error;
  };
  // The name "." and a blank name fail with different texts. The parent of the registered folder
  // is refused, since a registration reaches downwards only, and a missing folder is reported as
  // such and not as unregistered.
  const Case cases[] = {
      {picked_.native(), ".", "Invalid output file name."},
      {picked_.native(), "  ", "File name cannot be empty"},
      {picked_.parent_path().native(), "a.pdf", "Choose an output folder before saving files."},
      {(picked_ / "missing").native(), "a.pdf", "Invalid output directory: No such file or directory (os error 2)"},
  };
  for (const auto& c : cases) {
    const auto result = resolve_output_path(allowed_, c.folder, c.name);
    ASSERT_FALSE(result) << c.folder << " " << c.name;
    EXPECT_EQ(result.error(), c.error);
  }
}

}  // namespace
}  // namespace vorlane::export_service
