#include "framework/byte_replies.h"

#include <gtest/gtest.h>

#include "framework/uri_scheme.h"

namespace vorlane::framework {
namespace {

using namespace std::chrono_literals;
using Clock = ByteReplies::Clock;

ByteReplies::Bytes bytes(std::size_t size, std::uint8_t fill = 7) { return ByteReplies::Bytes(size, fill); }

TEST(ByteReplies, EachReplyIsServedOnceByItsToken) {
  ByteReplies replies;
  const auto token = replies.add(bytes(3));
  ASSERT_TRUE(token) << token.error();
  EXPECT_EQ(token->size(), 32u);
  EXPECT_FALSE(replies.take("0123"));
  EXPECT_EQ(replies.take(*token), bytes(3));
  EXPECT_FALSE(replies.take(*token));
  EXPECT_EQ(replies.held_bytes(), 0u);
}

TEST(ByteReplies, UnfetchedRepliesExpire) {
  ByteReplies replies(1000, 60s);
  const auto start = Clock::now();
  const auto old = replies.add(bytes(10), start);
  const auto fresh = replies.add(bytes(20), start + 50s);
  replies.sweep(start + 61s);
  EXPECT_EQ(replies.count(), 1u);
  EXPECT_EQ(replies.held_bytes(), 20u);
  EXPECT_FALSE(replies.take(*old, start + 61s));
  EXPECT_EQ(replies.take(*fresh, start + 61s), bytes(20));
}

TEST(ByteReplies, TheTotalHeldIsCappedWithTheOldestGoingFirst) {
  ByteReplies replies(100);
  const auto first = replies.add(bytes(40, 1));
  const auto second = replies.add(bytes(40, 2));
  const auto third = replies.add(bytes(40, 3));
  EXPECT_LE(replies.held_bytes(), 100u);
  EXPECT_FALSE(replies.take(*first));
  EXPECT_EQ(replies.take(*second), bytes(40, 2));
  EXPECT_EQ(replies.take(*third), bytes(40, 3));

  const auto too_large = replies.add(bytes(101));
  ASSERT_FALSE(too_large);
  EXPECT_EQ(too_large.error(), "The reply is too large.");
}

TEST(ByteReplies, ClearingForANewPageDropsEverything) {
  ByteReplies replies;
  const auto token = replies.add(bytes(5));
  replies.clear();
  EXPECT_EQ(replies.held_bytes(), 0u);
  EXPECT_FALSE(replies.take(*token));
}

TEST(AnswerOnce, AResponderReleasedUnansweredAnswers500) {
  std::vector<int> statuses;
  { UriResponder respond = answer_once([&](UriResponse r) { statuses.push_back(r.status); }); }
  EXPECT_EQ(statuses, std::vector<int>{500});
}

TEST(AnswerOnce, OnlyTheFirstAnswerGoesThrough) {
  std::vector<int> statuses;
  {
    UriResponder respond = answer_once([&](UriResponse r) { statuses.push_back(r.status); });
    UriResponder copy = respond;
    copy({.status = 200});
    // Debug builds stop on a second answer; release builds drop it.
    EXPECT_DEBUG_DEATH(respond({.status = 404}), "answered twice");
  }
  EXPECT_EQ(statuses, std::vector<int>{200});
}

}  // namespace
}  // namespace vorlane::framework
