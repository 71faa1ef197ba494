#include "lib/dispatch.h"

#include <gtest/gtest.h>

#include "invoke_host.h"
#include "recording_app.h"
#include "lib/arguments.h"

namespace vorlane {
namespace {

using testing_support::run_invoke_host;
using testing_support::TempHome;

class NameMatching : public testing::TestWithParam<const char*> {};

TEST_P(NameMatching, OnlyTheExactNameDispatches) {
  testing_support::RecordingApp app;
  bool answered = false;
  framework::Invocation inv{.command = GetParam(), .reply = framework::Reply([&](auto) { answered = true; })};
  EXPECT_FALSE(dispatch_command(app, inv));
  inv.reply.reject("released by the test");
  EXPECT_TRUE(answered);
}

INSTANTIATE_TEST_SUITE_P(Table, NameMatching,
                         testing::Values("", "Get_app_info", "GET_APP_INFO", "get_app_info ", " get_app_info",
                                         "get_app_inf", "get_app_infox", "get_app_info\n"));

TEST(CommandTable, NamesAreUniqueAndWithinTheirLengths) {
  std::set<std::string_view> names;
  for (const auto& spec : command_table()) {
    EXPECT_TRUE(names.insert(spec.name).second) << spec.name;
    EXPECT_GE(spec.name.size(), 9u) << spec.name;
    EXPECT_LE(spec.name.size(), 27u) << spec.name;
  }
}

struct ArgCase {
  const char* name;
  Json args;
  bool bytes_payload;
  const char* error;  // nullptr: reads fine
};

class ArgumentReading : public testing::TestWithParam<ArgCase> {};

// Reads `canUndo` then `canRedo` like the menu-state command does.
TEST_P(ArgumentReading, FrameworkTexts) {
  const auto& c = GetParam();
  framework::Invocation inv{.command = "set_undo_redo_enabled", .args = c.args, .bytes_payload = c.bytes_payload};
  const Arguments args(inv);
  const auto read = [&]() -> Result<std::pair<bool, bool>> {
    const bool u = VORLANE_TRY(args.required<bool>("canUndo"));
    const bool r = VORLANE_TRY(args.required<bool>("canRedo"));
    return std::pair{u, r};
  }();
  if (!c.error) {
    EXPECT_TRUE(read.has_value()) << read.error();
    return;
  }
  ASSERT_FALSE(read.has_value());
  EXPECT_EQ(read.error(), c.error);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ArgumentReading,
    testing::Values(
        ArgCase{"both", {{"canUndo", true}, {"canRedo", false}}, false, nullptr},
        ArgCase{"both_missing_names_the_first", Json::object(), false,
                "command set_undo_redo_enabled missing required key canUndo"},
        ArgCase{"second_missing", {{"canUndo", true}}, false, "command set_undo_redo_enabled missing required key canRedo"},
        ArgCase{"text_for_boolean", {{"canUndo", "yes"}, {"canRedo", true}}, false,
                "invalid args `canUndo` for command `set_undo_redo_enabled`: invalid type: string \"yes\", expected a "
                "boolean"},
        ArgCase{"null_for_required", {{"canUndo", nullptr}, {"canRedo", true}}, false,
                "invalid args `canUndo` for command `set_undo_redo_enabled`: invalid type: null, expected a boolean"},
        ArgCase{"bytes_payload", Json::object(), true,
                "command set_undo_redo_enabled expected a value for key canUndo but the IPC call used a bytes payload"}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(ArgumentReading, OptionalAndNumbers) {
  framework::Invocation inv{.command = "c", .args = {{"n", nullptr}, {"big", 18446744073709551615ull}, {"neg", -1}}};
  const Arguments args(inv);
  EXPECT_EQ(args.optional<std::string>("n").value(), std::nullopt);
  EXPECT_EQ(args.optional<std::string>("absent").value(), std::nullopt);
  EXPECT_FALSE(args.required<std::int64_t>("big").has_value());
  EXPECT_EQ(args.required<std::int64_t>("neg").value(), -1);
  EXPECT_FALSE(args.required<std::uint64_t>("neg").has_value());
}

TEST(HeadlessHost, AnswersCommandsAndUnknownNames) {
  TempHome home;
  const auto run = run_invoke_host(home, {Json{{"cmd", "get_app_info"}}, Json{{"cmd", "get_app_info"}, {"id", 7}},
                                          Json{{"cmd", "get_app_Info"}}});
  ASSERT_EQ(run.exit_code, 0) << run.stderr_text;
  ASSERT_EQ(run.lines.size(), 3u);
  EXPECT_EQ(run.lines[0].dump(),
            R"({"ok":{"version":"1.0.4","name":"Vorlane","web_app_url":"https://vorlane.example","websiteUrl":)"
            R"("https://vorlane.example","supportEmail":"support@vorlane.example","releaseNotesUrl":)"
            R"("https://vorlane.example/changelog"}})");
  EXPECT_EQ(run.lines[1]["id"], 7);
  EXPECT_EQ(run.lines[1]["ok"].dump(), run.lines[0]["ok"].dump());
  EXPECT_EQ(run.lines[2].dump(), R"({"error":"Command get_app_Info not found"})");
}

TEST(HeadlessHost, ArgumentErrorsForASynchronousAndASpawnedCommand) {
  TempHome home;
  const auto run = run_invoke_host(
      home, {Json{{"cmd", "set_print_enabled"}},
             Json{{"cmd", "set_print_enabled"}, {"args", {{"enabled", "yes"}}}},
             Json{{"cmd", "set_print_enabled"}, {"args", {{"enabled", true}}}},
             Json{{"cmd", "set_undo_redo_enabled"}, {"args", {{"canRedo", true}}}},
             Json{{"cmd", "update_settings"}},
             Json{{"cmd", "update_settings"}, {"args", Json::array({1, 2})}}});
  ASSERT_EQ(run.exit_code, 0) << run.stderr_text;
  ASSERT_EQ(run.lines.size(), 6u);
  EXPECT_EQ(run.lines[0]["error"], "command set_print_enabled missing required key enabled");
  EXPECT_EQ(run.lines[1]["error"],
            "invalid args `enabled` for command `set_print_enabled`: invalid type: string \"yes\", expected a boolean");
  // Without a menu the state commands succeed with null.
  EXPECT_EQ(run.lines[2].dump(), R"({"ok":null})");
  EXPECT_EQ(run.lines[3]["error"], "command set_undo_redo_enabled missing required key canUndo");
  EXPECT_EQ(run.lines[4]["error"], "command update_settings missing required key patch");
  EXPECT_EQ(run.lines[5]["error"],
            "command update_settings expected a value for key patch but the IPC call used a bytes payload");
}

TEST(HeadlessHost, AMistypedRequestMemberAnswersAnErrorForThatLine) {
  TempHome home;
  const auto run = run_invoke_host(home, {Json{{"cmd", "get_app_info"}, {"id", 1}, {"async", 1}},
                                          Json{{"cmd", "get_app_info"}, {"id", 2}, {"async", "yes"}},
                                          Json{{"cmd", "get_app_info"}, {"id", 3}, {"async", false}}});
  ASSERT_EQ(run.exit_code, 0) << run.stderr_text;
  ASSERT_EQ(run.lines.size(), 3u);
  EXPECT_EQ(run.lines[0].dump(), R"({"id":1,"error":"invalid request line: async must be true or false"})");
  EXPECT_EQ(run.lines[1]["id"], 2);
  EXPECT_TRUE(run.lines[1].contains("error"));
  EXPECT_EQ(run.lines[2]["id"], 3);
  EXPECT_TRUE(run.lines[2].contains("ok"));
}

TEST(HeadlessHost, ALineOverTheLimitIsRefusedAndTheNextOneAnswered) {
  TempHome home;
  const std::string filler(std::size_t{64} << 20, 'x');
  const auto run = run_invoke_host(home, {Json{{"cmd", "get_app_info"}, {"args", {{"filler", filler}}}},
                                          Json{{"cmd", "get_app_info"}, {"id", 2}}});
  ASSERT_EQ(run.exit_code, 0) << run.stderr_text;
  ASSERT_EQ(run.lines.size(), 2u);
  EXPECT_EQ(run.lines[0].dump(), R"({"error":"request line too long"})");
  EXPECT_EQ(run.lines[1]["id"], 2);
}

TEST(HeadlessHost, SetupFailureExitsNonZeroWithTheText) {
  TempHome home;
  std::filesystem::create_directories(home.root() / "data");
  std::ofstream(home.root() / "data" / "com.dralix.vorlane") << "a file where the folder should be";
  const auto run = run_invoke_host(home, {Json{{"cmd", "get_app_info"}}});
  EXPECT_NE(run.exit_code, 0);
  EXPECT_TRUE(run.lines.empty());
  EXPECT_NE(run.stderr_text.find("Could not create the application data folder: "), std::string::npos)
      << run.stderr_text;
}

}  // namespace
}  // namespace vorlane
