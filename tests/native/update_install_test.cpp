/*
 * Tests installing a downloaded update over a small fake install folder. Archives are built by a
 * Python script, signed with minisign keys made for the test, and left as a pending update both in
 * state_ and in files on disk, where install_update picks them up. A refusal is judged by
 * snapshots from before and after, by the folders beside the install, by the pending files and by
 * a restart counter. The last test takes the whole way through the invoke host, from check and
 * download to the start of the new program.
 */
#include "services/update_service/installer.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "https_test_server.h"
#include "invoke_host.h"
#include "minisign_keys.h"
#include "recording_app.h"
#include "services/update_service/update_service.h"
#include "test_base64.h"

namespace vorlane::update_service {
namespace {

namespace fs = std::filesystem;
using testing_support::base64;
using testing_support::host_environment;
using testing_support::host_request;
using testing_support::HttpsTestServer;
using testing_support::Minisign;
using testing_support::read_text;
using testing_support::RecordingApp;
using testing_support::run_invoke_host;
using testing_support::TempHome;
using testing_support::TestCa;

// Every entry below `folder`, links not followed: its kind, mode and content.
std::map<std::string, std::string> snapshot(const fs::path& folder) {
  std::map<std::string, std::string> out;
  std::error_code error;
  // Links to folders are not entered by default. The error_code forms end the walk on an error and
  // do not throw, so a missing folder gives an empty map.
  for (fs::recursive_directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    struct stat info{};
    ::lstat(it->path().c_str(), &info);
    // st_mode holds the file type as well as the permissions, so a file turned into a link or
    // given another mode shows up even if its content is the same.
    std::string what = std::to_string(info.st_mode) + " ";
    if (S_ISLNK(info.st_mode)) what += fs::read_symlink(it->path()).string();
    if (S_ISREG(info.st_mode)) what += read_text(it->path());
    // Paths are relative and the map sorts them, so two snapshots compare equal whatever order the
    // folder was walked in.
    out[fs::relative(it->path(), folder).string()] = what;
  }
  return out;
}

// A tar.gz of `entries` (see fixtures/make_tar.py), as bytes.
std::string make_archive(const fs::path& folder, const Json& entries) {
  const auto spec = folder / "entries.json", out = folder / "made.tar.gz";
  // The stream is a temporary that closes at the end of this statement, so the list is complete on
  // disk before the script reads it.
  std::ofstream(spec) << entries.dump();
  testing_support::run_quietly("python3 '" VORLANE_MAKE_TAR "' '" + spec.string() + "' '" + out.string() + "'");
  // Both files are reused by the next call, so the archive is handed back as bytes and not as a
  // path.
  return read_text(out);
}

// JSON has no octal numbers: 0644 reaches the script as 420.
Json file(const std::string& name, const std::string& data, int mode = 0644) {
  return Json{{"name", name}, {"data", data}, {"mode", mode}};
}
Json folder(const std::string& name) { return Json{{"name", name}, {"type", "dir"}}; }
// The same entry serves for a hard link when type is "hardlink".
Json link(const std::string& name, const std::string& target, const char* type = "symlink") {
  return Json{{"name", name}, {"type", type}, {"link", target}};
}

// A bundle of `version` whose program records how it was started in `log`.
Json bundle(const std::string& top, const std::string& version, const fs::path& log) {
  // The folder, the executable bin/vorlane and the marker with the right version are what the
  // install asks for, so a test breaks one of them to provoke a refusal. data.txt differs from the
  // installed "old" and shows whether the swap took place.
  return Json::array({folder(top + "/"), folder(top + "/bin/"),
                      file(top + "/bin/vorlane",
                           "#!/bin/sh\necho \"" + version + " $*\" > '" + log.string() + "'\n", 0755),
                      file(top + "/vorlane-bundle.json", Json{{"version", version}}.dump()),
                      file(top + "/lib/data.txt", "new " + version)});
}

// Sets up an installed 1.0.4, a folder outside it that no archive may touch, and a configuration
// that trusts the "release" key. Restarting only counts, so the test process itself goes on.
class UpdateInstall : public ::testing::Test {
 protected:
  void SetUp() override {
    key_ = minisign_.generate("release");
    fs::create_directories(root_ / "bin");
    fs::create_directories(root_ / "lib");
    std::ofstream(root_ / "bin" / "vorlane") << "#!/bin/sh\nexit 0\n";
    fs::permissions(root_ / "bin" / "vorlane", fs::perms::owner_all);
    std::ofstream(root_ / "vorlane-bundle.json") << R"({"version":"1.0.4"})";
    std::ofstream(root_ / "lib" / "data.txt") << "old";
    fs::create_directories(outside_);
    std::ofstream(outside_ / "secret") << "keep";
    config_ = {.endpoint = "https://127.0.0.1:1/stable/latest.json",
               .public_key = key_,
               .install_root = root_,
               .restart = [this] { ++restarts_; }};
  }

