/*
 * Exercises the store that parks an invocation until its payload arrives in a separate POST, and
 * the message member that asks for that route. A store test adds an invocation, receives a token,
 * builds a request whose path ends in that token and claims it with the expected origin and
 * secret; a refusal comes back as an HTTP status. Where expiry or age order matters the times are
 * passed in, so no test sleeps. The last test covers the bridge message reader, which decides
 * whether an upload may be asked for.
 */
#include <gtest/gtest.h>

#include "framework/bridge_message.h"
#include "framework/pending_uploads.h"

namespace vorlane::framework {
namespace {

constexpr const char* kOrigin = "app://localhost";
constexpr const char* kSecret = "page-secret";

// The defaults make a request that is accepted, so a case spoils only the part it is about. A null
// origin or secret leaves the header out, which is not the same as sending it empty.
UriRequest post(const std::string& token, const char* origin = kOrigin, const char* secret = kSecret,
                const char* method = "POST") {
  UriRequest r;
  r.path = std::string(kUploadPath) + token;
  r.uri = std::string(kOrigin) + r.path;
  r.method = method;
  if (origin) r.headers["origin"] = origin;
  if (secret) r.headers["x-vorlane-secret"] = secret;
  return r;
}

Invocation waiting(const char* command) { return Invocation{.command = command, .args = Json{{"originalSourceId", "a"}}}; }

TEST(PendingUploads, ATokenDeliversItsOwnInvocationOnce) {
  PendingUploads uploads;
  const auto first = uploads.add(waiting("prepare_filled_source"));
  const auto second = uploads.add(waiting("write_export_artifact"));
  EXPECT_NE(first, second);
  EXPECT_EQ(first.size(), 64u);

  // The later token is claimed first, which shows that lookup goes by token and not by order of
  // arrival. The args are alike, so the command tells the two apart.
  auto claimed = uploads.claim(post(second), kOrigin, kSecret);
  ASSERT_TRUE(claimed);
  EXPECT_EQ(claimed->command, "write_export_artifact");
  EXPECT_EQ(claimed->args, (Json{{"originalSourceId", "a"}}));
  EXPECT_EQ(uploads.claim(post(second), kOrigin, kSecret).error(), 404);  // a second POST
  EXPECT_EQ(uploads.claim(post("0123"), kOrigin, kSecret).error(), 404);  // nothing waits there
  EXPECT_EQ(uploads.claim(post(""), kOrigin, kSecret).error(), 404);
  // The invocation added first still waits: the successful claim removed its own entry and the
  // failed ones removed nothing.
  EXPECT_EQ(uploads.count(), 1u);
}

TEST(PendingUploads, OnlyAPostFromThePageWithItsSecretIsTaken) {
  PendingUploads uploads;
  const auto token = uploads.add(waiting("prepare_filled_source"));
  const struct {
    const char* what;
    UriRequest request;
    int status;
  } refused[] = {
      {"another origin", post(token, "https://example.com"), 403},
      {"a look-alike origin", post(token, "app://localhost.example"), 403},
      {"no origin and no secret", post(token, nullptr, nullptr), 403},
      {"no secret", post(token, kOrigin, nullptr), 403},
      {"a wrong secret", post(token, kOrigin, "guess"), 403},
      {"a GET", post(token, kOrigin, kSecret, "GET"), 405},
  };
  // All cases share one live token, so each status comes from the request's own fault and not from
  // a missing entry.
  for (const auto& c : refused) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(uploads.claim(c.request, kOrigin, kSecret).error(), c.status);
  }
  // A page that has no secret yet takes nothing, not even with an empty one.
  EXPECT_EQ(uploads.claim(post(token, kOrigin, ""), kOrigin, "").error(), 403);
  // None of the refusals used the token up.
  EXPECT_TRUE(uploads.claim(post(token), kOrigin, kSecret));
  // The page's own POST carries no Origin in WebKit: the secret alone lets it in.
  const auto same_origin = uploads.add(waiting("prepare_filled_source"));
  EXPECT_TRUE(uploads.claim(post(same_origin, nullptr), kOrigin, kSecret));
}

TEST(PendingUploads, WaitingInvocationsExpireAndGoWithThePage) {
  using Clock = PendingUploads::Clock;
  PendingUploads uploads(std::chrono::seconds(10));
  // With a lifetime of ten seconds, the first entry ends at start + 10 and the second at start +
  // 15. Claiming both at start + 11 falls between the two.
  const auto start = Clock::now();
  const auto early = uploads.add(waiting("a"), start);
  const auto late = uploads.add(waiting("b"), start + std::chrono::seconds(5));
  EXPECT_EQ(uploads.claim(post(early), kOrigin, kSecret, start + std::chrono::seconds(11)).error(), 404);
  EXPECT_TRUE(uploads.claim(post(late), kOrigin, kSecret, start + std::chrono::seconds(11)));
  const auto cleared = uploads.add(waiting("c"));
  uploads.clear();
  EXPECT_EQ(uploads.claim(post(cleared), kOrigin, kSecret).error(), 404);
}

TEST(PendingUploads, TooManyWaitingDropsTheOldest) {
  using Clock = PendingUploads::Clock;
  PendingUploads uploads;
  const auto start = Clock::now();
  std::vector<std::string> tokens;
  // The bound is inclusive, so one more than the limit is added. Steps of a millisecond give each
  // entry its own age and leave no doubt which is oldest.
  for (std::size_t i = 0; i <= PendingUploads::kMaxPending; ++i)
    tokens.push_back(uploads.add(waiting("x"), start + std::chrono::milliseconds(i)));
  EXPECT_EQ(uploads.count(), PendingUploads::kMaxPending);
  // Claiming at start rules out expiry as the cause of the 404, since this entry's age is then
  // zero.
  EXPECT_EQ(uploads.claim(post(tokens.front()), kOrigin, kSecret, start).error(), 404);
  EXPECT_TRUE(uploads.claim(post(tokens.back()), kOrigin, kSecret, start));
}

TEST(BridgeMessageUpload, OnlyThePayloadArgumentMayTravelAsAnUpload) {
  // The member is passed as Json and not as text, so a value of the wrong type can go through the
  // same helper.
  const auto read = [](Json upload) {
    return read_bridge_message(Json{{"cmd", "prepare_filled_source"}, {"secret", "s"}, {"upload", upload}}, "s");
  };
  ASSERT_TRUE(read("dataBase64"));
  EXPECT_TRUE(read("dataBase64")->upload);
  EXPECT_FALSE(read_bridge_message(Json{{"cmd", "x"}}, "s")->upload);
  // A real argument name is refused just like a boolean: the member has to name the payload
  // argument.
  EXPECT_EQ(read("originalSourceId").error(), "Invalid message.");
  EXPECT_EQ(read(true).error(), "Invalid message.");
}

}  // namespace
}  // namespace vorlane::framework
