/*
 * Runs a table of percent-encoded inputs through percent_decode_lossy and compares whole results:
 * valid escapes are decoded, incomplete or non-hex ones stay as written, and bytes that are not
 * valid UTF-8 become U+FFFD.
 */
#include "base/text.h"

#include <gtest/gtest.h>

namespace vorlane::text {
namespace {

struct DecodeCase {
  const char* input;
  // Compared byte for byte; "\xEF\xBF\xBD" is one U+FFFD in UTF-8, so three replacements make nine
  // bytes.
  std::string expected;
};

class PercentDecode : public testing::TestWithParam<DecodeCase> {};

TEST_P(PercentDecode, Lossy) { EXPECT_EQ(percent_decode_lossy(GetParam().input), GetParam().expected); }

// Tests are named by row index, as gtest allows no "%" in a name; a row added in the middle
// renumbers the later ones.
INSTANTIATE_TEST_SUITE_P(Table, PercentDecode,
                         testing::Values(DecodeCase{"plain", "plain"}, DecodeCase{"a%20b", "a b"},
                                         DecodeCase{"%2Fx%2f", "/x/"}, DecodeCase{"100%", "100%"},
                                         DecodeCase{"%4", "%4"}, DecodeCase{"%zz", "%zz"},
                                         DecodeCase{"caf%C3%A9", "caf\xC3\xA9"},
                                         DecodeCase{"%ff", "\xEF\xBF\xBD"},
                                         // A truncated sequence is one replacement, not one per byte.
                                         DecodeCase{"%E2%82x", "\xEF\xBF\xBDx"},
                                         DecodeCase{"%C0%AF", "\xEF\xBF\xBD\xEF\xBF\xBD"},        // overlong
                                         DecodeCase{"%ED%A0%80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // surrogate
                                         DecodeCase{"%F0%9F%98%80", "\xF0\x9F\x98\x80"}),
                         [](const auto& p) { return "case" + std::to_string(p.index); });

}  // namespace
}  // namespace vorlane::text
