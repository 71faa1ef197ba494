/*
 * Checks ByteReplies, which keeps reply bodies under tokens until they are taken, expire, are
 * pushed out by newer ones or are cleared, and then answer_once, which guards a responder. Bodies
 * come either from memory, which counts towards the held total, or from a streamed source, which
 * does not. Expiry is tested by passing time points in, so no test has to sleep.
 */
#include "framework/byte_replies.h"

#include <gtest/gtest.h>

#include "framework/uri_scheme.h"

namespace vorlane::framework {
namespace {

using namespace std::chrono_literals;
using Clock = ByteReplies::Clock;

ByteReplies::Bytes bytes(std::size_t size, std::uint8_t fill = 7) { return ByteReplies::Bytes(size, fill); }
ByteReplies::Body body(std::size_t size, std::uint8_t fill = 7) { return memory_body(bytes(size, fill)); }

// What a taken reply serves, or nothing when there was none.
std::optional<ByteReplies::Bytes> served(std::optional<ByteReplies::Body> taken) {
  if (!taken) return std::nullopt;
  ByteReplies::Bytes out((*taken)->size());
  std::size_t done = 0;
  // A read may return fewer bytes than asked for, so the loop goes on from done. An error or a
  // zero count ends it, and the shortened result then fails the comparison with the expected
  // bytes.
  while (done < out.size()) {
    const auto got = (*taken)->read(done, std::span(out).subspan(done));
    if (!got || *got == 0) break;
    done += *got;
  }
  out.resize(done);
  return out;
}

// A body read from elsewhere (a file), holding no memory.
class StreamedBody final : public UriBodySource {
 public:
  explicit StreamedBody(std::uint64_t size) : size_(size) {}
  std::uint64_t size() const override { return size_; }
  Result<std::size_t> read(std::uint64_t offset, std::span<std::uint8_t> out) const override {
    // Clamping the offset keeps the unsigned subtraction from wrapping: with size 100, offset 90
    // leaves 10 bytes and offset 120 leaves none.
    const auto count = static_cast<std::size_t>(std::min<std::uint64_t>(out.size(), size_ - std::min(offset, size_)));
    // The value 9 differs from the default fill of bytes(), so the two kinds of body cannot be
    // confused.
    std::fill_n(out.begin(), count, std::uint8_t{9});
    return count;
  }

 private:
  std::uint64_t size_;
};

TEST(ByteReplies, EachReplyIsServedOnceByItsToken) {
  ByteReplies replies;
  const auto token = replies.add(body(3));
  ASSERT_TRUE(token) << token.error();
  EXPECT_EQ(token->size(), 32u);
  EXPECT_FALSE(replies.take("0123"));
  EXPECT_EQ(served(replies.take(*token)), bytes(3));
  EXPECT_FALSE(replies.take(*token));
  EXPECT_EQ(replies.held_bytes(), 0u);
}

TEST(ByteReplies, UnfetchedRepliesExpire) {
  ByteReplies replies(1000, 60s);
  const auto start = Clock::now();
  const auto old = replies.add(body(10), start);
  const auto fresh = replies.add(body(20), start + 50s);
  // At 61 s the first reply is past the 60 s limit, while the second is only 11 s old.
  replies.sweep(start + 61s);
  EXPECT_EQ(replies.count(), 1u);
  EXPECT_EQ(replies.held_bytes(), 20u);
  EXPECT_FALSE(replies.take(*old, start + 61s));
  EXPECT_EQ(served(replies.take(*fresh, start + 61s)), bytes(20));
}

TEST(ByteReplies, TheTotalHeldIsCappedWithTheOldestGoingFirst) {
  ByteReplies replies(100);
  const auto first = replies.add(body(40, 1));
  const auto second = replies.add(body(40, 2));
  // 40 + 40 fits into 100, but a third 40 would make 120, so the first is dropped and 80 remain.
  const auto third = replies.add(body(40, 3));
  EXPECT_LE(replies.held_bytes(), 100u);
  EXPECT_FALSE(replies.take(*first));
  EXPECT_EQ(served(replies.take(*second)), bytes(40, 2));
  EXPECT_EQ(served(replies.take(*third)), bytes(40, 3));

  // A body larger than the whole cap can never fit, so it is refused with an error.
  const auto too_large = replies.add(body(101));
  ASSERT_FALSE(too_large);
  EXPECT_EQ(too_large.error(), "The reply is too large.");
}

TEST(ByteReplies, AStreamedReplyHoldsNoMemoryAndIsServedPieceByPiece) {
  ByteReplies replies(100);
  const auto held = replies.add(body(60, 1));
  // 1000 bytes exceed the cap of 100, yet the reply is accepted and the 60 bytes already held are
  // not pushed out.
  const auto streamed = replies.add(std::make_shared<StreamedBody>(1000));
  ASSERT_TRUE(streamed) << streamed.error();
  EXPECT_EQ(replies.held_bytes(), 60u);
  EXPECT_EQ(served(replies.take(*streamed)), bytes(1000, 9));
  EXPECT_EQ(served(replies.take(*held)), bytes(60, 1));
}

TEST(ByteReplies, SlicesOfOneBodyServeTheirOwnBytesAndHoldTheirShare) {
  ByteReplies::Bytes whole(10);
  for (std::size_t i = 0; i < whole.size(); ++i) whole[i] = static_cast<std::uint8_t>(i);
  const auto body = memory_body(whole);
  ByteReplies replies;
  // The arguments are offset and length: 4 bytes from 0 and 6 from 4, which together account for
  // the 10 held bytes.
  const auto head = replies.add(slice_body(body, 0, 4));
  const auto tail = replies.add(slice_body(body, 4, 6));
  EXPECT_EQ(replies.held_bytes(), 10u);
  EXPECT_EQ(served(replies.take(*tail)), (ByteReplies::Bytes{4, 5, 6, 7, 8, 9}));
  EXPECT_EQ(served(replies.take(*head)), (ByteReplies::Bytes{0, 1, 2, 3}));
  // A slice of a body held elsewhere reads through it.
  EXPECT_EQ(served(slice_body(std::make_shared<StreamedBody>(100), 90, 10)), bytes(10, 9));
}

TEST(ByteReplies, ClearingForANewPageDropsEverything) {
  ByteReplies replies;
  const auto token = replies.add(body(5));
  replies.clear();
  EXPECT_EQ(replies.held_bytes(), 0u);
  EXPECT_FALSE(replies.take(*token));
}

TEST(AnswerOnce, AResponderReleasedUnansweredAnswers500) {
  // Declared outside the inner scope because the 500 is sent while the responder is being
  // destroyed.
  std::vector<int> statuses;
  { UriResponder respond = answer_once([&](UriResponse r) { statuses.push_back(r.status); }); }
  EXPECT_EQ(statuses, std::vector<int>{500});
}

TEST(AnswerOnce, OnlyTheFirstAnswerGoesThrough) {
  std::vector<int> statuses;
  {
    UriResponder respond = answer_once([&](UriResponse r) { statuses.push_back(r.status); });
    // Copies share one answered state, so an answer through either of them settles both.
    UriResponder copy = respond;
    copy({.status = 200});
    // Debug builds stop on a second answer; release builds drop it.
    EXPECT_DEBUG_DEATH(respond({.status = 404}), "answered twice");
  }
  // In debug builds the second call runs in a child process and cannot touch this vector; in
  // release builds it runs here. Releasing respond must not add a 500 either.
  EXPECT_EQ(statuses, std::vector<int>{200});
}

}  // namespace
}  // namespace vorlane::framework
