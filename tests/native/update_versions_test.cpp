/*
 * Pins down the pure logic of the update service: version parsing and ranking, date and message
 * texts, the JSON answer about the latest version, manifest reading and the app's update
 * configuration. The tests are tables of input and expected result, with no network or files
 * involved. Several steps build on each other: published version text is cleaned before it is
 * parsed, and a manifest's date is parsed before it can be shown. Expected texts are compared in
 * full, so wording, key order and number format all count as behaviour.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <regex>
#include <string>
#include <vector>

#include "lib/app_context.h"
#include "services/update_service/latest_version.h"
#include "services/update_service/manifest.h"
#include "services/update_service/semver.h"
#include "services/update_service/texts.h"
#include "services/update_service/update_config.h"

namespace vorlane::update_service {
namespace {

// Returns a value, so it cannot use an ASSERT macro, which needs a void function. A text that does
// not parse is reported and replaced by a default SemVer, and the calling test goes on.
SemVer semver(std::string_view text) {
  auto v = parse_semver(text);
  EXPECT_TRUE(v) << text;
  return v.value_or(SemVer{});
}

TEST(UpdateVersions, RanksVersions) {
  struct Case {
    const char* latest;
    const char* running;
    bool newer;
  };
  // Newer means strictly above, so equal versions give false. Numbers compare as numbers, not
  // text: 1.10.0 beats 1.9.0. The last row uses the two largest unsigned 64-bit values, which
  // would compare equal if they passed through a double.
  const Case cases[] = {
      {"1.1.0", "1.0.4", true},
      {"1.0.4", "1.0.4", false},
      {"1.0.5", "1.0.4", true},
      {"1.0.3", "1.0.4", false},
      {"1.0.4+hotfix", "1.0.4", true},  // build metadata ranks above none
      {"1.0.4", "1.0.4+hotfix", false},
      {"1.1.0-beta.1", "1.1.0", false},
      {"1.1.0-beta.1", "1.0.4", true},
      {"1.10.0", "1.9.0", true},
      {"2.0.0", "1.99.99", true},
      {"18446744073709551615.0.0", "18446744073709551614.0.0", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.latest) + " against " + c.running);
    EXPECT_EQ(is_newer(semver(c.latest), semver(c.running)), c.newer);
  }
}

// Each chain lists versions from lowest to highest. Identifiers made of digits compare by value,
// so beta.2 comes before beta.11 and +2 before +10, and they rank below identifiers with letters,
// so 1.0.0-10 comes before 1.0.0-a. Build metadata counts only after the pre-release: 1.0.0-rc.1+z
// stays below 1.0.0.
TEST(UpdateVersions, PrecedenceChainsRankInOrder) {
  // SemVer 2.0.0's own examples, then the build metadata rules.
  const std::vector<std::vector<const char*>> chains = {
      {"1.0.0", "2.0.0", "2.1.0", "2.1.1"},
      {"1.0.0-alpha", "1.0.0-alpha.1", "1.0.0-alpha.beta", "1.0.0-beta", "1.0.0-beta.2", "1.0.0-beta.11",
       "1.0.0-rc.1", "1.0.0"},
      {"1.0.0-rc.1+z", "1.0.0", "1.0.0+1", "1.0.0+2", "1.0.0+10", "1.0.0+a", "1.0.0+a.1", "1.0.0+b"},
      {"1.0.0-1", "1.0.0-9", "1.0.0-10", "1.0.0-a", "1.0.0-a-b", "1.0.0-b"},
  };
  for (const auto& chain : chains) {
    // Only neighbours are compared, in both directions, so a comparison that is not symmetric
    // fails too. Writing i + 1 < size() avoids the unsigned underflow that size() - 1 would have
    // on an empty chain.
    for (std::size_t i = 0; i + 1 < chain.size(); ++i) {
      SCOPED_TRACE(std::string(chain[i]) + " < " + chain[i + 1]);
      EXPECT_TRUE(compare(semver(chain[i]), semver(chain[i + 1])) < 0);
      EXPECT_TRUE(compare(semver(chain[i + 1]), semver(chain[i])) > 0);
    }
  }
  EXPECT_TRUE(compare(semver("1.0.0-beta.1+x"), semver("1.0.0-beta.1+x")) == 0);
}

TEST(UpdateVersions, ParsesOnlyStrictSemanticVersions) {
  // Dots split identifiers but hyphens after the first do not, so "x-y" stays whole. Identifiers
  // are kept as text, which is why build "007" keeps its zeros.
  const auto parsed = semver("1.2.3-rc.1.x-y+build.007");
  EXPECT_EQ(parsed.major, 1u);
  EXPECT_EQ(parsed.minor, 2u);
  EXPECT_EQ(parsed.patch, 3u);
  EXPECT_EQ(parsed.pre_release, (std::vector<std::string>{"rc", "1", "x-y"}));
  EXPECT_EQ(parsed.build, (std::vector<std::string>{"build", "007"}));
  // The rule against leading zeros covers only purely numeric pre-release identifiers: "0a" has a
  // letter and "+001" is build metadata, so both pass. In "1.0.0--" the second hyphen is itself
  // the identifier.
  for (const char* accepted : {"0.0.0", "1.0.0-0", "1.0.0-0a", "1.0.0+001", "1.0.0--", "18446744073709551615.0.0"})
    EXPECT_TRUE(parse_semver(accepted)) << accepted;
  // 18446744073709551616 is one more than 64 bits can hold and must be refused rather than wrap
  // round to 0. Nothing is trimmed here either, so a blank or newline at an end is refused.
  for (const char* refused :
       {"", "2.0", "2", "1.0.0.0", "01.0.0", "1.00.0", "1.0.00", "1.0.0-01", "1.0.0-alpha.01", "v1.0.0", "V2.0.0",
        " 1.0.0", "1.0.0 ", "1.0.0-", "1.0.0+", "1.0.0-a..b", "1.0.0-a.", "1.0.0-a_b", "1.0.0+a+b", "1..0",
        "1.0.-1", "+1.0.0", "18446744073709551616.0.0", "1.0.0\n"})
    EXPECT_FALSE(parse_semver(refused)) << refused;
}

TEST(UpdateVersions, CleansPublishedVersionText) {
  // White space here includes Unicode blanks such as U+00A0 and U+3000. After trimming, every
  // leading lower-case v goes, so "vv2.0.0" loses both, while a capital V stays and is later
  // refused by the parser.
  const std::pair<const char*, const char*> cases[] = {
      {" v1.0.5 ", "1.0.5"},
      {"\u00a0v1.0.5\u00a0", "1.0.5"},
      {"\u3000v1.0.5\u3000", "1.0.5"},
      {"\t\n\u2028v1.0.5\u205f\r", "1.0.5"},
      {"vv2.0.0", "2.0.0"},
      {"V2.0.0", "V2.0.0"},
      {"v", ""},
      {"  ", ""},
      {"v 1.0.0", " 1.0.0"},  // trimmed first, so the blank after the v stays
      {"1.0.0\u00e9", "1.0.0\u00e9"},
      {"\u200b1.0.0", "\u200b1.0.0"},  // a zero-width space is not white space
  };
  for (const auto& [input, cleaned] : cases) EXPECT_EQ(clean_version_text(input), cleaned) << input;
}

TEST(UpdateTexts, ReleaseDates) {
  // The shown form drops the hour's leading zero, cuts trailing zeros of the fraction but keeps at
  // least one digit, and adds seconds to the offset. Time is not converted to UTC. Digits after
  // the ninth are dropped, so .0000000001 shows as .0.
  const std::pair<const char*, const char*> cases[] = {
      {"2025-03-01T09:05:07Z", "2025-03-01 9:05:07.0 +00:00:00"},
      {"2024-12-24T18:30:00.250+01:00", "2024-12-24 18:30:00.25 +01:00:00"},
      {"2024-02-29t00:00:59.123456789-05:30", "2024-02-29 0:00:59.123456789 -05:30:00"},
      {"2024-07-01T23:59:59.0000000001z", "2024-07-01 23:59:59.0 +00:00:00"},
  };
  for (const auto& [published, shown] : cases) {
    const auto date = parse_rfc3339(published);
    ASSERT_TRUE(date) << published;
    EXPECT_EQ(release_date_text(*date), shown);
  }
  // Checks the calendar as well as the shape: 29 February is refused for 2025 although the table
  // above accepts it for 2024. An offset needs its colon and hours below 24, and nothing may
  // follow it.
  for (const char* refused :
       {"", "2025-03-01", "2025-03-01T09:05:07", "2025-03-01 09:05:07Z", "2025-02-29T00:00:00Z",
        "2025-13-01T00:00:00Z", "2025-03-01T24:00:00Z", "2025-03-01T09:60:00Z", "2025-03-01T09:05:07.Z",
        "2025-03-01T09:05:07+0100", "2025-03-01T09:05:07+01:00 ", "2025-03-01T09:05:07Zx", "2025-3-01T09:05:07Z",
        "2025-03-01T09:05:07+24:00"})
    EXPECT_FALSE(parse_rfc3339(refused)) << refused;
}

TEST(UpdateTexts, CheckedAtIsUtcWithMilliseconds) {
  using namespace std::chrono;
  // 123456 microseconds are cut to 123 milliseconds; the next check shows that a whole second
  // still gets three digits.
  const auto when = sys_days{year{2025} / 3 / 1} + 9h + 5min + 7s + 123456us;
  EXPECT_EQ(checked_at_text(when), "2025-03-01T09:05:07.123Z");
  EXPECT_EQ(checked_at_text(sys_days{year{2025} / 1 / 1}), "2025-01-01T00:00:00.000Z");
  // The current time has no fixed expected text, so only the shape is checked.
  EXPECT_TRUE(std::regex_match(checked_at_text(system_clock::now()),
                               std::regex(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$)")));
}

TEST(UpdateTexts, MessagesAndProgressPercent) {
  // Halves go to the even neighbour: 12.5 becomes 12 but 37.5 becomes 38, and 0.5 becomes 0.
  // Values above 100 are not clamped, so 150 is shown as it is.
  const std::pair<double, const char*> percents[] = {
      {12.5, "Downloading 1.1.0 (12%)"}, {37.5, "Downloading 1.1.0 (38%)"}, {0.5, "Downloading 1.1.0 (0%)"},
      {150, "Downloading 1.1.0 (150%)"}, {2.5, "Downloading 1.1.0 (2%)"},   {99.6, "Downloading 1.1.0 (100%)"},
      {0, "Downloading 1.1.0 (0%)"},
  };
  for (const auto& [percent, text] : percents) EXPECT_EQ(message::download_progress("1.1.0", percent), text);
  EXPECT_EQ(message::downloading("1.1.0"), "Downloading 1.1.0…");
  EXPECT_EQ(message::available("1.1.0"), "Update 1.1.0 available.");
  EXPECT_EQ(message::downloaded("1.1.0"), "1.1.0 downloaded. Restart to install.");
  EXPECT_EQ(message::unavailable("x"), "Auto-updates are unavailable: x");
  EXPECT_EQ(message::check_failed("x"), "Update check failed: x");
  EXPECT_EQ(error::download_status("404 Not Found"), "Download request failed with status: 404 Not Found");
  EXPECT_EQ(release_name("1.1.0"), "Vorlane 1.1.0");
}

// Comparing the dumped text fixes the order of the keys too. An unknown latest version is written
// as null instead of being left out.
TEST(UpdateTexts, LatestVersionInfoKeysInOrder) {
  EXPECT_EQ(to_json(LatestVersionInfo{.current_version = "1.0.4",
                                      .latest_version = std::nullopt,
                                      .update_available = false,
                                      .download_url = "https://vorlane.example",
                                      .checked = false})
                .dump(),
            R"({"currentVersion":"1.0.4","latestVersion":null,"updateAvailable":false,)"
            R"("downloadUrl":"https://vorlane.example","checked":false})");
  // Initialised by position, so reordering the struct's members would change what this checks.
  EXPECT_EQ(to_json(LatestVersionInfo{"1.0.4", "1.1.0", true, "https://d", true}).dump(),
            R"({"currentVersion":"1.0.4","latestVersion":"1.1.0","updateAvailable":true,)"
            R"("downloadUrl":"https://d","checked":true})");
}

TEST(UpdateManifest, ReadsWhatTheUpdateNeeds) {
  struct Case {
    const char* name;
    const char* body;
    const char* error;  // "" when it reads
    const char* version = "";
    const char* url = "";
    const char* signature = "";
  };
  // An entry for linux-x86_64 takes precedence over the top-level url and signature, which serve
  // only when there is no such entry. An entry that lacks its signature is an error and does not
  // fall back to the top level. A field of the wrong type is reported by name instead of being
  // treated as absent.
  const Case cases[] = {
      {"platform entry wins", R"({"version":"1.2.0","platforms":{"linux-x86_64":{"url":"https://a/p.tar.gz",
          "signature":"P"},"darwin-aarch64":{"url":"https://a/m","signature":"M"}},"url":"https://a/t","signature":"T"})",
       "", "1.2.0", "https://a/p.tar.gz", "P"},
      {"top-level pair", R"({"version":"1.2.0","url":"https://a/t.tar.gz","signature":"T"})", "", "1.2.0",
       "https://a/t.tar.gz", "T"},
      {"top-level pair when no entry is ours",
       R"({"version":"1.2.0","platforms":{"darwin-aarch64":{"url":"https://a/m","signature":"M"}},
          "url":"https://a/t","signature":"T"})",
       "", "1.2.0", "https://a/t", "T"},
      {"cleaned version", R"({"version":" v1.2.0 ","url":"https://a/t","signature":"T"})", "", "1.2.0", "https://a/t",
       "T"},
      {"neither", R"({"version":"1.2.0","platforms":{}})", "The update manifest has no download for linux-x86_64."},
      {"our entry without a signature", R"({"version":"1.2.0","platforms":{"linux-x86_64":{"url":"https://a/p"}},
          "url":"https://a/t","signature":"T"})",
       "The update manifest has no download for linux-x86_64."},
      {"empty address", R"({"version":"1.2.0","url":"","signature":"T"})",
       "The update manifest has no download for linux-x86_64."},
      {"not JSON", "<html>404</html>", "The update manifest is not JSON."},
      {"not an object", R"(["1.2.0"])", "The update manifest is not a JSON object."},
      {"no version", R"({"url":"https://a/t","signature":"T"})", "The update manifest has no version."},
      {"version a number", R"({"version":2,"url":"https://a/t","signature":"T"})",
       "The update manifest has no version."},
      {"version only a v", R"({"version":"v","url":"https://a/t","signature":"T"})",
       "The update manifest has no version."},
      {"version not semantic", R"({"version":"2.0","url":"https://a/t","signature":"T"})",
       "The update manifest's version is not a semantic version: 2.0"},
      {"notes a number", R"({"version":"1.2.0","notes":5,"url":"https://a/t","signature":"T"})",
       "The update manifest's notes are not a text."},
      {"address a number", R"({"version":"1.2.0","url":5,"signature":"T"})",
       "The update manifest's url is not a text."},
      {"signature an object", R"({"version":"1.2.0","url":"https://a/t","signature":{}})",
       "The update manifest's signature is not a text."},
      {"platforms a list", R"({"version":"1.2.0","platforms":[],"url":"https://a/t","signature":"T"})",
       "The update manifest's platforms are not an object."},
      {"our entry a text", R"({"version":"1.2.0","platforms":{"linux-x86_64":"x"},"url":"https://a/t","signature":"T"})",
       "The update manifest's entry for linux-x86_64 is not an object."},
      {"pub_date that does not parse", R"({"version":"1.2.0","pub_date":"yesterday","url":"https://a/t","signature":"T"})",
       "The update manifest's pub_date is not an RFC 3339 date: yesterday"},
      {"pub_date a number", R"({"version":"1.2.0","pub_date":1740819907,"url":"https://a/t","signature":"T"})",
       "The update manifest's pub_date is not a text."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto manifest = read_manifest(c.body);
    // Tests the first character, so "" means the manifest has to read. The branch ends with
    // continue because a refused manifest has no fields to compare.
    if (*c.error) {
      ASSERT_FALSE(manifest);
      EXPECT_EQ(manifest.error(), c.error);
      continue;
    }
    ASSERT_TRUE(manifest) << manifest.error();
    EXPECT_EQ(manifest->version, c.version);
    EXPECT_EQ(manifest->url, c.url);
    EXPECT_EQ(manifest->signature, c.signature);
  }
}

TEST(UpdateManifest, KeepsNotesAndDateWithTheirOffset) {
  const auto manifest = read_manifest(
      R"({"version":"v1.2.0","notes":"## Fixes\n- faster","pub_date":"2024-12-24T18:30:00.250+01:00",
          "url":"https://a/t","signature":"T"})");
  ASSERT_TRUE(manifest) << manifest.error();
  EXPECT_EQ(manifest->version, "1.2.0");
  EXPECT_TRUE(is_newer(manifest->semver, semver("1.0.4")));
  EXPECT_EQ(manifest->notes, "## Fixes\n- faster");
  // The manifest keeps the date twice: here as published, and below as a parsed value that retains
  // the +01:00 offset.
  EXPECT_EQ(manifest->pub_date, "2024-12-24T18:30:00.250+01:00");
  ASSERT_TRUE(manifest->date);
  EXPECT_EQ(release_date_text(*manifest->date), "2024-12-24 18:30:00.25 +01:00:00");

  // An explicit null for notes or pub_date counts as absent, unlike a number, which the table
  // above refuses.
  const auto bare = read_manifest(R"({"version":"1.2.0","notes":null,"pub_date":null,"url":"https://a","signature":"S"})");
  ASSERT_TRUE(bare) << bare.error();
  EXPECT_FALSE(bare->notes);
  EXPECT_FALSE(bare->date);
}

TEST(UpdateConfig, AppRecordComesFromTheBuild) {
  // The install root is the executable's path without its last two parts: /opt/vorlane/bin/vorlane
  // gives /opt/vorlane.
  const auto published = app_update_config(updater_settings("updates.example", "KEY"), "updates.example",
                                           "/opt/vorlane/bin/vorlane");
  EXPECT_EQ(published.endpoint, "https://updates.example/vorlane/stable/latest.json");
  EXPECT_EQ(published.latest_base, "https://updates.example/vorlane");
  EXPECT_EQ(published.public_key, "KEY");
  EXPECT_FALSE(published.ca_file);
  EXPECT_EQ(published.install_root, "/opt/vorlane");

  // Our own builds have no update host: nothing to ask, nothing to check against.
  const auto product = app_update_config(updater_settings("", ""), "", "/home/u/vorlane/bin/vorlane");
  // Without a host the endpoint is an empty string but latest_base is an absent optional, so
  // callers have to test the two differently.
  EXPECT_EQ(product.endpoint, "");
  EXPECT_FALSE(product.latest_base);
  EXPECT_EQ(product.public_key, "");
  EXPECT_EQ(product.install_root, "/home/u/vorlane");
}

}  // namespace
}  // namespace vorlane::update_service
