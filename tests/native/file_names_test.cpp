/*
 * Runs sanitize_file_name over a table of inputs. A row holds a name and its cleaned form, or an
 * empty expectation for a name that must be refused. One parameterized body checks both outcomes,
 * and the row's label becomes part of the test name.
 */
#include "base/file_names.h"

#include <gtest/gtest.h>

#include <string>

namespace vorlane {
namespace {

struct NameCase {
  const char* label;
  std::string input;
  std::string expected;  // empty: refused
};

class SanitizeFileName : public testing::TestWithParam<NameCase> {};

TEST_P(SanitizeFileName, Cleans) {
  const auto result = sanitize_file_name(GetParam().input);
  // A row cannot ask for a successful empty result, because an empty expectation takes the refusal
  // branch.
  if (GetParam().expected.empty()) {
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "File name cannot be empty");
  } else {
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(*result, GetParam().expected);
  }
}

// Order shows in two rows: ".\0." gives one underscore, so the NUL goes before dot pairs are
// sought, and "..." gives "_." since pairs are taken from the left without overlap. The explicit
// length 3 keeps std::string from stopping at the NUL. Labels must be unique and valid in a
// GoogleTest name.
INSTANTIATE_TEST_SUITE_P(
    Table, SanitizeFileName,
    testing::Values(NameCase{"plain", "report.pdf", "report.pdf"}, NameCase{"slash", "a/b", "a_b"},
                    NameCase{"dots_and_backslash", "..\\x", "__x"}, NameCase{"inner_dots", "report..final", "report_final"},
                    NameCase{"three_dots", "...", "_."}, NameCase{"four_dots", "....", "__"},
                    NameCase{"nul_between_dots", std::string(".\0.", 3), "_"}, NameCase{"single_dot", ".", "."},
                    NameCase{"spaces_kept", " a ", " a "}, NameCase{"only_spaces", "   ", ""},
                    NameCase{"only_nul", std::string("\0\0", 2), ""}, NameCase{"empty", "", ""},
                    NameCase{"unicode_spaces", "\xC2\xA0\xE3\x80\x80\t", ""},
                    NameCase{"unicode_space_and_letter", "\xE2\x80\x83x", "\xE2\x80\x83x"},
                    // The cleaner has no rule for control characters, reserved names or length.
                    NameCase{"control_characters", "a\tb\x01" "c", "a\tb\x01" "c"}, NameCase{"reserved_con", "CON", "CON"},
                    NameCase{"non_ascii", "Bericht \xC3\xBC\xE6\x96\x87", "Bericht \xC3\xBC\xE6\x96\x87"},
                    NameCase{"very_long", std::string(300, 'a') + "/" , std::string(300, 'a') + "_"},
                    NameCase{"separators_everywhere", "/..\\", "___"}),
    [](const auto& p) { return std::string(p.param.label); });

}  // namespace
}  // namespace vorlane
