// The headless host killed with SIGKILL at random moments while it writes:
// settings, workspace saves, a long one-PDF export, page files and written
// artifacts. After each kill, and after the next start, what was acknowledged
// is still there, no final file is partial, and no temporary of the app's own
// folders survives. The seed is printed; VORLANE_CRASH_SEED replays one.
#include <gtest/gtest.h>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "framework/json.h"
#include "commands/storage.h"
#include "invoke_host.h"
#include "lib/database.h"
#include "temp_home.h"

extern char** environ;

namespace vorlane {
namespace {

namespace fs = std::filesystem;
using testing_support::TempHome;

std::uint32_t crash_seed() {
  static const std::uint32_t seed = [] {
    if (const char* given = std::getenv("VORLANE_CRASH_SEED")) return static_cast<std::uint32_t>(std::stoul(given));
    return std::random_device{}();
  }();
  return seed;
}

std::size_t whole_lines(const fs::path& file) {
  const std::string text = testing_support::read_text(file);
  return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

// Starts the host on `requests`, kills it `delay` after it has answered
// `after` lines (so a slow start does not decide where the kill lands), and
// answers the lines it printed whole before it died.
std::vector<Json> run_and_kill(const TempHome& home, const std::vector<Json>& requests, std::size_t after,
                               std::chrono::microseconds delay, const std::string& extra_env = "") {
  const auto input = home.root() / "crash-input.jsonl";
  const auto output = home.root() / "crash-output.jsonl";
  testing_support::write_request_lines(input, requests);
  fs::remove(output);
  // `exec` makes the shell's pid the host's, so the kill reaches the host itself.
  const std::string command =
      "exec env " + testing_support::host_command_line(extra_env, "", input, output, "/dev/null");
  const char* argv[] = {"/bin/sh", "-c", command.c_str(), nullptr};
  pid_t pid = 0;
  if (::posix_spawn(&pid, "/bin/sh", nullptr, nullptr, const_cast<char**>(argv), environ) != 0) return {};
  for (int i = 0; i < 6'000 && (!fs::exists(output) || whole_lines(output) < after); ++i) {
    int status = 0;
    if (::waitpid(pid, &status, WNOHANG) == pid) {  // finished before the kill
      pid = 0;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  if (pid != 0) {
    std::this_thread::sleep_for(delay);
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
  }
  // Only lines ended by a newline were printed whole.
  const std::string text = testing_support::read_text(output);
  std::vector<Json> lines;
  for (std::size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
    lines.push_back(Json::parse(text.substr(start, end - start), nullptr, false));
  return lines;
}

// Files under the app's data and cache folders that look like a writer's temporary.
std::vector<fs::path> app_temporaries(const TempHome& home) {
  std::vector<fs::path> found;
  for (const fs::path& root : {home.data_folder(), home.root() / "cache"}) {
    if (!fs::exists(root)) continue;
    for (const auto& entry : fs::recursive_directory_iterator(root))
      if (entry.path().filename().string().find(".tmp-") != std::string::npos) found.push_back(entry.path());
  }
  return found;
}

// The next start: the host answers the three reads, and nothing it finds
// broken is left behind.
void expect_a_clean_restart(const TempHome& home) {
  const auto run = testing_support::run_invoke_host(
      home, {Json{{"cmd", "get_settings"}}, Json{{"cmd", "list_workspaces"}}, Json{{"cmd", "list_recent_jobs"}}});
  ASSERT_EQ(run.lines.size(), 3u) << run.stderr_text;
  for (const auto& line : run.lines) EXPECT_TRUE(line.contains("ok")) << line.dump();
  EXPECT_EQ(app_temporaries(home), std::vector<fs::path>{});

  auto connection = db::Connection::open(home.database_file());
  ASSERT_TRUE(connection) << connection.error();
  auto integrity = connection->prepare("PRAGMA integrity_check");
  ASSERT_TRUE(integrity && *integrity->step());
  EXPECT_EQ(integrity->text(0), "ok");
  auto keys = connection->prepare("PRAGMA foreign_key_check");
  ASSERT_TRUE(keys);
  EXPECT_FALSE(*keys->step());
}

class CrashSafety : public testing::Test {
 protected:
  void SetUp() override {
    std::cout << "crash seed " << crash_seed() << " (VORLANE_CRASH_SEED replays it)\n";
    random_.seed(crash_seed() ^ std::hash<std::string>{}(testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::create_directories(home_.data_folder());
    std::ofstream(home_.data_folder() / "settings.json") << R"({"hide_projects": false, "hide_saved_files": false})";
  }

  std::size_t random_count(std::size_t low, std::size_t high) {
    return std::uniform_int_distribution<std::size_t>(low, high)(random_);
  }
  std::chrono::microseconds random_delay(int low_us, int high_us) {
    return std::chrono::microseconds(std::uniform_int_distribution<int>(low_us, high_us)(random_));
  }

  Json settings_file() {
    std::ifstream in(home_.data_folder() / "settings.json");
    return Json::parse(in, nullptr, false);
  }

  TempHome home_;
  std::mt19937 random_;
};

TEST_F(CrashSafety, SettingsKeepEveryAcknowledgedValue) {
  std::int64_t acknowledged = 0;
  std::int64_t next = 1;
  for (int kill = 0; kill < 10; ++kill) {
    std::vector<Json> requests;
    for (int i = 0; i < 30; ++i)
      requests.push_back(Json{{"cmd", "update_settings"}, {"args", {{"patch", {{"sidebar_width", next + i}}}}}});
    const auto lines = run_and_kill(home_, requests, random_count(0, 20), random_delay(0, 30'000));
    for (std::size_t i = 0; i < lines.size(); ++i)
      if (lines[i].contains("ok")) acknowledged = next + static_cast<std::int64_t>(i);
    next += 30;

    const Json stored = settings_file();
    ASSERT_TRUE(stored.is_object()) << "kill " << kill;
    EXPECT_GE(stored.value("sidebar_width", std::int64_t{0}), acknowledged) << "kill " << kill;
  }
  expect_a_clean_restart(home_);
  EXPECT_GE(settings_file().value("sidebar_width", std::int64_t{0}), acknowledged);
}

TEST_F(CrashSafety, WorkspaceSavesKeepEveryAcknowledgedRow) {
  const auto save = [](const char* command, const std::string& title) {
    return Json{{"cmd", command},
                {"args", {{"title", title}, {"snapshotJson", "{\"v\":\"" + title + "\"}"}, {"pageCount", 3}}}};
  };
  // Workspace id -> the highest save acknowledged for it.
  std::vector<std::pair<std::string, int>> acknowledged;
  for (int kill = 0; kill < 8; ++kill) {
    // With no current workspace the first save makes a new saved row (a draft
    // would be pruned at the next start by design); the rest write into it.
    std::vector<Json> requests{Json{{"cmd", "clear_current_workspace"}}};
    for (int i = 0; i < 40; ++i) requests.push_back(save("save_current_workspace", std::to_string(i)));
    const auto lines = run_and_kill(home_, requests, random_count(0, 30), random_delay(0, 30'000));
    if (lines.size() < 2 || !lines[1]["ok"].is_string()) continue;
    int last = 0;
    for (std::size_t i = 1; i < lines.size(); ++i)
      if (lines[i].contains("ok")) last = static_cast<int>(i) - 1;
    acknowledged.emplace_back(lines[1]["ok"], last);
  }
  expect_a_clean_restart(home_);
  auto connection = db::Connection::open(home_.database_file());
  ASSERT_TRUE(connection) << connection.error();
  for (const auto& [id, last] : acknowledged) {
    auto row = connection->prepare("SELECT title FROM recent_workspaces WHERE id = ?1", id);
    ASSERT_TRUE(row) << row.error();
    ASSERT_TRUE(*row->step()) << "workspace " << id << " acknowledged, then lost";
    EXPECT_GE(std::stoi(row->text(0)), last) << id;
  }
}

TEST_F(CrashSafety, ThumbnailPutsLeaveWholeEntriesOrNone) {
  std::vector<std::uint8_t> bytes(60'000);
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 31 % 251);
  const Json payload(bytes);
  for (int kill = 0; kill < 6; ++kill) {
    std::vector<Json> requests;
    for (int i = 0; i < 12; ++i)
      requests.push_back(Json{{"cmd", "thumb_put"},
                              {"args", {{"key", "source-" + std::to_string(kill) + "::page-" + std::to_string(i % 4)},
                                        {"bytes", payload}}}});
    (void)run_and_kill(home_, requests, random_count(0, 10), random_delay(0, 40'000));
    const fs::path thumbnails = home_.root() / "cache" / "com.dralix.vorlane" / "thumbnails";
    if (!fs::exists(thumbnails)) continue;
    for (const auto& entry : fs::recursive_directory_iterator(thumbnails)) {
      if (!entry.is_regular_file() || entry.path().extension() != ".bin") continue;
      EXPECT_EQ(entry.file_size(), bytes.size()) << "kill " << kill << ": " << entry.path();
    }
  }
  expect_a_clean_restart(home_);
}

TEST_F(CrashSafety, TheStartUpSweepTakesOnlyOldPutTemporaries) {
  const fs::path folder = home_.root() / "cache" / "com.dralix.vorlane" / "thumbnails" / "736f75726365";
  fs::create_directories(folder / ".tmp-9");
  for (const char* name : {".tmp-123", ".tmp-", ".tmp-12x", "tmp-5", "6b6579.bin", "6b6579.bin.tmp-7", ".tmp-456"})
    std::ofstream(folder / name) << "x";
  const auto now = fs::file_time_type::clock::now();
  for (const auto& entry : fs::directory_iterator(folder)) fs::last_write_time(entry.path(), now - std::chrono::hours(1));
  fs::last_write_time(folder / ".tmp-456", now + std::chrono::hours(1));  // as if written by a put of this run

  EXPECT_EQ(commands::remove_thumbnail_leftovers(now), 1u);
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(folder)) left.push_back(entry.path().filename());
  std::ranges::sort(left);
  EXPECT_EQ(left, (std::vector<std::string>{".tmp-", ".tmp-12x", ".tmp-456", ".tmp-9", "6b6579.bin", "6b6579.bin.tmp-7",
                                            "tmp-5"}));
}

// A PDF of `pages` pages with some text on each, big enough to take a while.
void write_long_pdf(const fs::path& file, int pages) {
  QPDF pdf;
  pdf.emptyPDF();
  QPDFPageDocumentHelper helper(pdf);
  for (int i = 0; i < pages; ++i) {
    auto page = pdf.makeIndirectObject(QPDFObjectHandle::parse("<< /Type /Page /MediaBox [0 0 612 792] >>"));
    page.replaceKey("/Contents", QPDFObjectHandle::newStream(&pdf, std::string(4'000, 'x') + std::to_string(i)));
    helper.addPage(page, false);
  }
  fs::create_directories(file.parent_path());
  QPDFWriter writer(pdf, file.c_str());
  writer.write();
}

bool passes_qpdf_check(const fs::path& file) {
  return std::system(("qpdf --check '" + file.string() + "' > /dev/null 2>&1").c_str()) == 0;
}

TEST_F(CrashSafety, ExportsLeaveWholeFilesOrNone) {
  const fs::path root = fs::canonical(home_.root());
  const fs::path out = root / "home" / "Exports";
  const fs::path source = root / "home" / "Documents" / "long.pdf";
  fs::create_directories(out);
  write_long_pdf(source, 200);
  const fs::path dialogs = root / "dialogs.jsonl";
  std::ofstream(dialogs) << Json(out.string()).dump() << '\n';
  const std::string env = "VORLANE_INVOKE_DIALOGS='" + dialogs.string() + "'";

  // A small PNG-like payload written as artifacts, page by page.
  const std::string artifact = "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==";
  const auto plan = [&](const char* format) {
    return Json{{"cmd", "run_export"},
                {"args",
                 {{"plan",
                   {{"format", format}, {"output_directory", out.string()}, {"file_name", "Report.pdf"},
                    {"source_paths", {source.string()}}, {"source_file_names", {"long.pdf"}}, {"page_count", 200},
                    {"input_bytes", 1}}}}}};
  };
  for (int kill = 0; kill < 6; ++kill) {
    std::vector<Json> requests{Json{{"cmd", "pick_directory"}}, plan(kill % 2 ? "separate-pdfs" : "single-pdf")};
    for (int i = 0; i < 40; ++i)
      requests.push_back(Json{{"cmd", "write_export_artifact"},
                              {"args",
                               {{"dataBase64", artifact}, {"jobId", "job"}, {"destinationFolder", out.string()},
                                {"fileName", "page.png"}}}});
    // Four kills land in the export itself (both roads), two among the artifacts after it.
    const bool in_export = kill < 4;
    (void)run_and_kill(home_, requests, in_export ? 1 : random_count(2, 30), random_delay(0, in_export ? 1'200'000 : 20'000), env);

    for (const auto& entry : fs::recursive_directory_iterator(out)) {
      if (!entry.is_regular_file()) continue;
      const std::string name = entry.path().filename();
      if (name.find(".part-") != std::string::npos || name.find(".tmp-") != std::string::npos) continue;  // the writers' own
      SCOPED_TRACE("kill " + std::to_string(kill) + ": " + entry.path().string());
      if (name.ends_with(".pdf")) {
        EXPECT_TRUE(passes_qpdf_check(entry.path()));
      } else if (name.ends_with(".png")) {
        EXPECT_EQ(fs::file_size(entry.path()), 70u);
      }
    }
  }
  expect_a_clean_restart(home_);
  // The start after a kill removes what the killed job left in the user's
  // folder, and the history lists no file that was never written.
  for (const auto& entry : fs::recursive_directory_iterator(out))
    EXPECT_EQ(entry.path().filename().native().find(".part-"), std::string::npos) << entry.path();
  const auto listed = testing_support::run_invoke_host(home_, {Json{{"cmd", "list_recent_jobs"}}});
  ASSERT_EQ(listed.lines.size(), 1u) << listed.stderr_text;
  for (const auto& row : listed.lines[0]["ok"]) EXPECT_GT(row["output_bytes"].get<std::int64_t>(), 0) << row.dump();
}

}  // namespace
}  // namespace vorlane