  // The found release 1.2.0 with `archive` pending in memory and on disk,
  // signed by `signer`.
  void make_pending(const std::string& archive, const std::string& signer = "release") {
    // An empty signer leaves the signature empty, which is the unsigned case. Any other name must
    // have been generated first.
    const std::string signature = signer.empty() ? std::string() : minisign_.sign(signer, archive, false);
    (void)state_.available_update.with([&](auto& release) {
      release = AvailableUpdate{.version = "1.2.0", .signature = signature};
    });
    (void)state_.pending_update.with([&](auto& pending) {
      pending = PendingUpdate{"1.2.0", std::vector<std::uint8_t>(archive.begin(), archive.end())};
    });
    // Memory and disk start out with the same bytes; a test that wants the file to be used clears
    // the copy in memory.
    write_pending_update_files("1.2.0", std::span(reinterpret_cast<const std::uint8_t*>(archive.data()), archive.size()));
  }

  // Both files have to be there: a refused install keeps them so that it can be tried again
  // without a new download.
  bool pending_files_remain() const {
    return fs::exists(*pending_update_file_path(kPendingArchiveFile)) &&
           fs::exists(*pending_update_file_path(kPendingVersionFile));
  }
  bool log_has(const std::string& text) const {
    const auto records = home_.log_records();
    return std::ranges::any_of(records, [&](const std::string& r) { return r.find(text) != std::string::npos; });
  }
  // The install is alone in its parent folder, so a staging folder or a moved-away old install
  // left behind shows up as a second name. Sorted, because a directory has no fixed order.
  std::vector<std::string> beside_root() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(root_.parent_path())) names.push_back(entry.path().filename());
    std::ranges::sort(names);
    return names;
  }

  // Has to come before the members below, which take their paths from its root: members are
  // initialized in the order they are declared. It is also destroyed after them.
  TempHome home_;
  Minisign minisign_{home_.root()};
  std::string key_;
  fs::path root_ = home_.root() / "apps" / "Vorlane";
  fs::path outside_ = home_.root() / "outside";
  fs::path started_ = home_.root() / "started.txt";
  UpdateConfig config_;
  int restarts_ = 0;
  AppState state_{nullptr};
  RecordingApp app_;
};

