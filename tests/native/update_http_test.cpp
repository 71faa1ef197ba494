/*
 * Tests the update service's HTTPS requests on two levels, against a test server whose routes are
 * fixed when it starts. The lower level calls http_get through the fixture's get, which collects
 * the body and the declared length that came with each piece. The upper level runs the invoke host
 * with environment variables that name the server and its CA, then reads the check_latest_version
 * answer and the host's stderr. After the calls, server.requests() shows what was really asked,
 * which proves that a refusal came early or that nothing was repeated.
 */
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "invoke_host.h"
#include "https_test_server.h"
#include "lib/product_config.h"
#include "services/update_service/http_client.h"
#include "services/update_service/latest_check.h"

namespace vorlane::update_service {
namespace {

using testing_support::closed_port;
using testing_support::host_environment;
using testing_support::HttpsTestServer;
using testing_support::kProxyVariables;
using testing_support::run_invoke_host;
using testing_support::TempHome;
using testing_support::TestCa;

// How the host logs a latest-version check that got no answer.
constexpr const char* kCheckFailed = "the latest version check failed";

class UpdateHttp : public ::testing::Test {
 protected:
  void SetUp() override {
    // A proxy named in the developer's environment would come between the tests and the server on
    // this machine.
    for (const char* variable : kProxyVariables) ::unsetenv(variable);
    ca_ = TestCa::make(home_.root(), "trusted");
  }

  // The outcome of one call: the result http_get returned, and what its callback gathered on the
  // way, which is kept even when the call fails.
  struct Received {
    Result<HttpResponse> response;
    std::string body;
    std::vector<std::optional<std::uint64_t>> declared;  // one per piece
  };

  // Without a ca the request trusts the fixture's own CA, so a server with a certificate from
  // elsewhere is refused by default.
  Received get(const std::string& url, std::optional<std::uint64_t> max_bytes = std::nullopt,
               std::optional<std::filesystem::path> ca = std::nullopt) {
    // The error is a starting value that the call below replaces; the callback needs body and
    // declared to exist before the transfer begins.
    Received out{fail("not run"), {}, {}};
    out.response = http_get({.url = url,
                             .time_limit = std::chrono::seconds(10),
                             .user_agent = "Vorlane-test",
                             .ca_file = ca ? ca : ca_.ca,
                             .max_bytes = max_bytes,
                             .on_piece = [&](std::span<const std::uint8_t> piece, auto declared) -> Status {
                               // The piece is copied at once, so out does not depend on the buffer
                               // behind the span.
                               out.body.append(reinterpret_cast<const char*>(piece.data()), piece.size());
                               out.declared.push_back(declared);
                               return {};
                             }});
    return out;
  }

