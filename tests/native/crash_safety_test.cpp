// The headless host killed with SIGKILL at random moments while it writes:
// settings, workspace saves, a long one-PDF export, page files, written
// artifacts, split exports (zipped and loose) and streamed archives. After each
// kill, and after the next start, what was acknowledged is still there, no
// final file is partial, and no temporary of the app's own survives, in its
// own folders or in the folder an export wrote to. The seed is printed;
// VORLANE_CRASH_SEED replays one.
#include <gtest/gtest.h>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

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

// A PDF of `pages` pages with some text on each, big enough to take a while;
// with `content_bytes` given, that many bytes on each page, stored uncompressed.
void write_long_pdf(const fs::path& file, int pages, std::size_t content_bytes = 0) {
  QPDF pdf;
  pdf.emptyPDF();
  QPDFPageDocumentHelper helper(pdf);
  for (int i = 0; i < pages; ++i) {
    auto page = pdf.makeIndirectObject(QPDFObjectHandle::parse("<< /Type /Page /MediaBox [0 0 612 792] >>"));
    page.replaceKey("/Contents", QPDFObjectHandle::newStream(&pdf, std::string(content_bytes ? content_bytes : 4'000, 'x') + std::to_string(i)));
    helper.addPage(page, false);
  }
  fs::create_directories(file.parent_path());
  QPDFWriter writer(pdf, file.c_str());
  if (content_bytes) writer.setCompressStreams(false);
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


// The host fed through a pipe, so a request can carry what an earlier answer
// gave (a source id, a stream id), and killed with SIGKILL when the test decides.
class PipedHost {
 public:
  static constexpr std::size_t kNone = static_cast<std::size_t>(-1);

  PipedHost(const TempHome& home, const std::string& env, const std::string& name = "piped")
      : input_(home.root() / (name + "-input")), output_(home.root() / (name + "-output")) {
    ::signal(SIGPIPE, SIG_IGN);  // a host that died must fail the test, not end it
    fs::remove(input_);
    fs::remove(output_);
    ::mkfifo(input_.c_str(), 0600);
    const std::string command =
        "exec env " + testing_support::host_command_line(env, "", input_, output_, home.root() / (name + "-stderr"));
    const char* argv[] = {"/bin/sh", "-c", command.c_str(), nullptr};
    if (::posix_spawn(&pid_, "/bin/sh", nullptr, nullptr, const_cast<char**>(argv), environ) != 0) pid_ = 0;
    pipe_.open(input_);  // waits for the host to open its end
  }
  PipedHost(const PipedHost&) = delete;
  PipedHost& operator=(const PipedHost&) = delete;
  ~PipedHost() { kill(); }

  void send(const Json& line) { pipe_ << line.dump() << '\n' << std::flush; }

  // Sends `line` under a new id and waits for the answer that echoes it.
  Json ask(Json line) {
    line["id"] = ++asked_;
    send(line);
    const int id = asked_;
    const std::size_t at = wait_for([id](const Json& out) { return out.contains("id") && out["id"] == id; });
    return at == kNone ? Json{{"error", "no answer"}} : lines()[at];
  }

  // The index of the first whole line `match` takes; kNone once the host has
  // ended without printing one.
  std::size_t wait_for(const std::function<bool(const Json&)>& match) {
    for (;;) {
      const bool ended = has_ended();
      const auto printed = lines();
      for (std::size_t i = 0; i < printed.size(); ++i)
        if (match(printed[i])) return i;
      if (ended) return kNone;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }

  std::vector<Json> lines() const {
    const std::string text = testing_support::read_text(output_);
    std::vector<Json> out;
    for (std::size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
      out.push_back(Json::parse(text.substr(start, end - start), nullptr, false));
    return out;
  }

  void kill() {
    if (pid_ != 0) ::kill(pid_, SIGKILL);
    reap();
  }

  // Ends the input, as a quit ends the app, and waits for the host to end.
  void quit() { reap(); }

 private:
  bool has_ended() {
    if (pid_ == 0) return true;
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) != pid_) return false;
    pid_ = 0;
    return true;
  }
  void reap() {
    if (pipe_.is_open()) pipe_.close();
    if (pid_ == 0) return;
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = 0;
  }

  fs::path input_;
  fs::path output_;
  pid_t pid_ = 0;
  std::ofstream pipe_;
  int asked_ = 0;
};

// The `.part-` and `.tmp-` files directly in `folder`.
std::vector<std::string> export_temporaries(const fs::path& folder) {
  std::vector<std::string> found;
  for (const auto& entry : fs::directory_iterator(folder)) {
    const std::string name = entry.path().filename();
    if (name.find(".part-") != std::string::npos || name.find(".tmp-") != std::string::npos) found.push_back(name);
  }
  std::ranges::sort(found);
  return found;
}

Json command(const char* name, Json args) { return Json{{"cmd", name}, {"args", std::move(args)}}; }

bool answered_null(const Json& answer) { return answer.contains("ok") && answer.at("ok").is_null(); }

// A piece of a streamed file: 1 MiB of base64 text.
const std::string& stream_piece() {
  static const std::string piece(1 << 20, 'A');
  return piece;
}

TEST_F(CrashSafety, EveryExportRoadLeavesNothingOfItsOwnAfterTheNextStart) {
  const fs::path root = fs::canonical(home_.root());
  const fs::path out = root / "home" / "Exports";
  const fs::path source = root / "home" / "Documents" / "big.pdf";
  write_long_pdf(source, 60, 400'000);
  const fs::path dialogs = root / "dialogs.jsonl";
  const std::string env = "VORLANE_INVOKE_DIALOGS='" + dialogs.string() + "'";

  enum Road { zipped, loose, stream_killed, stream_then_quit, kRoads };
  const char* const names[] = {"zipped split", "loose split", "stream killed", "stream, then a quit"};
  std::chrono::microseconds split_time{0};
  for (int kill = 0; kill < 4 * kRoads; ++kill) {
    const Road road = static_cast<Road>(kill % kRoads);
    SCOPED_TRACE("kill " + std::to_string(kill) + ", " + names[road]);
    fs::remove_all(out);
    fs::create_directories(out);
    std::ofstream(dialogs) << Json(out.string()).dump() << '\n';
    std::int64_t finished_pages = 0;
    {
      PipedHost host(home_, env);
      ASSERT_EQ(host.ask(Json{{"cmd", "pick_directory"}})["ok"], out.string());
      if (road == zipped || road == loose) {
        const Json registered = host.ask(command("register_dropped_paths", {{"paths", {source.string()}}}));
        ASSERT_TRUE(registered.contains("ok") && registered["ok"].is_array()) << registered.dump();
        Json files = Json::array();
        for (int k = 0; k < 60; ++k) {
          char name[32];
          std::snprintf(name, sizeof name, "big-page-%03d.pdf", k + 1);
          files.push_back({{"fileName", name}, {"pages", {{{"sourceIndex", 0}, {"pageIndex", k}, {"rotation", 0}}}}});
        }
        Json args = {{"jobId", "split-" + std::to_string(kill)}, {"destinationFolder", out.string()},
                     {"sourceIds", {registered["ok"][0]["source_id"]}}, {"files", files}, {"keepDocumentInfo", true}};
        if (road == zipped) args["zipName"] = "big-pages.zip";
        Json split = command("export_separate_pdfs", args);
        split["id"] = "split";
        host.send(split);
        // Killed a random way into the files: a whole split, measured once, sets the range.
        const auto sent = std::chrono::steady_clock::now();
        if (split_time.count() == 0) {
          ASSERT_NE(host.wait_for([](const Json& line) { return line.value("id", Json()) == "split"; }), PipedHost::kNone);
          split_time = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - sent);
        }
        std::this_thread::sleep_until(sent + random_delay(0, static_cast<int>(split_time.count())));
        host.kill();
        for (const auto& line : host.lines())
          if (line.value("event", "") == "separate-pdfs-progress")
            finished_pages = std::max(finished_pages, line["payload"]["written"].get<std::int64_t>());
      } else {
        const Json id = host.ask(command("begin_export_artifact",
                                         {{"jobId", "images"}, {"destinationFolder", out.string()}, {"fileName", "images.bin"}}))["ok"];
        ASSERT_TRUE(id.is_string());
        for (std::size_t piece = random_count(1, 6); piece > 0; --piece)
          ASSERT_TRUE(answered_null(
              host.ask(command("append_export_artifact", {{"streamId", id}, {"dataBase64", stream_piece()}}))));
        ASSERT_EQ(export_temporaries(out).size(), 1u);
        if (road == stream_killed) {
          host.send(command("append_export_artifact", {{"streamId", id}, {"dataBase64", stream_piece()}}));
          std::this_thread::sleep_for(random_delay(0, 5'000));
          host.kill();
        } else {
          host.quit();  // as when the page died and then the app was quit
          EXPECT_EQ(export_temporaries(out), std::vector<std::string>{}) << "left at the quit";
        }
      }
    }
    expect_a_clean_restart(home_);
    EXPECT_EQ(export_temporaries(out), std::vector<std::string>{});
    // Nothing of either run's is left to remember.
    const fs::path journals = home_.data_folder() / "export-temporaries";
    EXPECT_TRUE(!fs::exists(journals) || fs::is_empty(journals));
    if (road != loose) continue;
    // The pages a killed loose split finished stay, whole, under their own names.
    std::int64_t kept = 0;
    for (const auto& entry : fs::directory_iterator(out)) {
      SCOPED_TRACE(entry.path().string());
      EXPECT_TRUE(entry.path().filename().string().starts_with("big-page-"));
      EXPECT_TRUE(passes_qpdf_check(entry.path()));
      ++kept;
    }
    EXPECT_GE(kept, finished_pages);
  }
}

// What the next start removes is only what this core made in a run that is
// over: a file of someone else's under a name like ours stays, a link planted
// in place of a killed run's temporary is neither followed nor removed, and a
// temporary a live run is writing stays and is finished.
TEST_F(CrashSafety, TheNextStartTakesOnlyWhatAKilledRunLeft) {
  const fs::path root = fs::canonical(home_.root());
  const fs::path out = root / "home" / "Exports";
  fs::create_directories(out);
  const fs::path dialogs = root / "dialogs.jsonl";
  const std::string env = "VORLANE_INVOKE_DIALOGS='" + dialogs.string() + "'";
  const std::vector<std::string> foreign = {"notes.pdf.tmp-0b7d6a3e-3f0c-4f7e-9d43-2a7c1e5b9f10",
                                            "page.pdf.part-5d1c7a90-8e2b-4c3d-a1f0-6b9e2d4c8a73", "images.bin.tmp-x"};
  for (const auto& name : foreign) std::ofstream(out / name) << "theirs";
  const fs::path precious = root / "precious.txt";
  std::ofstream(precious) << "keep";
  const auto begin = [&](PipedHost& host, const char* name) {
    std::ofstream(dialogs) << Json(out.string()).dump() << '\n';
    EXPECT_EQ(host.ask(Json{{"cmd", "pick_directory"}})["ok"], out.string());
    return host.ask(command("begin_export_artifact",
                            {{"jobId", "job"}, {"destinationFolder", out.string()}, {"fileName", name}}))["ok"];
  };

  std::string killed_temporary;
  {
    PipedHost killed(home_, env, "killed");
    const Json id = begin(killed, "images.bin");
    ASSERT_TRUE(id.is_string());
    ASSERT_TRUE(answered_null(killed.ask(command("append_export_artifact", {{"streamId", id}, {"dataBase64", "aGVs"}}))));
    killed.kill();
  }
  for (const auto& name : export_temporaries(out))
    if (std::ranges::find(foreign, name) == foreign.end()) killed_temporary = name;
  ASSERT_FALSE(killed_temporary.empty());
  fs::remove(out / killed_temporary);
  fs::create_symlink(precious, out / killed_temporary);

  PipedHost live(home_, env, "live");
  const Json id = begin(live, "live.bin");
  ASSERT_TRUE(id.is_string());
  ASSERT_TRUE(answered_null(live.ask(command("append_export_artifact", {{"streamId", id}, {"dataBase64", "aGVs"}}))));
  std::vector<std::string> before = export_temporaries(out);

  expect_a_clean_restart(home_);
  EXPECT_EQ(export_temporaries(out), before);
  for (const auto& name : foreign) EXPECT_EQ(testing_support::read_text(out / name), "theirs") << name;
  EXPECT_TRUE(fs::is_symlink(out / killed_temporary));
  EXPECT_EQ(testing_support::read_text(precious), "keep");

  ASSERT_TRUE(answered_null(live.ask(command("append_export_artifact", {{"streamId", id}, {"dataBase64", "bG8="}}))));
  EXPECT_EQ(live.ask(command("finish_export_artifact", {{"streamId", id}}))["ok"], (out / "live.bin").string());
  EXPECT_EQ(testing_support::read_text(out / "live.bin"), "hello");
}

}  // namespace
}  // namespace vorlane
