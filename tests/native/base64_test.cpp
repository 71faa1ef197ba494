#include "base/base64.h"

#include <gtest/gtest.h>

#include <string>

#include "test_base64.h"

namespace vorlane {
namespace {

std::span<const std::uint8_t> span_of(std::string_view text, std::size_t from, std::size_t to) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()) + from, to - from};
}

// Pieces arrive at whatever sizes the body is read in; the text must not
// depend on where they are cut.
TEST(Base64Encoder, GivesTheStandardTextWhereverThePiecesAreCut) {
  std::string bytes;
  for (int i = 0; i < 40; ++i) bytes += static_cast<char>(i * 37 + 5);
  for (std::size_t length : {0u, 1u, 2u, 3u, 4u, 5u, 40u}) {
    const std::string_view input = std::string_view(bytes).substr(0, length);
    const std::string want = testing_support::base64(input);
    for (std::size_t piece : {1u, 2u, 4u, 7u, 64u}) {
      base64::Encoder encoder;
      std::string text;
      for (std::size_t at = 0; at < input.size(); at += piece)
        encoder.feed(text, span_of(input, at, std::min(input.size(), at + piece)));
      encoder.finish(text);
      EXPECT_EQ(text, want) << "length " << length << ", pieces of " << piece;
      ASSERT_TRUE(base64::check(text)) << text;
    }
  }
}

}  // namespace
}  // namespace vorlane