TEST_F(UpdateInstall, RefusesEveryHostileArchiveAndChangesNothing) {
  const std::string outside = outside_.string();
  // Adds the bad entries to the end of a bundle that is good in itself, so they are the one reason
  // to refuse it.
  const auto with = [&](std::vector<Json> extra, const std::string& top = "Vorlane") {
    Json entries = bundle(top, "1.2.0", started_);
    for (auto& e : extra) entries.push_back(std::move(e));
    return entries;
  };
  struct Case {
    const char* name;
    Json entries;
    // Only the start of the message, as the text for a damaged archive goes on with a detail.
    std::string error;
    const char* signer = "release";
  };
  // Links are judged by where they really lead. In "Vorlane/c", the text x/a/../.. seems to end at
  // Vorlane, but x/a is itself a link to Vorlane, so the two steps up end above the archive's
  // folder. For the entry limit, 100,000 repeated folders come on top of the bundle's own five
  // entries. The program that cannot run is a second bin/vorlane, whose mode 0644 takes the place
  // of the first one's 0755.
  const Case cases[] = {
      {"a name that climbs", with({file("Vorlane/../../escape", "x")}),
       "The update archive names a path outside its folder: Vorlane/../../escape"},
      {"an absolute name", with({file(outside + "/abs", "x")}),
       "The update archive names a path outside its folder: " + outside + "/abs"},
      {"a link out, then a file through it", with({link("Vorlane/out", outside), file("Vorlane/out/x", "x")}),
       "The update archive holds a link that leaves its folder: Vorlane/out"},
      {"a relative link out", with({link("Vorlane/lib/up", "../../..")}),
       "The update archive holds a link that leaves its folder: Vorlane/lib/up"},
      {"a link that climbs out of another link",
       with({folder("Vorlane/x/"), link("Vorlane/x/a", ".."), link("Vorlane/c", "x/a/../..")}),
       "The update archive holds a link that leaves its folder: Vorlane/c"},
      {"a hard link", with({link("Vorlane/h", outside + "/secret", "hardlink")}),
       "The update archive holds a hard link: Vorlane/h"},
      {"a FIFO", with({Json{{"name", "Vorlane/pipe"}, {"type", "fifo"}}}),
       "The update archive holds a device, FIFO or socket: Vorlane/pipe"},
      {"a character device", with({Json{{"name", "Vorlane/tty"}, {"type", "chr"}}}),
       "The update archive holds a device, FIFO or socket: Vorlane/tty"},
      {"a setuid file", with({file("Vorlane/bin/su", "x", 04755)}),
       "The update archive holds a setuid or setgid file: Vorlane/bin/su"},
      {"a setgid file", with({file("Vorlane/bin/sg", "x", 02755)}),
       "The update archive holds a setuid or setgid file: Vorlane/bin/sg"},
      {"100,001 entries", with({Json{{"name", "Vorlane/lib/"}, {"type", "dir"}, {"repeat", 100'000}}}),
       "The update archive holds more than 100000 entries."},
      {"3 GiB declared", with({Json{{"name", "Vorlane/big"}, {"declared", 3ull << 30}}}),
       "The update archive unpacks to more than 2 GB."},
      {"no top-level folder",
       Json::array({folder("bin/"), file("bin/vorlane", "#!/bin/sh\n", 0755),
                    file("vorlane-bundle.json", R"({"version":"1.2.0"})")}),
       "The update archive must hold exactly one folder."},
      {"two top-level folders", with({folder("Other/")}), "The update archive must hold exactly one folder."},
      {"a program that cannot run", with({file("Vorlane/bin/vorlane", "#!/bin/sh\n", 0644)}),
       "The update archive's folder holds no executable bin/vorlane."},
      {"a marker for another version", bundle("Vorlane", "1.3.0", started_),
       "The update archive's folder holds no vorlane-bundle.json for version 1.2.0."},
      {"not a tar archive", nullptr, "The update archive is damaged: "},
      {"signed by another key", bundle("Vorlane", "1.2.0", started_),
       "The update was signed with another key.", "other"},
      {"unsigned", bundle("Vorlane", "1.2.0", started_), "The update signature is not a minisign signature.", ""},
  };
  // The key is real but its public half is not in config_, so the signature is well formed and
  // still has to be refused.
  minisign_.generate("other");
  // Taken once for the whole table: each row is compared with the untouched install, not with what
  // the row before left.
  const auto before = snapshot(root_);
  const auto outside_before = snapshot(outside_);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Without this the message of an earlier row could satisfy the log check of a later one.
    home_.clear_log();
    // Null entries stand for bytes that are no archive at all. They are signed like the others, so
    // the refusal comes from unpacking and not from the signature.
    make_pending(c.entries.is_null() ? std::string("not a tar archive at all") : make_archive(home_.root(), c.entries),
                 c.signer);
    const auto installed = install_update(app_, state_, config_);
    ASSERT_FALSE(installed);
    EXPECT_TRUE(installed.error().starts_with(c.error)) << installed.error();
    EXPECT_TRUE(log_has("Update install failed: " + installed.error()));
    EXPECT_EQ(snapshot(root_), before);
    EXPECT_EQ(snapshot(outside_), outside_before);
    EXPECT_EQ(beside_root(), std::vector<std::string>{"Vorlane"}) << "no staging or old folder stays";
    EXPECT_FALSE(fs::exists(home_.root() / "escape"));
    EXPECT_TRUE(pending_files_remain());
    EXPECT_EQ(restarts_, 0);
  }
}

TEST_F(UpdateInstall, AGoodArchiveReplacesTheInstallAndRestartsOnce) {
  // The archive's folder is called "Vorlane-1.2.0" here and the install "Vorlane": the name inside
  // the archive is free, and the install keeps its own.
  make_pending(make_archive(home_.root(), bundle("Vorlane-1.2.0", "1.2.0", started_)));
  ASSERT_TRUE(install_update(app_, state_, config_));
  EXPECT_EQ(read_text(root_ / "lib" / "data.txt"), "new 1.2.0");
  EXPECT_EQ(read_bundle_marker_version(root_), "1.2.0");
  EXPECT_EQ(beside_root(), std::vector<std::string>{"Vorlane"});
  // Success uses up the pending update on disk and, as checked below, in memory, so it cannot be
  // installed twice.
  EXPECT_FALSE(fs::exists(*pending_update_file_path(kPendingArchiveFile)));
  EXPECT_FALSE(fs::exists(*pending_update_file_path(kPendingVersionFile)));
  EXPECT_EQ(restarts_, 1);
  const auto held = state_.pending_update.with([](auto& pending) { return pending.has_value(); });
  EXPECT_EQ(held, false);
}

TEST_F(UpdateInstall, TheArchiveOnDiskIsCheckedAgainBeforeItIsUnpacked) {
  const std::string archive = make_archive(home_.root(), bundle("Vorlane", "1.2.0", started_));
  make_pending(archive);
  (void)state_.pending_update.with([](auto& pending) { pending.reset(); });
  const fs::path on_disk = *pending_update_file_path(kPendingArchiveFile);
  std::string changed = archive;
  // Flips a single bit in the middle. The length stays the same, so comparing sizes would not
  // notice it.
  changed[changed.size() / 2] ^= 0x20;
  std::ofstream(on_disk, std::ios::binary | std::ios::trunc) << changed;
  const auto before = snapshot(root_);

  const auto refused = install_update(app_, state_, config_);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "The update archive does not match its signature.");
  EXPECT_TRUE(log_has("Update install failed: The update archive does not match its signature."));
  EXPECT_EQ(snapshot(root_), before);
  EXPECT_EQ(beside_root(), std::vector<std::string>{"Vorlane"});
  EXPECT_TRUE(pending_files_remain());

  // The untouched file is used whole once it is back.
  std::ofstream(on_disk, std::ios::binary | std::ios::trunc) << archive;
  // No new make_pending is needed: the refusal left the release in state_ and the version file on
  // disk as they were.
  ASSERT_TRUE(install_update(app_, state_, config_));
  EXPECT_EQ(read_bundle_marker_version(root_), "1.2.0");
  EXPECT_EQ(restarts_, 1);
}

TEST_F(UpdateInstall, OrderErrorsAndAFailedSwapRollBack) {
  // Nothing is set up yet, so the check is asked for first. Once a release is known but no archive
  // is pending, the message asks for the download.
  EXPECT_EQ(install_update(app_, state_, config_).error(), "No pending update available. Run check_updates first.");
  (void)state_.available_update.with([](auto& release) { release = AvailableUpdate{.version = "1.2.0"}; });
  EXPECT_EQ(install_update(app_, state_, config_).error(), "No downloaded update. Call download_update first.");

  make_pending(make_archive(home_.root(), bundle("Vorlane", "1.2.0", started_)));
  const auto before = snapshot(root_);
  int renames = 0;
  // Takes the place of the real rename and returns 0 or an errno. The first call moves the old
  // install aside, the second, which would bring the new folder in, fails with EXDEV, and the
  // third moves the old install back.
  set_install_rename([&](const fs::path& from, const fs::path& to) {
    if (++renames == 2) return EXDEV;
    return std::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
  });
  const auto installed = install_update(app_, state_, config_);
  // Taken out before the first ASSERT can leave the test, because the function refers to the local
  // counter and would outlive it in later tests.
  set_install_rename({});
  ASSERT_FALSE(installed);
  EXPECT_EQ(installed.error(), "Could not replace the install folder: Invalid cross-device link (os error 18)");
  EXPECT_EQ(renames, 3) << "the install is renamed back";
  EXPECT_EQ(snapshot(root_), before);
  EXPECT_EQ(beside_root(), std::vector<std::string>{"Vorlane"});
  EXPECT_TRUE(pending_files_remain());
}

TEST_F(UpdateInstall, TheHostShutsDownThenStartsTheNewProgram) {
  for (const char* variable : testing_support::kProxyVariables) ::unsetenv(variable);
  const TestCa ca = TestCa::make(home_.root(), "install");
  const std::string archive = make_archive(home_.root(), bundle("Vorlane", "1.2.0", started_));
  // The port is known only once the server runs, so the manifest carries @PORT@ for it to fill in.
  // The signature covers the archive's bytes and not the manifest, so that change does no harm to
  // it.
  const Json manifest{{"version", "1.2.0"},
                      {"url", "https://127.0.0.1:@PORT@/a.tar.gz"},
                      {"signature", minisign_.sign("release", archive, false)}};
  HttpsTestServer server(home_.root(), ca,
                         {{"/stable/latest.json", {{"body", manifest.dump()}}},
                          {"/a.tar.gz", {{"body_base64", base64(archive)}}}},
                         10);
  const std::string env = host_environment() + " VORLANE_INVOKE_UPDATE_ENDPOINT='" +
                          server.url("/stable/latest.json") + "' VORLANE_INVOKE_CA_FILE='" + ca.ca.string() +
                          "' VORLANE_INVOKE_UPDATE_PUBKEY='" + key_ + "' VORLANE_INVOKE_INSTALL_ROOT='" +
                          root_.string() + "'";
  // The settings change comes right before the install, so it is lost unless the host saves its
  // state before it gives way to the new program. The last request is there to show that nothing
  // after the install is answered.
  const auto run = run_invoke_host(
      home_,
      {host_request("check_updates"), host_request("download_update"),
       Json{{"cmd", "update_settings"}, {"args", {{"patch", {{"theme", "dark"}}}}}}, host_request("install_update"),
       host_request("get_update_status")},
      env, {"vorlane://open?x=1"});
  std::vector<Json> answers;
  // Event lines are mixed in with the answers and are left out, so the indexes below match the
  // requests.
  for (const auto& line : run.lines)
    if (!line.contains("event")) answers.push_back(line);
  // The check, the download and the settings change; the install and the status request add none.
  ASSERT_EQ(answers.size(), 3u) << run.stderr_text << "\n" << Json(run.lines).dump();
  EXPECT_EQ(answers[1]["ok"]["state"], "downloaded");
  // No answer to the install, nothing read after it; the new program got the host's arguments.
  EXPECT_EQ(read_text(started_), "1.2.0 vorlane://open?x=1\n");
  EXPECT_EQ(read_bundle_marker_version(root_), "1.2.0");
  EXPECT_TRUE(read_text(home_.data_folder() / "settings.json").find("dark") != std::string::npos);
  // SQLite removes its write-ahead log when the last connection closes properly, so a file here
  // would mean the host went away with the database still open.
  EXPECT_FALSE(fs::exists(home_.root() / "data" / "com.dralix.vorlane" / "workbench.db-wal"));
  EXPECT_FALSE(fs::exists(home_.root() / "cache" / "com.dralix.vorlane" / "vorlane-pending-update.tar.gz"));
}

}  // namespace
}  // namespace vorlane::update_service
