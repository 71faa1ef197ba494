/*
 * Tests how output folders are picked, registered, given numbered subfolders and shown in the
 * desktop's file manager. Most tests build an AppState, fill its output_directories registry (and
 * source_registry for reveals), call a command directly and compare the result or the exact error
 * text. Registration links the commands: a folder has to be in the registry before a subfolder can
 * be made in it. What reaches the file manager is read from a text file that a fake one writes
 * from another process, so those checks wait for the text. Two tests send JSON requests to a
 * separate headless host instead and read one answer line per request.
 */
#include "commands/files.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <thread>

#include "framework/store.h"
#include "state/output_directories.h"
#include "fake_desktop.h"
#include "invoke_host.h"
#include "recording_app.h"
#include "temp_home.h"

namespace vorlane::commands {
namespace {
namespace fs = std::filesystem;
using testing_support::read_text;
using testing_support::TempHome;

// Polls because another process writes the file at its own pace: 100 tries with 50 ms between them
// give up after about five seconds. The match is a plain substring, so a caller that needs a whole
// line puts the newline into the needle.
bool wait_for_text(const fs::path& file, const std::string& needle) {
  for (int i = 0; i < 100; ++i) {
    if (read_text(file).find(needle) != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

// A private session bus with the stand-in file manager on it, for this test only.
class FakeFileManagerBus {
 public:
  // Starts the bus, then the fake file manager on it, and returns once that has reported or the
  // wait has run out. If the report does not come nothing is thrown; ready() stays false, and the
  // tests assert it before they go on.
  explicit FakeFileManagerBus(const fs::path& root) : record_(root / "file-manager.txt") {
    FILE* daemon = ::popen("dbus-daemon --session --fork --print-address=1 --print-pid=1", "r");
    char line[512] = {};
    // The two reads depend on the order of the daemon's output: the address line first, the
    // process id second. fgets keeps the newline, which is stripped below because the address goes
    // into a quoted shell command and into the environment.
    if (daemon && std::fgets(line, sizeof line, daemon)) address_ = line;
    if (daemon && std::fgets(line, sizeof line, daemon)) pid_ = std::atoi(line);
    // With --fork the daemon goes on in the background, so this closes the starting process while
    // the bus lives until the destructor.
    if (daemon) ::pclose(daemon);
    while (!address_.empty() && (address_.back() == '\n')) address_.pop_back();
    const fs::path ready = root / "file-manager-ready.txt";
    // The trailing & lets system return at once while the file manager keeps running. Its standard
    // output goes to the ready file and the record path is its argument. The address is set for
    // this one command here; the test process gets it further down.
    const std::string command = "DBUS_SESSION_BUS_ADDRESS='" + address_ + "' '" VORLANE_FAKE_FILE_MANAGER "' '" +
                                record_.string() + "' > '" + ready.string() + "' 2>/dev/null &";
    (void)std::system(command.c_str());
    // Without this wait a test could send its request before the file manager is there to take it.
    // The variable set next applies to the whole test process, which is how commands called
    // directly find this bus.
    ready_ = wait_for_text(ready, "ready");
    ::setenv("DBUS_SESSION_BUS_ADDRESS", address_.c_str(), 1);
  }
  // A copy would hold the same pid_ and signal the same daemon a second time.
  FakeFileManagerBus(const FakeFileManagerBus&) = delete;
  FakeFileManagerBus& operator=(const FakeFileManagerBus&) = delete;
  // The stand-in exits with its bus.
  ~FakeFileManagerBus() {
    // pid_ stays 0 when no process id was read, and kill with 0 would signal the test's own
    // process group.
    if (pid_ > 0) ::kill(pid_, SIGTERM);
  }
  bool ready() const { return ready_; }
  const fs::path& record() const { return record_; }

 private:
  fs::path record_;
  std::string address_;
  int pid_ = 0;
  bool ready_ = false;
};

// Adds no percent-encoding, so the result is a valid URI only for paths whose characters need
// none.
std::string uri_of(const fs::path& path) { return "file://" + path.string(); }

// An exception thrown inside with makes the registry unusable from then on: the validate and
// register calls that follow get the unavailable error.
TEST(OutputDirectories, BrokenLockIsReportedBeforeThePath) {
  AppState state(nullptr);
  (void)state.output_directories.with([](auto&) { throw std::runtime_error("boom"); });
  // A missing folder and an existing one give the same answer, which shows that the registry is
  // consulted before the path.
  for (const char* folder : {"/no/such/folder", "/tmp"}) {
    const auto result = validate_output_directory(state.output_directories, folder);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "Output directory registry is unavailable.");
  }
  EXPECT_EQ(register_output_directory(state.output_directories, "/tmp").error(),
            "Output directory registry is unavailable.");
}

// The folder panel's start folder for each stored last_export_directory.
TEST(PickDirectory, StartsInTheStoredFolderOnlyWhenItIsOne) {
  TempHome home;
  // Resolved once here because the temporary folder may itself lie behind a link, and the expected
  // strings below are compared letter by letter.
  const fs::path root = fs::canonical(home.root());
  fs::create_directories(root / "last");
  fs::create_directory_symlink(root / "last", root / "link");
  std::ofstream(root / "file.txt") << "x";
  // The store is not passed to pick_directory, so this has to be the settings file that the
  // command looks up by itself.
  const auto store = framework::JsonStore::open(home.data_folder() / "settings.json");
  struct Case {
    Json stored;  // null: the key is absent
    std::string start;
  };
  // A folder, or a link to one, is handed on exactly as stored, without resolving the link. A
  // missing path, a plain file, an empty string, a number, an array and an absent key each give an
  // empty start folder, not an error.
  const Case cases[] = {
      {(root / "last").string(), (root / "last").string()},
      {(root / "link").string(), (root / "link").string()},
      {(root / "gone").string(), ""},
      {(root / "file.txt").string(), ""},
      {"", ""},
      {42, ""},
      {Json::array({(root / "last").string()}), ""},
      {nullptr, ""},
  };
  AppState state(nullptr);
  testing_support::RecordingApp app;
  for (const auto& c : cases) {
    if (c.stored.is_null())
      store->erase("last_export_directory");
    else
      store->set("last_export_directory", c.stored);
    // With no panel_answers set the panel acts as cancelled, and cancelling is a success that
    // carries JSON null.
    EXPECT_EQ(pick_directory(state, app), Result<Json>(Json(nullptr))) << c.stored;
    ASSERT_FALSE(app.panels.empty());
    EXPECT_EQ(app.panels.back().start_folder, c.start) << c.stored;
  }
  for (const auto& panel : app.panels) {
    EXPECT_EQ(panel.target, framework::FilePanel::Target::folder);
    EXPECT_EQ(panel.title, "Choose export folder");
    EXPECT_TRUE(panel.filters.empty());
    EXPECT_FALSE(panel.multiple);
  }
  // None of the cancelled panels may have registered a folder, not even the stored one they
  // started in.
  EXPECT_TRUE(state.output_directories.with([](const auto& set) { return set.empty(); }).value());
}

TEST(PickDirectory, RegistersTheCanonicalChoiceOrPassesTheFailureOn) {
  TempHome home;
  const fs::path root = fs::canonical(home.root());
  fs::create_directories(root / "exports");
  fs::create_directory_symlink(root / "exports", root / "via-link");
  AppState state(nullptr);
  testing_support::RecordingApp app;
  // One answer is used up per pick_directory call, in this order: a folder reached through a link
  // with a trailing dot, a folder that does not exist, and a failure of the panel itself.
  app.panel_answers = {std::vector<std::string>{(root / "via-link" / ".").string()},
                       std::vector<std::string>{(root / "gone").string()}, fail("URL is not a valid path")};

  // The answer "via-link/." comes back as "exports", and that resolved path is the one the
  // registry accepts afterwards.
  EXPECT_EQ(pick_directory(state, app), Result<Json>(Json((root / "exports").string())));
  EXPECT_TRUE(validate_output_directory(state.output_directories, (root / "exports").string()));
  // A folder typed into the dialog that does not exist is named, and nothing is made.
  EXPECT_EQ(pick_directory(state, app), Result<Json>(fail("The folder " + (root / "gone").string() + " does not exist.")));
  EXPECT_FALSE(fs::exists(root / "gone"));
  EXPECT_EQ(pick_directory(state, app), Result<Json>(fail("URL is not a valid path")));
  // Three picks, one entry: the two failed ones left the registry as it was.
  EXPECT_EQ(state.output_directories.with([](const auto& set) { return set.size(); }).value(), 1u);
}

// Through the headless host, as the interface calls it: nothing can be made
// before a folder is picked; then the folder and its subfolders can.
TEST(PickDirectory, ThroughTheHostOpensTheFolderForSubfolders) {
  TempHome home;
  const fs::path root = fs::canonical(home.root());
  fs::create_directories(root / "last");
  fs::create_directories(root / "chosen");
  fs::create_directories(home.data_folder());
  const auto script = root / "dialogs.jsonl";
  // One line per dialog: null cancels the first pick and the JSON string answers the second.
  std::ofstream(script) << "null\n" << Json((root / "chosen").string()).dump() << "\n";
  const auto subfolder = [&](const fs::path& parent) {
    return Json{{"cmd", "create_output_subfolder"}, {"args", {{"parentDir", parent.string()}, {"name", "Batch"}}}};
  };
  const auto pick = testing_support::host_request("pick_directory");
  // Each call rewrites the settings file and starts a new host, so the second run begins with an
  // empty registry and reads the dialog script from its top.
  const auto run_with = [&](const Json& stored) {
    std::ofstream(home.data_folder() / "settings.json") << Json{{"last_export_directory", stored}}.dump();
    return testing_support::run_invoke_host(
        home, {subfolder(root / "chosen"), pick, pick, subfolder(root / "chosen"), subfolder(root / "chosen")},
        "VORLANE_INVOKE_DIALOGS='" + script.string() + "'");
  };

  const auto run = run_with((root / "last").string());
  ASSERT_EQ(run.exit_code, 0) << run.stderr_text;
  ASSERT_EQ(run.lines.size(), 5u) << run.stderr_text;
  // The folder exists already but has not been picked, so the request is refused. The cancelled
  // pick then answers null, the second pick registers the folder, and two equal requests give
  // "Batch" and "Batch-1".
  EXPECT_EQ(run.lines[0], (Json{{"error", "Choose an output folder before saving files."}}));
  EXPECT_EQ(run.lines[1], (Json{{"ok", nullptr}}));
  EXPECT_EQ(run.lines[2], (Json{{"ok", (root / "chosen").string()}}));
  EXPECT_EQ(run.lines[3], (Json{{"ok", (root / "chosen" / "Batch").string()}}));
  EXPECT_EQ(run.lines[4], (Json{{"ok", (root / "chosen" / "Batch-1").string()}}));
  // The newline in the needle makes sure that the start folder ends there and is not the beginning
  // of a longer path.
  EXPECT_NE(run.stderr_text.find("panel: Choose export folder in " + (root / "last").string() + "\n"),
            std::string::npos)
      << run.stderr_text;
  // Picking "chosen" leaves the stored last_export_directory as it was.
  EXPECT_NE(read_text(home.data_folder() / "settings.json").find((root / "last").string()), std::string::npos);

  // Clears what the first run made, so the second run meets the same folders.
  fs::remove_all(root / "chosen" / "Batch");
  fs::remove_all(root / "chosen" / "Batch-1");
  // The number 7 is no usable folder, so the panel line ends right after the title, with no "in"
  // part, and picking works as before.
  const auto unusable = run_with(7);
  ASSERT_EQ(unusable.lines.size(), 5u) << unusable.stderr_text;
  EXPECT_EQ(unusable.lines[2], (Json{{"ok", (root / "chosen").string()}}));
  EXPECT_NE(unusable.stderr_text.find("panel: Choose export folder\n"), std::string::npos) << unusable.stderr_text;
}

TEST(CreateOutputSubfolder, NeedsAChosenFolderAndSkipsTakenNames) {
  TempHome home;
  AppState state(nullptr);
  const fs::path parent = fs::canonical(home.root()) / "exports";
  fs::create_directories(parent / "Report");
  fs::create_directories(parent / "Report-1");
  std::ofstream(parent / "Report-2") << "a file, not a folder";

  // The parent exists at this point, but existence is not enough while it is unregistered.
  EXPECT_EQ(create_output_subfolder(state, parent.string(), "Report").error(),
            "Choose an output folder before saving files.");
  // This path is both missing and unregistered; the error is about the missing path, so the path
  // is resolved before the registry is asked.
  EXPECT_TRUE(create_output_subfolder(state, (parent / "gone").string(), "Report")
                  .error()
                  .starts_with("Invalid output directory: No such file or directory (os error 2)"));
  ASSERT_TRUE(register_output_directory(state.output_directories, parent));

  // Through a link and a dot-dot, answered in canonical form.
  fs::create_directory_symlink(parent, home.root() / "link");
  // "link/Report/.." resolves to the registered parent. "Report" and "Report-1" are folders and
  // "Report-2" is a file, and a file takes a name just as a folder does, so the first free name is
  // "Report-3".
  const auto made = create_output_subfolder(state, (home.root() / "link" / "Report" / "..").string(), "Report");
  ASSERT_TRUE(made) << made.error();
  EXPECT_EQ(*made, (parent / "Report-3").string());
  EXPECT_TRUE(fs::is_directory(parent / "Report-3"));
  EXPECT_EQ(read_text(parent / "Report-2"), "a file, not a folder");

  EXPECT_EQ(*create_output_subfolder(state, parent.string(), "a/b"), (parent / "a_b").string());
  // The explicit length 3 keeps the zero byte in the middle; without it the string would end after
  // the first dot.
  EXPECT_EQ(*create_output_subfolder(state, parent.string(), std::string(".\0.", 3)), (parent / "_").string());
  // The parent joined with "." is the parent itself, so the name counts as taken and the first
  // number is added.
  EXPECT_EQ(*create_output_subfolder(state, parent.string(), "."), (parent / ".-1").string());
  EXPECT_EQ(create_output_subfolder(state, parent.string(), "   ").error(), "File name cannot be empty");
  // A made folder is registered itself.
  EXPECT_TRUE(validate_output_directory(state.output_directories, (parent / "a_b").string()));
}

TEST(CreateOutputSubfolder, EveryNumberTaken) {
  TempHome home;
  AppState state(nullptr);
  const fs::path parent = fs::canonical(home.root()) / "exports";
  fs::create_directories(parent / "R");
  // "R" and "R-1" to "R-10000" now exist. The search has to end with an error there and must not
  // go on to "R-10001".
  for (int n = 1; n <= 10000; ++n) fs::create_directory(parent / ("R-" + std::to_string(n)));
  ASSERT_TRUE(register_output_directory(state.output_directories, parent));
  EXPECT_EQ(create_output_subfolder(state, parent.string(), "R").error(),
            "Could not find an available output folder name.");
  EXPECT_FALSE(fs::exists(parent / "R-10001"));
}

TEST(RevealInFolder, AllowRulesReachTheFileManager) {
  TempHome home;
  // Declared after home, so it is destroyed first and the bus is told to stop before the folder
  // with its record file goes away.
  FakeFileManagerBus bus(home.root());
  ASSERT_TRUE(bus.ready());
  AppState state(nullptr);
  const fs::path root = fs::canonical(home.root());
  const fs::path outputs = root / "outside" / "exports";
  const fs::path sources = root / "outside" / "sources";
  fs::create_directories(outputs);
  fs::create_directories(sources);
  std::ofstream(outputs / "done.pdf") << "x";
  std::ofstream(sources / "in.pdf") << "x";
  std::ofstream(sources / "other.pdf") << "x";
  fs::create_directories(root / "home" / "Library");
  fs::create_directories(root / "home" / ".config");
  std::ofstream(root / "home" / "Library" / "notes.txt") << "x";
  std::ofstream(root / "home" / ".config" / "secret.txt") << "x";
  std::ofstream(root / "home" / "Documents.txt") << "x";
  // The allowed set is small: the outputs folder is registered, and of the two files in sources
  // only in.pdf is.
  ASSERT_TRUE(register_output_directory(state.output_directories, outputs));
  (void)state.source_registry.with([&](SourceRegistry& registry) {
    registry.insert({.source_id = "s1", .file_path = (sources / "in.pdf").string()});
  });

  struct Case {
    fs::path path;
    std::string expected;  // the recorded line, or the error
  };
  // A file is shown selected in its folder (ShowItems) and a folder is opened (ShowFolders). The
  // sources folder is allowed because a registered source lies in it, yet its neighbour other.pdf
  // is not. Below home an unregistered file is accepted unless it lies in the hidden .config
  // folder. The missing gone.pdf fails on its path although its folder is registered.
  const Case cases[] = {
      {outputs / "done.pdf", "ShowItems " + uri_of(outputs / "done.pdf")},
      {outputs, "ShowFolders " + uri_of(outputs)},
      {sources / "in.pdf", "ShowItems " + uri_of(sources / "in.pdf")},
      {sources, "ShowFolders " + uri_of(sources)},
      {sources / "other.pdf", "Cannot reveal that path from this app session."},
      {root / "home" / ".config" / "secret.txt", "Cannot reveal that path from this app session."},
      {root / "home" / "Library" / "notes.txt", "ShowItems " + uri_of(root / "home" / "Library" / "notes.txt")},
      {root / "home" / "Documents.txt", "ShowItems " + uri_of(root / "home" / "Documents.txt")},
      {outputs / "gone.pdf", "Invalid path: No such file or directory (os error 2)"},
  };
  for (const auto& c : cases) {
    const auto result = reveal_in_folder(state, c.path.string());
    if (c.expected.starts_with("Show")) {
      ASSERT_TRUE(result) << c.path << ": " << result.error();
      // The record grows with each case, so the newline is what keeps a folder's line from being
      // mistaken for a longer path.
      EXPECT_TRUE(wait_for_text(bus.record(), c.expected + "\n")) << c.expected;
    } else {
      ASSERT_FALSE(result) << c.path;
      EXPECT_EQ(result.error(), c.expected);
    }
  }
}

TEST(RevealSourceInFolder, StatusesAndTheFolderOfAGoneFile) {
  TempHome home;
  FakeFileManagerBus bus(home.root());
  ASSERT_TRUE(bus.ready());
  AppState state(nullptr);
  const fs::path folder = fs::canonical(home.root()) / "sources";
  fs::create_directories(folder / "deep");
  std::ofstream(folder / "a.pdf") << "x";
  (void)state.source_registry.with([&](SourceRegistry& registry) {
    // Source "a" exists, "b" is gone but its folder is there, and "c" has lost its folder too.
    registry.insert({.source_id = "a", .file_path = (folder / "a.pdf").string()});
    registry.insert({.source_id = "b", .file_path = (folder / "b.pdf").string()});
    registry.insert({.source_id = "c", .file_path = (folder / "gone" / "c.pdf").string()});
  });
  EXPECT_EQ(reveal_source_in_folder(state, "a")->dump(), R"({"status":"success"})");
  EXPECT_TRUE(wait_for_text(bus.record(), "ShowItems " + uri_of(folder / "a.pdf") + "\n"));
  EXPECT_EQ(reveal_source_in_folder(state, "b")->dump(), R"({"status":"opened-parent"})");
  EXPECT_TRUE(wait_for_text(bus.record(), "ShowFolders " + uri_of(folder) + "\n"));
  // A lost folder, an empty id and an unknown id share one status, and all three are successful
  // results, not errors.
  EXPECT_EQ(reveal_source_in_folder(state, "c")->dump(), R"({"status":"missing"})");
  EXPECT_EQ(reveal_source_in_folder(state, "")->dump(), R"({"status":"missing"})");
  EXPECT_EQ(reveal_source_in_folder(state, "nope")->dump(), R"({"status":"missing"})");
}

// No file manager on the bus: a folder is opened, a file's folder is opened,
// and the file itself is never handed to a handler.
TEST(RevealInFolder, WithoutAFileManagerOnlyFoldersAreOpened) {
  TempHome home;
  const fs::path record = home.root() / "opened.txt";
  // The host runs as its own process, so the fake opener is installed under this home and reaches
  // the host through desktop_env.
  testing_support::install_fake_file_manager(home, record);
  const fs::path folder = home.root() / "home" / "work";
  fs::create_directories(folder);
  std::ofstream(folder / "run.sh") << "#!/bin/sh\n";
  const auto run = testing_support::run_invoke_host(
      home, {Json{{"cmd", "reveal_in_folder"}, {"args", {{"path", (folder / "run.sh").string()}}}}},
      testing_support::desktop_env(home));
  ASSERT_EQ(run.exit_code, 0) << run.stderr_text;
  ASSERT_EQ(run.lines.size(), 1u);
  EXPECT_EQ(run.lines[0].dump(), R"({"ok":null})");
  ASSERT_TRUE(wait_for_text(record, "work"));
  // Equality, not a search: the record holds the folder's path and nothing else, so run.sh was not
  // passed along with it or after it.
  EXPECT_EQ(read_text(record), fs::canonical(folder).string());
}

}  // namespace
}  // namespace vorlane::commands
