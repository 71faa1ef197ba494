/*
 * Checks the configured content security policy and how script and style hashes are added to it.
 * The expected text is built from a table of directives, so the tests compare whole strings: the
 * order of directives and sources counts, and so do the separators.
 */
#include "framework/content_security_policy.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/embedded_assets.h"

namespace vorlane::framework {
// Declared outside the unnamed namespace below, where it would have internal linkage and could not
// link to a definition in another source file.
EmbeddedAssetTable fixture_assets();
}

namespace vorlane::framework {
namespace {

std::string join(const std::vector<std::string>& parts, std::string_view separator) {
  std::string out;
  for (const auto& part : parts) {
    // The separator goes in front of a part once there is text, so none trails: "a" and "b" with
    // "; " give "a; b".
    if (!out.empty()) out += separator;
    out += part;
  }
  return out;
}

// The policy's table, directive by directive, in its order.
std::vector<std::pair<std::string, std::vector<std::string>>> policy_table() {
  return {
      {"default-src", {"'self'"}},
      {"img-src",
       {"'self'", "asset:", "blob:", "data:", "https://asset.localhost", "vorlane:", "http://vorlane.localhost",
        "https://vorlane.localhost"}},
      {"connect-src", {"'self'", "asset:", "http://asset.localhost", "https://asset.localhost"}},
      {"script-src", {"'self'"}},
      {"style-src", {"'self'", "'unsafe-inline'"}},
      {"font-src", {"'self'"}},
  };
}

std::string policy_text(const std::vector<std::pair<std::string, std::vector<std::string>>>& table) {
  std::vector<std::string> directives;
  for (const auto& [name, sources] : table) directives.push_back(name + " " + join(sources, " "));
  return join(directives, "; ");
}

TEST(ContentSecurityPolicy, ConfiguredAsTheTableGivesIt) {
  EXPECT_EQ(configured_content_security_policy(), policy_text(policy_table()));
}

TEST(ContentSecurityPolicy, PageHashesFollowTheConfiguredScriptSources) {
  const EmbeddedAssets assets(fixture_assets());
  const auto hashes = assets.script_hashes("/index.html");
  // Without hashes the policy would be compared with itself unchanged, so a wrong count ends the
  // test here.
  ASSERT_EQ(hashes.size(), 2u);

  auto expected = policy_table();
  // Index 3 is script-src, counted from 0 in policy_table; a row added or moved before it must
  // change this number.
  for (const auto& hash : hashes) expected[3].second.emplace_back(hash.value);
  // style-src keeps 'unsafe-inline' and gets nothing: every hash is a script's.
  EXPECT_EQ(complete_content_security_policy(configured_content_security_policy(), hashes), policy_text(expected));
}

TEST(ContentSecurityPolicy, Completion) {
  // The style hash stands between the two script hashes, so the cases show both the sorting by
  // kind and the order kept within a kind.
  static constexpr CspHash kHashes[] = {
      {CspHash::Kind::script, "'sha256-one'"},
      {CspHash::Kind::style, "'sha256-style'"},
      {CspHash::Kind::script, "'sha256-two'"},
  };
  struct Case {
    const char* name;
    const char* policy;
    // A span only points at its hashes, so the array must outlive the cases; {} is an empty span.
    std::span<const CspHash> hashes;
    const char* completed;
  };
  const Case cases[] = {
      {"no hashes leave the text alone",
       "default-src 'self'; script-src 'self'",
       {},
       "default-src 'self'; script-src 'self'"},
      {"each kind to its directive, in order", "script-src 'self'; style-src 'self' 'unsafe-inline'", kHashes,
       "script-src 'self' 'sha256-one' 'sha256-two'; style-src 'self' 'unsafe-inline' 'sha256-style'"},
      // Only the directive itself: script-src-elem is another directive.
      {"similar directive names", "script-src-elem 'self'; style-src-attr 'none'", kHashes,
       "script-src-elem 'self'; style-src-attr 'none'"},
      {"a directive without sources", "script-src", kHashes, "script-src 'sha256-one' 'sha256-two'"},
      {"blanks and empty directives",
       " default-src 'self' ;; script-src 'self';",
       {},
       "default-src 'self'; script-src 'self'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Even without hashes the text is rebuilt: the last case loses its outer blanks, its empty
    // directive and its final semicolon.
    EXPECT_EQ(complete_content_security_policy(c.policy, c.hashes), c.completed);
  }
}

}  // namespace
}  // namespace vorlane::framework
