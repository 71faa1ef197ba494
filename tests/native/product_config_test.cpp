/*
 * Tests how a JSON document becomes the package configuration and how the app information is built
 * from it. A document that breaks a rule gives the complete default record and no error, so the
 * tests obtain that record by loading text that is not JSON and compare against it. The embedded
 * document is reached through an accessor that has to hand all threads the same record.
 */
#include "lib/product_config.h"

#include <gtest/gtest.h>

#include <thread>

#include "commands/app.h"

namespace vorlane {
namespace {

// Comparing with this shows only that the fallback was taken; DefaultRecord checks the values in
// it.
PackageConfigInner defaults() { return load_package_config("not json"); }

// Every document in the table sets websiteUrl, which is unset by default. Without it an accepted
// document could equal the defaults and pass for a refused one.
struct ConfigCase {
  const char* name;
  const char* document;
  bool expect_default;
};

class ConfigParse : public testing::TestWithParam<ConfigCase> {};

TEST_P(ConfigParse, StrictRules) {
  const auto& c = GetParam();
  const auto record = load_package_config(c.document);
  if (c.expect_default) {
    EXPECT_EQ(record, defaults());
  } else {
    EXPECT_NE(record, defaults());
  }
}

// The last argument turns the case names into test names, so they must be unique and hold only
// letters, digits and underscores. Null is refused for updateChannel here, while
// NullAndEmptyMembers shows it accepted for releaseNotesUrl.
INSTANTIATE_TEST_SUITE_P(
    Table, ConfigParse,
    testing::Values(
        ConfigCase{"valid", R"({"vorlane":{"websiteUrl":"https://a.example"}})", false},
        ConfigCase{"trailing_white_space", "{\"vorlane\":{\"websiteUrl\":\"x\"}} \n\t\r", false},
        ConfigCase{"unknown_members_skipped", R"({"x":[1,{"y":2}],"vorlane":{"websiteUrl":"x","extra":{"a":[1]}}})",
                   false},
        ConfigCase{"no_vorlane", R"({"other":{"websiteUrl":"x"}})", true},
        ConfigCase{"vorlane_twice", R"({"vorlane":{"websiteUrl":"x"},"vorlane":{}})", true},
        ConfigCase{"text_after_brace", R"({"vorlane":{"websiteUrl":"x"}} x)", true},
        ConfigCase{"second_document", R"({"vorlane":{"websiteUrl":"x"}}{})", true},
        ConfigCase{"vorlane_not_object", R"({"vorlane":[{"websiteUrl":"x"}]})", true},
        ConfigCase{"top_level_array", R"([{"vorlane":{"websiteUrl":"x"}}])", true},
        ConfigCase{"member_twice", R"({"vorlane":{"websiteUrl":"x","websiteUrl":"y"}})", true},
        ConfigCase{"channel_null", R"({"vorlane":{"websiteUrl":"x","updateChannel":null}})", true},
        ConfigCase{"email_number", R"({"vorlane":{"websiteUrl":"x","supportEmail":5}})", true},
        ConfigCase{"optional_number", R"({"vorlane":{"websiteUrl":"x","termsUrl":5}})", true}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(ProductConfig, DefaultRecord) {
  const auto d = defaults();
  EXPECT_EQ(d.update_channel, "stable");
  EXPECT_EQ(d.support_email, DEFAULT_SUPPORT_EMAIL);
  EXPECT_FALSE(d.website_url || d.release_notes_url || d.downloads_url || d.privacy_url || d.terms_url);
}

TEST(ProductConfig, NullAndEmptyMembers) {
  const auto r = load_package_config(R"({"vorlane":{"websiteUrl":"","releaseNotesUrl":null}})");
  // An empty string counts as set, whereas null leaves the member unset.
  EXPECT_EQ(r.website_url, std::optional<std::string>(""));
  EXPECT_FALSE(r.release_notes_url);
  const auto info = commands::get_app_info({1, 0, 4, "", ""}, "Vorlane", r);
  // The fallback address is for an unset website only, so the empty string comes through
  // unchanged.
  EXPECT_EQ(info["web_app_url"], "");
  EXPECT_EQ(info["websiteUrl"], "");
  EXPECT_TRUE(info["releaseNotesUrl"].is_null());
}

TEST(ProductConfig, EmbeddedDocumentParsesAndIsParsedOnce) {
  const PackageConfigInner* seen[4] = {};
  std::vector<std::thread> threads;
  // Each thread writes to its own slot and the slots are read after the joins, so no lock is
  // needed.
  for (auto& slot : seen) threads.emplace_back([&slot] { slot = &package_config(); });
  for (auto& t : threads) t.join();
  // Equal addresses show that even racing first calls end up with one record.
  for (const auto* p : seen) EXPECT_EQ(p, seen[0]);
  EXPECT_NE(*seen[0], defaults());
  EXPECT_EQ(seen[0]->website_url, std::optional<std::string>(std::string(DEFAULT_WEBSITE_URL)));
  EXPECT_EQ(seen[0]->update_channel, "stable");
}

TEST(AppInfo, KeysInOrderAndFallbacks) {
  const auto info = commands::get_app_info({1, 0, 4, "", ""}, "Vorlane", defaults());
  // The expected order is not alphabetical, so Json has to keep members in the order they were
  // added.
  std::vector<std::string> keys;
  for (const auto& [k, v] : info.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"version", "name", "web_app_url", "websiteUrl", "supportEmail",
                                            "releaseNotesUrl"}));
  // With no website configured this key takes the default address, while releaseNotesUrl has no
  // fallback and stays null.
  EXPECT_EQ(info["web_app_url"], std::string(DEFAULT_WEBSITE_URL));
  EXPECT_TRUE(info["releaseNotesUrl"].is_null());
}

TEST(AppInfo, VersionText) {
  // A pre-release part follows a hyphen and a build part a plus sign; an empty part leaves out its
  // sign as well.
  EXPECT_EQ(commands::version_text({1, 0, 4, "", ""}), "1.0.4");
  EXPECT_EQ(commands::version_text({2, 1, 0, "beta.1", ""}), "2.1.0-beta.1");
  EXPECT_EQ(commands::version_text({2, 1, 0, "", "sha.5"}), "2.1.0+sha.5");
  EXPECT_EQ(commands::version_text({2, 1, 0, "rc.2", "7"}), "2.1.0-rc.2+7");
}

}  // namespace
}  // namespace vorlane