  TempHome home_;
  TestCa ca_;
};

TEST_F(UpdateHttp, PiecesCarryTheDeclaredLength) {
  // The server sends the body "repeat" times: 10 bytes by 20,000 make the 200,000 expected below,
  // and 10 by 500 make 5,000.
  const Json routes = {
      {"/sized", {{"body", "abcdefghij"}, {"repeat", 20'000}}},
      {"/chunked", {{"body", "0123456789"}, {"repeat", 500}, {"chunked", true}}},
      {"/empty", {{"body", ""}}},
      {"/missing", {{"status", 404}, {"body", "<html>gone</html>"}}},
  };
  HttpsTestServer server(home_.root(), ca_, routes, 4);

  const auto sized = get(server.url("/sized"));
  ASSERT_TRUE(sized.response) << sized.response.error();
  EXPECT_EQ(sized.response->status, "200 OK");
  EXPECT_EQ(sized.response->declared, 200'000u);
  EXPECT_EQ(sized.body.size(), 200'000u);
  // At least two pieces are needed for the loop below to show that the length comes with later
  // pieces too, not just with the first.
  EXPECT_GT(sized.declared.size(), 1u);
  for (const auto& declared : sized.declared) EXPECT_EQ(declared, 200'000u);

  const auto chunked = get(server.url("/chunked"));
  ASSERT_TRUE(chunked.response) << chunked.response.error();
  EXPECT_EQ(chunked.body.size(), 5'000u);
  // A chunked answer carries no Content-Length, so the length is absent, which is not the same as
  // 0.
  EXPECT_FALSE(chunked.response->declared);
  for (const auto& declared : chunked.declared) EXPECT_FALSE(declared);

  const auto empty = get(server.url("/empty"));
  ASSERT_TRUE(empty.response) << empty.response.error();
  // Here the length is known and is 0. The callback is not called at all, so a caller cannot count
  // on one piece per answer.
  EXPECT_EQ(empty.response->declared, 0u);
  EXPECT_TRUE(empty.declared.empty());

  // A status is an answer, not a failure; the caller decides.
  const auto missing = get(server.url("/missing"));
  ASSERT_TRUE(missing.response) << missing.response.error();
  EXPECT_EQ(missing.response->status_code, 404);
  EXPECT_EQ(missing.response->status, "404 Not Found");

  const auto seen = server.requests();
  ASSERT_EQ(seen.size(), 4u);
  EXPECT_EQ(seen[0]["headers"]["User-Agent"], "Vorlane-test");
  // Without this header the server is not invited to compress, so the declared length and the
  // bytes handed on count the same thing.
  EXPECT_FALSE(seen[0]["headers"].contains("Accept-Encoding"));
}

TEST_F(UpdateHttp, RefusesWhatItMustNotTrustOrKeep) {
  const Json routes = {
      {"/declared", {{"body", "x"}, {"repeat", 2'000}}},
      {"/undeclared", {{"body", "x"}, {"repeat", 5'000}, {"chunked", true}}},
      {"/huge", {{"body", "x"}, {"content_length", 600 * 1024 * 1024}}},
      {"/to-http", {{"status", 302}, {"location", "http://127.0.0.1:1/latest.json"}}},
  };
  HttpsTestServer server(home_.root(), ca_, routes, 4);

  const auto declared = get(server.url("/declared"), 1'000);
  ASSERT_FALSE(declared.response);
  EXPECT_EQ(declared.response.error(), "Update archive exceeds maximum size of 1000 bytes");
  EXPECT_TRUE(declared.body.empty());  // refused before any body was read

  const auto undeclared = get(server.url("/undeclared"), 1'000);
  ASSERT_FALSE(undeclared.response);
  EXPECT_EQ(undeclared.response.error(), "Update archive exceeds maximum size of 1000 bytes");
  // With no length to go by, the cap acts on what arrives, so up to 1,000 of the 5,000 bytes may
  // reach the callback before the refusal. A caller must therefore drop what it gathered when the
  // result is an error.
  EXPECT_LE(undeclared.body.size(), 1'000u);

  // The product's cap, against a declared 600 MiB of which one byte is sent.
  const auto huge = get(server.url("/huge"), kMaxUpdateArchiveBytes);
  ASSERT_FALSE(huge.response);
  // This cap is printed in MB, while the 1,000 above is printed in bytes.
  EXPECT_EQ(huge.response.error(), "Update archive exceeds maximum size of 512 MB");
  EXPECT_TRUE(huge.body.empty());

  const auto to_http = get(server.url("/to-http"));
  EXPECT_FALSE(to_http.response);
  EXPECT_TRUE(to_http.body.empty());

  for (const std::string url : {"http://127.0.0.1:1/latest.json", "file:///etc/hostname", "ftp://127.0.0.1:1/x"}) {
    const auto refused = get(url);
    EXPECT_FALSE(refused.response) << url;
  }
  // One request for each of the four routes: the refused downloads were not tried again, and the
  // three URLs in the loop point elsewhere.
  EXPECT_EQ(server.requests().size(), 4u);

  // A certificate from another CA is refused before anything is asked.
  const TestCa other = TestCa::make(home_.root(), "other");
  HttpsTestServer stranger(home_.root(), other, routes, 1);
  const auto untrusted = get(stranger.url("/declared"));
  EXPECT_FALSE(untrusted.response);
  EXPECT_TRUE(untrusted.body.empty());
  // The TLS handshake fails before any HTTP is sent, so the server has no request on record.
  EXPECT_TRUE(stranger.requests().empty());
}

// The fields are set from the weakest to the strongest, so each check shows the newer one taking
// over: downloads_url goes before website_url, and that before the built-in address. The channel
// alone changes nothing.
TEST(UpdateLatestVersion, DownloadUrlFallsBackToTheSite) {
  PackageConfigInner config;
  config.update_channel = "stable";
  EXPECT_EQ(download_url(config), DEFAULT_WEBSITE_URL);
  config.website_url = "https://site.example";
  EXPECT_EQ(download_url(config), "https://site.example");
  config.downloads_url = "https://updates.example/vorlane/stable";
  EXPECT_EQ(download_url(config), "https://updates.example/vorlane/stable");
}

TEST_F(UpdateHttp, CheckLatestVersionThroughTheHost) {
  struct Case {
    const char* name;
    Json route;  // served at <base>/stable/latest.json
    Json latest;
    bool available;
    // True when a usable version was read, even if it is no update. In each row a false here goes
    // with a null latest.
    bool checked;
  };
  // The version is Json so that one row can send the number 2 where a string is expected.
  const auto manifest = [](Json version) { return Json{{"body", Json{{"version", version}}.dump()}}; };
  // Only a marker for the loop below, which turns it into a chain of redirect routes; the server
  // never sees "hops".
  const auto redirects = [](int hops) { return Json{{"hops", hops}}; };
  // All rows are measured against the running version 1.0.4. Spaces and lower-case v's in front
  // are dropped, but an upper-case V stays, so "V2.0.0" is reported as it stands and offers no
  // update, as does the two-part "2.0". "1.0.4+hotfix" counts as an update to 1.0.4, although
  // Semantic Versioning gives build metadata no rank. A 404 does not matter if its body is a
  // usable manifest.
  const Case cases[] = {
      {"spaces and a v", manifest(" v1.0.5 "), "1.0.5", true, true},
      {"leading v", manifest("v1.1.0"), "1.1.0", true, true},
      {"every leading v", manifest("vv2.0.0"), "2.0.0", true, true},
      {"the running version", manifest("1.0.4"), "1.0.4", false, true},
      {"build metadata", manifest("1.0.4+hotfix"), "1.0.4+hotfix", true, true},
      {"pre-release of a newer version", manifest("1.1.0-beta.1"), "1.1.0-beta.1", true, true},
      {"upper-case V", manifest("V2.0.0"), "V2.0.0", false, true},
      {"two parts", manifest("2.0"), "2.0", false, true},
      {"a number", manifest(2), nullptr, false, false},
      {"only a v", manifest("v"), nullptr, false, false},
      {"404 HTML page",
       Json{{"status", 404}, {"body", "<html>Not Found</html>"}, {"headers", {{"Content-Type", "text/html"}}}},
       nullptr, false, false},
      {"404 with a usable manifest", Json{{"status", 404}, {"body", R"({"version":"1.1.0"})"}}, "1.1.0", true, true},
      {"not an object", Json{{"body", R"(["1.1.0"])"}}, nullptr, false, false},
      {"10 redirects", redirects(10), "1.1.0", true, true},
      {"11 redirects", redirects(11), nullptr, false, false},
      {"redirect to http", Json{{"status", 302}, {"location", "http://127.0.0.1:1/latest.json"}}, nullptr, false,
       false},
      {"redirect to file", Json{{"status", 302}, {"location", "file:///etc/hostname"}}, nullptr, false, false},
  };

  // One server for the table; each case asks below a base folder of its own.
  const auto base_of = [](std::size_t i) {
    // Row 0 keeps the plain path, which the check on the first recorded request expects; row 3,
    // for example, gets "/c3/vorlane".
    return i == 0 ? std::string("/vorlane") : "/c" + std::to_string(i) + "/vorlane";
  };
  Json routes = Json::object();
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const std::string path = base_of(i) + "/stable/latest.json";
    if (!cases[i].route.contains("hops")) {
      routes[path] = cases[i].route;
      continue;
    }
    const int hops = cases[i].route["hops"];
    // Each pass adds one 302. With 10 hops the manifest path leads to hop1, hop1 to hop2 and so on
    // until hop9 leads to final, ten redirects in all.
    for (int hop = 0; hop < hops; ++hop) {
      const std::string from = hop == 0 ? path : base_of(i) + "/hop" + std::to_string(hop);
      const std::string to = hop + 1 == hops ? "/final" : "/hop" + std::to_string(hop + 1);
      routes[from] = Json{{"status", 302}, {"location", base_of(i) + to}};
    }
    routes[base_of(i) + "/final"] = manifest("1.1.0");
  }
  routes["/slow/vorlane/stable/latest.json"] = {{"body", R"({"version":"1.1.0"})"}, {"hold", true}};
  HttpsTestServer server(home_.root(), ca_, routes, 1000);
  // The host is run anew for each base, so a row cannot be answered from what an earlier row left
  // in memory.
  const auto check = [&](const std::string& base) {
    const std::string env = host_environment() + " VORLANE_INVOKE_LATEST_BASE='" + base +
                            "' VORLANE_INVOKE_CA_FILE='" + ca_.ca.string() + "'";
    return run_invoke_host(home_, {Json{{"cmd", "check_latest_version"}}}, base.empty() ? host_environment() : env);
  };
  const std::string site = std::string(DEFAULT_WEBSITE_URL);

  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const auto& c = cases[i];
    SCOPED_TRACE(c.name);
    const auto run = check(server.url(base_of(i)));
    ASSERT_EQ(run.lines.size(), 1u) << run.stderr_text;
    // The whole object is compared, so an extra field fails too. The download address comes from
    // the package configuration and is therefore the same in each row, whatever the manifest says.
    EXPECT_EQ(run.lines[0], (Json{{"ok",
                                   {{"currentVersion", "1.0.4"},
                                    {"latestVersion", c.latest},
                                    {"updateAvailable", c.available},
                                    {"downloadUrl", package_config().downloads_url.value_or(site)},
                                    {"checked", c.checked}}}}));
  }

  // A copy of the requests so far, in order of arrival, so the first one belongs to row 0.
  const auto seen = server.requests();
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen[0]["method"], "GET");
  EXPECT_EQ(seen[0]["path"], "/vorlane/stable/latest.json");
  EXPECT_EQ(seen[0]["headers"]["User-Agent"], "Vorlane/1.0.4");
  EXPECT_EQ(seen[0]["headers"]["Accept"], "*/*");
  // Ten hops are followed, the eleventh is not asked.
  const auto asked = [&](const std::string& path) {
    return std::count_if(seen.begin(), seen.end(), [&](const Json& r) { return r["path"] == path; });
  };
  // 13 and 14 are the places of the two redirect rows in cases; a row added above them shifts both
  // numbers.
  EXPECT_EQ(asked(base_of(13) + "/final"), 1);
  EXPECT_EQ(asked(base_of(14) + "/final"), 0);

  // A server that takes the request and never answers: only the time limit
  // can end the check.
  const auto slow = check(server.url("/slow/vorlane"));
  ASSERT_EQ(slow.lines.size(), 1u) << slow.stderr_text;
  EXPECT_EQ(slow.lines[0]["ok"]["checked"], false);
  EXPECT_EQ(slow.lines[0]["ok"]["latestVersion"], nullptr);
  // Read again, because seen was copied before the slow request. The count of 1 shows that a
  // timeout is not followed by another try.
  const auto after = server.requests();
  EXPECT_EQ(std::count_if(after.begin(), after.end(),
                          [](const Json& r) { return r["path"] == "/slow/vorlane/stable/latest.json"; }),
            1);
  // The answer looks the same for each kind of failure, so only the log shows that the time limit
  // ended this one.
  EXPECT_NE(slow.stderr_text.find("timed out"), std::string::npos) << slow.stderr_text;
}

TEST_F(UpdateHttp, NothingToAskAnswersAtOnce) {
  // A closed port answers with the refusal, not the time limit; a build
  // without an update host sends nothing, so it has nothing to report.
  const struct {
    std::string base;
    const char* logged;  // nullptr: no failed check at all
  } cases[] = {{"https://127.0.0.1:" + std::to_string(closed_port()) + "/vorlane", "Couldn't connect to server"},
               {std::string(), nullptr}};
  for (const auto& [base, logged] : cases) {
    SCOPED_TRACE(base);
    // An empty base leaves the variable out altogether. No CA file is named, since a closed port
    // never gets as far as a certificate.
    const std::string env = base.empty() ? host_environment()
                                         : host_environment() + " VORLANE_INVOKE_LATEST_BASE='" + base + "'";
    const auto run = run_invoke_host(home_, {Json{{"cmd", "check_latest_version"}}}, env);
    // The refused connection and the missing host give the same JSON below, so the two are told
    // apart by stderr alone.
    EXPECT_EQ(run.stderr_text.find("timed out"), std::string::npos) << run.stderr_text;
    if (logged) {
      EXPECT_NE(run.stderr_text.find(logged), std::string::npos) << run.stderr_text;
    } else {
      EXPECT_EQ(run.stderr_text.find(kCheckFailed), std::string::npos) << run.stderr_text;
    }
    ASSERT_EQ(run.lines.size(), 1u) << run.stderr_text;
    EXPECT_EQ(run.lines[0]["ok"]["checked"], false);
    EXPECT_EQ(run.lines[0]["ok"]["latestVersion"], nullptr);
    EXPECT_EQ(run.lines[0]["ok"]["updateAvailable"], false);
  }
}

}  // namespace
}  // namespace vorlane::update_service
