/*
 * Checks that a key repeated within one JSON object is found, located and, in two kinds of record,
 * refused. The first test calls the parser directly and flattens its findings to short texts with
 * found(). The second sends raw message texts to a host session, so the repeats reach it as
 * written, and compares the replies.
 */
#include "framework/message_json.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "invoke_host.h"
#include "temp_home.h"

namespace vorlane::framework {
namespace {

namespace fs = std::filesystem;
using testing_support::HostSession;
using testing_support::TempHome;

std::vector<std::string> found(std::string_view text) {
  std::vector<DuplicateKey> duplicates;
  (void)parse_noting_duplicates(text, duplicates);
  std::vector<std::string> out;
  // Path {args, plan} with key format becomes /args/plan:format; a repeat in the outermost object
  // has an empty path, which leaves :id.
  for (const auto& d : duplicates) {
    std::string path;
    for (const auto& name : d.object_path) path += "/" + name;
    out.push_back(path + ":" + d.key);
  }
  return out;
}

TEST(ParseNotingDuplicates, NamesEachRepeatedKeyWithTheObjectItIsIn) {
  EXPECT_EQ(found(R"({"a":1,"b":2})"), std::vector<std::string>{});
  EXPECT_EQ(found(R"({"a":1,"a":2})"), std::vector<std::string>{":a"});
  // Findings follow the order in which the second occurrences are read: the inner k, then format,
  // then id. An array adds the element's index to the path, hence n/1.
  EXPECT_EQ(found(R"({"args":{"plan":{"format":"x","n":[1,{"k":0,"k":1}],"format":"y"}},"id":1,"id":2})"),
            (std::vector<std::string>{"/args/plan/n/1:k", "/args/plan:format", ":id"}));
  // The same key in sibling objects is no repetition.
  EXPECT_EQ(found(R"([{"a":1},{"a":2}])"), std::vector<std::string>{});
  std::vector<DuplicateKey> none;
  EXPECT_TRUE(parse_noting_duplicates("{\"a\":", none).is_discarded());
  // Of these three, the one with args at the head of its path is kept, and args is cut off. The
  // last names args itself as the repeated key, so it does not lie below it.
  const std::vector<DuplicateKey> all = {{{"args", "plan"}, "format"}, {{"other"}, "x"}, {{}, "args"}};
  const auto below = duplicates_below(all, "args");
  ASSERT_EQ(below.size(), 1u);
  EXPECT_EQ(below[0].object_path, std::vector<std::string>{"plan"});
}

TEST(DuplicateFields, ThePlanAndTheSummaryRefuseAKeyGivenTwice) {
  TempHome home;
  fs::create_directories(home.data_folder());
  std::ofstream(home.data_folder() / "settings.json") << R"({"hide_saved_files": false})";
  HostSession host(home);
  const std::string summary =
      R"({"jobId":"j1","sourceFileNames":[],"pageCount":1,"inputBytes":1,"outputKind":"single-file",)"
      R"("outputBytes":1,"outputName":"o.pdf","outputPath":"/o.pdf","jobId":"j2"})";
  EXPECT_EQ(host.ask_text(R"({"cmd":"complete_export_job","args":{"summary":)" + summary + "}}"),
            (Json{{"error", "invalid args `summary` for command `complete_export_job`: duplicate field `jobId`"}}));
  // Both values are equal here, so the repetition alone is enough for the refusal.
  EXPECT_EQ(host.ask_text(R"({"cmd":"run_export","args":{"plan":{"format":"single-pdf","format":"single-pdf",)"
                          R"("source_file_names":[],"page_count":0,"input_bytes":0}}})"),
            (Json{{"error", "invalid args `plan` for command `run_export`: duplicate field `format`"}}));
  // Nothing was stored; a key repeated outside those records changes nothing.
  EXPECT_EQ(host.ask_text(R"({"cmd":"list_recent_jobs","args":{"limit":5,"limit":5}})"), (Json{{"ok", Json::array()}}));
}

}  // namespace
}  // namespace vorlane::framework
