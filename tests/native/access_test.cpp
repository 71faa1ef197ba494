/*
 * Compares the built access table with a fixed inventory of granted operations, then sends single
 * calls from different callers through it. The tests share one table and only read it. A call
 * first goes through check_operation_access; for opening a URL, the grants it returns are turned
 * into a scope by resolve_scope, and check_open_url judges the address by that scope. The glob
 * matcher is also tested on its own.
 */
#include "framework/access.h"

#include <gtest/gtest.h>

namespace vorlane::framework {
namespace {

const AccessTable& table() {
  static const AccessTable t = build_access_table();
  return t;
}

CallerInfo local_main() { return {.window_label = "main", .webview_label = "main", .is_local = true, .page_url = "app://localhost/"}; }

TEST(AccessTable, GrantsTheDocumentedOperations) {
  EXPECT_EQ(table().granted.size(), 128u);
  std::map<std::string, int> per_module;
  for (const auto& [key, grants] : table().granted) {
    ASSERT_TRUE(key.starts_with("plugin:")) << key;
    // A key reads "plugin:module|operation". The prefix is 7 characters long, so in
    // "plugin:window|show" the bar stands at 13 and 13 - 7 = 6 characters give "window".
    per_module[key.substr(7, key.find('|') - 7)]++;
    ASSERT_EQ(grants.size(), 1u);
    EXPECT_EQ(grants[0].window_patterns, (std::vector<std::string>{"main", "settings"}));
    EXPECT_EQ(grants[0].scope.has_value(), key == "plugin:opener|open_url") << key;
  }
  // These counts add up to the 128 above, so granting or dropping an operation means changing both
  // places.
  const std::map<std::string, int> expected = {{"app", 8},   {"deep-link", 1}, {"dialog", 3},  {"event", 4},
                                               {"image", 5}, {"log", 1},       {"menu", 22},   {"opener", 1},
                                               {"path", 8},  {"resources", 1}, {"sql", 3},     {"store", 14},
                                               {"tray", 12}, {"updater", 4},   {"webview", 5}, {"window", 36}};
  EXPECT_EQ(per_module, expected);
  EXPECT_TRUE(table().refused.empty());
  EXPECT_TRUE(table().module_scopes.empty());
}

struct AccessCase {
  const char* name;
  const char* operation;
  CallerInfo caller;
  const char* refusal;  // nullptr: granted
};

class Access : public testing::TestWithParam<AccessCase> {};

TEST_P(Access, Check) {
  const auto& c = GetParam();
  const auto result = check_operation_access(table(), c.operation, c.caller);
  // The text after << is evaluated only when the expectation fails, so error() is not called on a
  // result that holds a value.
  if (!c.refusal) {
    EXPECT_TRUE(result.has_value()) << result.error();
    return;
  }
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), c.refusal);
}

const CallerInfo kSettingsWindow{.window_label = "settings", .webview_label = "settings", .is_local = true, .page_url = ""};
// The label begins with "main", which shows that a window pattern has to match the whole label and
// not just its start.
const CallerInfo kOtherWindow{.window_label = "mainx", .webview_label = "mainx", .is_local = true, .page_url = ""};
// Carries the main window's labels, so what gets it refused is the page not being local.
const CallerInfo kRemoteMain{.window_label = "main", .webview_label = "main", .is_local = false, .page_url = "https://example.org/"};

// "window-state" is a module of its own: grants for "window" do not reach it. "get_settings" has
// no plugin prefix and so no key in the table, yet a remote page is refused it with the same
// message.
INSTANTIATE_TEST_SUITE_P(
    Table, Access,
    testing::Values(
        AccessCase{"show", "plugin:window|show", local_main(), nullptr},
        AccessCase{"listen", "plugin:event|listen", local_main(), nullptr},
        AccessCase{"sql_select", "plugin:sql|select", local_main(), nullptr},
        AccessCase{"settings_window", "plugin:log|log", kSettingsWindow, nullptr},
        AccessCase{"hide", "plugin:window|hide", local_main(), "Command plugin:window|hide not allowed by ACL"},
        AccessCase{"sql_execute", "plugin:sql|execute", local_main(), "Command plugin:sql|execute not allowed by ACL"},
        AccessCase{"print", "plugin:webview|print", local_main(), "Command plugin:webview|print not allowed by ACL"},
        AccessCase{"window_state", "plugin:window-state|restore_state", local_main(),
                   "Command plugin:window-state|restore_state not allowed by ACL"},
        AccessCase{"other_window", "plugin:window|show", kOtherWindow, "Command plugin:window|show not allowed by ACL"},
        AccessCase{"remote_page", "plugin:window|show", kRemoteMain, "Command plugin:window|show not allowed by ACL"},
        AccessCase{"remote_app_command", "get_settings", kRemoteMain, "Command get_settings not allowed by ACL"}),
    [](const auto& p) { return std::string(p.param.name); });

struct UrlCase {
  const char* url;
  bool allowed;
};

class OpenUrl : public testing::TestWithParam<UrlCase> {};

TEST_P(OpenUrl, OnlyHttpsAndMailto) {
  const auto grants = check_operation_access(table(), "plugin:opener|open_url", local_main());
  ASSERT_TRUE(grants.has_value());
  const auto scope = resolve_scope(table(), "plugin:opener|open_url", *grants);
  const auto result = check_open_url(scope, GetParam().url);
  EXPECT_EQ(result.has_value(), GetParam().allowed) << GetParam().url;
  if (!GetParam().allowed) {
    EXPECT_EQ(result.error(), std::string("Not allowed to open url ") + GetParam().url);
  }
}

// The scheme is compared with case, so "HTTPS:" is refused although "https:" passes. An empty
// address matches no pattern.
INSTANTIATE_TEST_SUITE_P(Table, OpenUrl,
                         testing::Values(UrlCase{"https://example.org/a?b#c", true}, UrlCase{"mailto:a@b.c", true},
                                         UrlCase{"http://example.org/", false}, UrlCase{"tel:+123", false},
                                         UrlCase{"file:///etc/passwd", false}, UrlCase{"HTTPS://example.org", false},
                                         UrlCase{"javascript:alert(1)", false}, UrlCase{"", false}));

// A pattern must use up the whole text. In "axxbyyc" the first star takes "xx" and the second
// "yy"; without the final "c" the pattern has a letter left over and fails. Here a star also
// crosses "/" and ":" and may match nothing.
TEST(Glob, Matching) {
  EXPECT_TRUE(glob_match("main", "main"));
  EXPECT_FALSE(glob_match("main", "main2"));
  EXPECT_TRUE(glob_match("https://*", "https://a/b:c"));
  EXPECT_TRUE(glob_match("*", ""));
  EXPECT_TRUE(glob_match("a*b*c", "axxbyyc"));
  EXPECT_FALSE(glob_match("a*b*c", "axxbyy"));
}

}  // namespace
}  // namespace vorlane::framework
