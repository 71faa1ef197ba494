/*
 * Drives the update service from check to download and compares its status records, error texts
 * and cache files with expected ones. Most tests give a host a list of requests against a local
 * HTTPS server, then split the printed lines into answers and status events. Two tests call the
 * service functions in this process instead, to replace the write probe or to break a guard. The
 * base fixture supplies certificate, signing keys, install folder and cache paths; the derived one
 * adds a signed archive and a server with one manifest per situation. Requests in one run share
 * the host's memory, while separate runs meet only through files on disk, and several tests rest
 * on that difference.
 */
#include "services/update_service/update_service.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <memory>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "https_test_server.h"
#include "invoke_host.h"
#include "minisign_keys.h"
#include "recording_app.h"
#include "test_base64.h"

namespace vorlane::update_service {
namespace {

namespace fs = std::filesystem;
using testing_support::base64;
using testing_support::closed_port;
using testing_support::host_environment;
using testing_support::host_request;
using testing_support::HostRun;
using testing_support::HttpsTestServer;
using testing_support::Minisign;
using testing_support::read_text;
using testing_support::RecordingApp;
using testing_support::run_invoke_host;
using testing_support::TempHome;
using testing_support::TestCa;

const Json kCheck = host_request("check_updates");
const Json kDownload = host_request("download_update");
const Json kStatus = host_request("get_update_status");

// Bytes that look like nothing in particular, `size` of them.
std::string archive_bytes(std::size_t size, char seed) {
  std::string out(size, '\0');
  // The seed shifts the whole pattern: with 'a' (97) the bytes start 97, 228, 108, since 359 % 251
  // = 108. Seeds 'a' and 'z' differ by 25, so archives of equal size made from them differ at
  // every position.
  for (std::size_t i = 0; i < size; ++i) out[i] = static_cast<char>((i * 131 + static_cast<std::size_t>(seed)) % 251);
  return out;
}

// The status record with every key, as the host prints it.
Json status(const std::string& state, const std::string& message, Json fields = Json::object()) {
  // The defaults describe a supported install of 1.0.4 with nothing known about a release.
  // Comparisons are on the whole object, so a key that the host adds or drops fails a test.
  Json out{{"state", state},          {"currentVersion", "1.0.4"}, {"availableVersion", nullptr},
           {"downloadedVersion", nullptr}, {"checkedAt", nullptr},  {"releaseDate", nullptr},
           {"releaseName", nullptr},  {"releaseNotes", nullptr},   {"downloadProgressPercent", nullptr},
           {"isUpdateSupported", true}, {"message", message}};
  // A given field replaces its default, and a key missing from the defaults would be added, so a
  // misspelt name shows up as a mismatch.
  for (const auto& [key, value] : fields.items()) out[key] = value;
  return out;
}

bool is_checked_at(const Json& value) {
  // The whole string must match: UTC with exactly three decimals, such as
  // 2025-03-01T09:05:07.000Z. A null gives false before the regex is reached.
  static const std::regex form(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z)");
  return value.is_string() && std::regex_match(value.get<std::string>(), form);
}

// The events a run printed, in order, and the answers to its requests.
std::vector<Json> events_of(const HostRun& run) {
  // Splitting keeps the order within events and within answers, but not how the two were
  // interleaved, so tests can't assert that from these lists.
  std::vector<Json> out;
  for (const auto& line : run.lines)
    if (line.contains("event")) {
      EXPECT_EQ(line["event"], "update-status-changed");
      out.push_back(line["payload"]);
    }
  return out;
}
std::vector<Json> answers_of(const HostRun& run) {
  std::vector<Json> out;
  for (const auto& line : run.lines)
    if (!line.contains("event")) out.push_back(line);
  return out;
}

const char* const kNotes = "## Faster\n- Exports *twice* as fast";
const char* const kPublished = "2025-03-01T09:05:07Z";
// The same instant as kPublished in the form the status reports: the hour loses its leading zero,
// and the seconds gain a fraction while keeping theirs. Change both together.
const char* const kReleaseDate = "2025-03-01 9:05:07.0 +00:00:00";

// Holds what a host run needs. Keys and certificate are made once per test, while reset() can be
// called again between cases to undo changes to the install and the cache.
class UpdateService : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* variable : testing_support::kProxyVariables) ::unsetenv(variable);
    ca_ = TestCa::make(home_.root(), "updates");
    key_ = minisign_.generate("release");
    other_key_ = minisign_.generate("other");
    reset();
  }

  // A fresh self-contained install (its program and the marker with its
  // version) and an empty cache folder.
  void reset() const {
    fs::remove_all(root_);
    // The cache folder is removed and not created again, so put_pending has to create it. Removing
    // a path that doesn't exist is not an error, which lets the first call work too.
    fs::remove_all(cache());
    fs::create_directories(root_ / "bin");
    std::ofstream(root_ / "bin" / "vorlane") << "#!/bin/sh\nexit 0\n";
    // A file made by ofstream has no execute permission, so it is set here to make the script a
    // runnable program.
    fs::permissions(root_ / "bin" / "vorlane", fs::perms::owner_all);
    std::ofstream(root_ / "vorlane-bundle.json") << R"({"version":"1.0.4"})";
  }

  std::string environment(const std::string& endpoint, const std::string& key) const {
    // The values are wrapped in single quotes so that spaces in a path don't split them; a value
    // that itself holds a single quote would break the string. An empty key still sets the
    // variable, to nothing.
    return host_environment() + " VORLANE_INVOKE_UPDATE_ENDPOINT='" + endpoint + "' VORLANE_INVOKE_CA_FILE='" +
           ca_.ca.string() + "' VORLANE_INVOKE_UPDATE_PUBKEY='" + key + "' VORLANE_INVOKE_INSTALL_ROOT='" +
           root_.string() + "'";
  }
  HostRun host(const HttpsTestServer& server, const std::string& base, const std::vector<Json>& requests) const {
    // `base` selects the manifest: "/ed" leads to "/ed/stable/latest.json". The release public key
    // is passed each time, so a manifest signed with the other key must be refused.
    return run_invoke_host(home_, requests, environment(server.url(base + "/stable/latest.json"), key_));
  }

  // A manifest route naming an archive address on the same server.
  static Json manifest(const std::string& version, const std::string& url, const std::string& signature) {
    // The manifest is dumped to text because the route's body is a string, not nested JSON.
    return Json{{"body", Json{{"version", version},
                              {"notes", kNotes},
                              {"pub_date", kPublished},
                              {"platforms", {{"linux-x86_64", {{"url", url}, {"signature", signature}}}}}}
                             .dump()}};
  }
  // The port isn't known while the routes are being written, so the address carries a mark that is
  // replaced later. The "/http" download case expects the real port in its error text.
  static std::string local(const std::string& path) { return "https://127.0.0.1:@PORT@" + path; }
  // Archive bytes are arbitrary and needn't be valid UTF-8, which JSON text requires, hence
  // base64.
  static Json file_route(const std::string& bytes) { return Json{{"body_base64", base64(bytes)}}; }

  fs::path cache() const { return home_.root() / "cache" / "com.dralix.vorlane"; }
  fs::path pending_archive() const { return cache() / "vorlane-pending-update.tar.gz"; }
  fs::path pending_version() const { return cache() / "vorlane-pending-update.version"; }
  // Imitates what an earlier run left behind. Both files are overwritten, so cases can follow one
  // another without reset(), and binary mode keeps line ends in the version as given.
  void put_pending(const std::string& archive, const std::string& version) const {
    fs::create_directories(cache());
    std::ofstream(pending_archive(), std::ios::binary) << archive;
    std::ofstream(pending_version(), std::ios::binary) << version;
  }
  // Both files must be gone; a version file left without its archive makes this false.
  bool nothing_pending() const { return !fs::exists(pending_archive()) && !fs::exists(pending_version()); }

  // Must stay the first member: the initializers of minisign_ and root_ read it, and members are
  // initialized in declaration order.
  TempHome home_;
  TestCa ca_;
  Minisign minisign_{home_.root()};
  std::string key_, other_key_;
  fs::path root_ = home_.root() / "apps" / "Vorlane";
};

TEST_F(UpdateService, StatusesOfACheck) {
  // The archive addresses have no route here, because these cases end at the check and never ask
  // for a download.
  HttpsTestServer server(home_.root(), ca_,
                         {{"/same/stable/latest.json", manifest("1.0.4", local("/a.tar.gz"), "c2ln")},
                          {"/newer/stable/latest.json", manifest("1.2.0", local("/a.tar.gz"), "c2ln")},
                          {"/bare/stable/latest.json", {{"body", R"({"version":"v1.2.0","url":"https://x/a","signature":"c2ln"})"}}}},
                         100);
  const std::string endpoint = server.url("/newer/stable/latest.json");
  const Json checking = status("checking", "Checking for updates…");
  const auto unavailable = [](const std::string& reason) {
    return status("unavailable", "Auto-updates are unavailable: " + reason, {{"isUpdateSupported", false}});
  };
  const Json available = status("available", "Update 1.2.0 available.",
                                {{"availableVersion", "1.2.0"},
                                 {"releaseDate", kReleaseDate},
                                 {"releaseName", "Vorlane 1.2.0"},
                                 {"releaseNotes", kNotes}});

  // One configuration and what it should lead to. In `expected`, "?" as checkedAt means some
  // well-formed time, and an empty message means that only the fixed prefix is compared.
  struct Case {
    const char* name;
    std::string environment;
    // Runs after reset(), so it can damage a fresh install; left empty when the install should
    // stay whole.
    std::function<void()> prepare;
    // A missing key or an http endpoint is visible in the configuration, so support is denied at
    // once. A missing program or marker is found by the check itself: the idle status still says
    // supported, and the check's answer then says it isn't.
    bool supported;  // what the status says before any check
    Json expected;   // checkedAt is compared by its form
  };
  // The last case also covers a version written as "v1.2.0", which is reported as 1.2.0, and an
  // address given outside "platforms".
  const Case cases[] = {
      {"no key", environment(endpoint, ""), {}, false, unavailable("This build has no update public key.")},
      {"http endpoint", environment("http://127.0.0.1:1/stable/latest.json", key_), {}, false,
       unavailable("The update endpoint must use https: http://127.0.0.1:1/stable/latest.json")},
      {"no program", environment(endpoint, key_), [&] { fs::remove(root_ / "bin" / "vorlane"); }, true,
       unavailable(root_.string() + " is not a self-contained install folder: it holds no bin/vorlane.")},
      {"no marker", environment(endpoint, key_), [&] { fs::remove(root_ / "vorlane-bundle.json"); }, true,
       unavailable(root_.string() + " is not a self-contained install folder: it holds no vorlane-bundle.json with a "
                                    "version.")},
      {"marker without a version", environment(endpoint, key_),
       [&] { std::ofstream(root_ / "vorlane-bundle.json") << R"({"name":"Vorlane"})"; }, true,
       unavailable(root_.string() + " is not a self-contained install folder: it holds no vorlane-bundle.json with a "
                                    "version.")},
      {"closed port",
       environment("https://127.0.0.1:" + std::to_string(closed_port()) + "/stable/latest.json", key_), {}, true,
       status("error", "", {{"checkedAt", "?"}})},
      {"not found", environment(server.url("/gone/stable/latest.json"), key_), {}, true,
       status("error", "Update check failed: Manifest request failed with status: 404 Not Found", {{"checkedAt", "?"}})},
      {"same version", environment(server.url("/same/stable/latest.json"), key_),
       [&] { put_pending("old archive", "1.0.3"); }, true,
       status("up-to-date", "Vorlane is up to date.", {{"checkedAt", "?"}})},
      {"newer version", environment(endpoint, key_), {}, true, [&] {
         Json out = available;
         out["checkedAt"] = "?";
         return out;
       }()},
      {"no date, no notes, top-level address", environment(server.url("/bare/stable/latest.json"), key_), {}, true,
       status("available", "Update 1.2.0 available.",
              {{"availableVersion", "1.2.0"}, {"releaseName", "Vorlane 1.2.0"}, {"checkedAt", "?"}})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    reset();
    if (c.prepare) c.prepare();
    // The status is asked for first, so its answer shows the state before the check has changed
    // anything.
    const auto run = run_invoke_host(home_, {kStatus, kCheck}, c.environment);
    const auto answers = answers_of(run);
    ASSERT_EQ(answers.size(), 2u) << run.stderr_text;
    // Before any check: idle, supported as the configuration says.
    EXPECT_EQ(answers[0]["ok"], status("idle", "Idle.", {{"isUpdateSupported", c.supported}}));
    // A copy, because the replacements below must not alter answers[1], which is later compared
    // with the event in full, time included.
    Json result = answers[1]["ok"];
    if (c.expected["checkedAt"] == "?") {
      EXPECT_TRUE(is_checked_at(result["checkedAt"])) << result;
      result["checkedAt"] = "?";
    }
    // Used for the closed port, where the rest of the text comes from the failed connection and
    // isn't pinned here.
    if (c.expected["message"] == "") {
      EXPECT_TRUE(result["message"].get<std::string>().starts_with("Update check failed: ")) << result;
      result["message"] = "";
    }
    EXPECT_EQ(result, c.expected);
    // "checking", then the result itself.
    const auto events = events_of(run);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0], checking);
    EXPECT_EQ(events[1], answers[1]["ok"]);
    // This case planted a pending 1.0.3; being up to date must clear it from the cache.
    if (c.expected["state"] == "up-to-date") {
      EXPECT_TRUE(nothing_pending());
    }
  }
}

TEST_F(UpdateService, TheInstallFolderMustSitInAWritableFolder) {
  const UpdateConfig config{.endpoint = "https://127.0.0.1:1/stable/latest.json",
                            .public_key = key_,
                            .install_root = root_ / ""};
  std::vector<fs::path> probed;
  set_writable_probe([&](const fs::path& folder) {
    probed.push_back(folder);
    return false;
  });
  const auto refused = prepare_checker(config);
  // Put back before the first ASSERT, which may leave the test early: the probe refers to the
  // local `probed` and would outlive it.
  set_writable_probe({});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "The folder " + root_.parent_path().string() + " that holds the install is not writable.");
  EXPECT_EQ(probed, std::vector<fs::path>{root_.parent_path()});
  // The same configuration passes with the default probe, which shows that the probe alone caused
  // the refusal.
  EXPECT_TRUE(prepare_checker(config)) << "root may write anywhere";

  // The same refusal reaches the status, which then says updates are unsupported.
  AppState state(nullptr);
  RecordingApp app;
  set_writable_probe([](const fs::path&) { return false; });
  const UpdateStatus answer = check_updates(app, state, config, "1.0.4");
  set_writable_probe({});
  EXPECT_EQ(answer.state, "unavailable");
  EXPECT_FALSE(answer.is_update_supported);
  // The refusal comes before any request, so no check time is recorded.
  EXPECT_FALSE(answer.checked_at);
}

// Throwing while a guard is held breaks it for later use. The service must then behave as if the
// guarded value were absent, instead of passing the failure on.
TEST_F(UpdateService, BrokenGuardsReadAsNothing) {
  const UpdateConfig supported{.endpoint = "https://127.0.0.1:1/stable/latest.json", .public_key = key_};
  AppState state(nullptr);
  RecordingApp app;
  (void)state.update_status.with([](UpdateStatus&) -> Status { throw std::runtime_error("half-way"); });
  (void)state.available_update.with([](auto&) -> Status { throw std::runtime_error("half-way"); });

  // The initial status, with support as the configuration gives it.
  UpdateStatus expected = initial_status(true);
  // The fallback record takes its version from the argument of get_update_status, not from the
  // stored status.
  expected.current_version = "1.0.4";
  EXPECT_EQ(get_update_status(state, supported, "1.0.4"), expected);
  // Without an endpoint and a key the fallback must deny support, so that field is worked out from
  // the configuration even when the guard is broken.
  expected.is_update_supported = false;
  EXPECT_EQ(get_update_status(state, UpdateConfig{}, "1.0.4"), expected);

  // Writes are skipped, events still go out.
  const UpdateStatus stored = set_update_status(app, state, initial_status(true));
  EXPECT_EQ(app.events.size(), 1u);
  EXPECT_EQ(app.events[0].payload, to_json(stored));
  // The available release sits behind the second broken guard, so the download ends just as it
  // would before any check.
  const auto download = download_update(app, state, supported, "1.0.4");
  ASSERT_FALSE(download);
  EXPECT_EQ(download.error(), "No update is available. Run check_updates first.");
}

// Adds a server whose manifests mostly offer the same 300,000-byte archive and differ in one
// detail, such as signature, version or address.
class UpdateDownloads : public UpdateService {
 protected:
  void SetUp() override {
    // Has to come first: the signing below needs the generated keys, and the server needs the
    // certificate.
    UpdateService::SetUp();
    archive_ = archive_bytes(300 * 1000, 'a');
    const std::string small = archive_bytes(20 * 1000, 'c');
    // Made over the large archive, so manifests that reuse it while naming another file are meant
    // for downloads that stop before verification.
    const std::string signature = minisign_.sign("release", archive_, false);
    const auto at = [](const std::string& base, Json route) { return std::pair(base + "/stable/latest.json", route); };
    Json routes = Json::object();
    const std::pair<std::string, Json> entries[] = {
        at("/ed", manifest("1.2.0", local("/ed.tar.gz"), signature)),
        at("/legacy", manifest("1.2.0", local("/ed.tar.gz"), minisign_.sign("release", archive_, true))),
        at("/chunked", manifest("1.2.0", local("/chunked.tar.gz"), minisign_.sign("release", small, false))),
        at("/newer", manifest("1.3.0", local("/ed.tar.gz"), signature)),
        at("/badsig", manifest("1.2.0", local("/ed.tar.gz"), minisign_.sign("release", small, false))),
        at("/otherkey", manifest("1.2.0", local("/ed.tar.gz"), minisign_.sign("other", archive_, false))),
        at("/missing", manifest("1.2.0", local("/nothing.tar.gz"), signature)),
        at("/http", manifest("1.2.0", "http://127.0.0.1:@PORT@/ed.tar.gz", signature)),
        at("/file", manifest("1.2.0", "file:///etc/hostname", signature)),
        at("/huge", manifest("1.2.0", local("/huge.tar.gz"), signature)),
        {"/ed.tar.gz", file_route(archive_)},
        {"/chunked.tar.gz", [&] {
           Json route = file_route(small);
           // Chunked transfer carries no total length, so the host can't work out a percentage.
           route["chunked"] = true;
           return route;
         }()},
        {"/huge.tar.gz", [&] {
           Json route = file_route(small);
           // Declares 600 MB, or 629,145,600 bytes, while the body has 20,000. Passing the 512 MB
           // limit can therefore only be noticed from the declared length.
           route["content_length"] = 600ull << 20;
           return route;
         }()},
    };
    for (const auto& [path, route] : entries) routes[path] = route;
    server_ = std::make_unique<HttpsTestServer>(home_.root(), ca_, routes, 1000);
  }

  HostRun host(const std::string& base, const std::vector<Json>& requests) const {
    // This overload hides the base one, so the call needs the class name to reach it.
    return UpdateService::host(*server_, base, requests);
  }

  std::string archive_;
  // Built in SetUp once the routes are known. As a member of the derived class it is destroyed
  // before home_, whose folder it was given.
  std::unique_ptr<HttpsTestServer> server_;
};

TEST_F(UpdateDownloads, DownloadsAndVerifiesBothSignatureForms) {
  for (const char* base : {"/ed", "/legacy"}) {
    SCOPED_TRACE(base);
    reset();
    const auto run = host(base, {kCheck, kDownload});
    const auto answers = answers_of(run);
    ASSERT_EQ(answers.size(), 2u) << run.stderr_text;
    // The download's own statuses leave out date, name and notes; these come back with the next
    // check, as PendingFilesAcrossRuns shows.
    const Json downloaded = status("downloaded", "1.2.0 downloaded. Restart to install.",
                                   {{"availableVersion", "1.2.0"},
                                    {"downloadedVersion", "1.2.0"},
                                    {"downloadProgressPercent", 100.0}});
    EXPECT_EQ(answers[1]["ok"], downloaded) << answers[1];

    // checking, available, then the download's own events in the order sent.
    const auto events = events_of(run);
    // Two events from the check, one at the start, at least two for progress and the final one
    // make six.
    ASSERT_GE(events.size(), 6u);
    EXPECT_EQ(events[2], status("downloading", "Downloading 1.2.0…",
                                {{"availableVersion", "1.2.0"}, {"downloadProgressPercent", 0.0}}));
    double last = 0;
    // The bound skips the closing "downloaded" event, which is compared separately below.
    for (std::size_t i = 3; i + 1 < events.size(); ++i) {
      const double percent = events[i]["downloadProgressPercent"];
      EXPECT_GT(percent, last);
      last = percent;
      // The record keeps the exact percentage while the text shows a whole number. nearbyint
      // rounds halves to the even neighbour by default, so 12.5 reads as 12% and 37.5 as 38%.
      const std::string whole = std::to_string(static_cast<long>(std::nearbyint(percent)));
      EXPECT_EQ(events[i], status("downloading", "Downloading 1.2.0 (" + whole + "%)",
                                  {{"availableVersion", "1.2.0"}, {"downloadProgressPercent", percent}}));
    }
    // Progress reaches 100 in an event of its own before "downloaded" is sent.
    EXPECT_EQ(last, 100.0);
    EXPECT_EQ(events.back(), downloaded);
    EXPECT_EQ(read_text(pending_archive()), archive_);
    EXPECT_EQ(read_text(pending_version()), "1.2.0");
  }
}

TEST_F(UpdateDownloads, NoDeclaredLengthGivesZeroPercent) {
  const auto run = host("/chunked", {kCheck, kDownload});
  ASSERT_EQ(answers_of(run).size(), 2u) << run.stderr_text;
  EXPECT_EQ(answers_of(run)[1]["ok"]["state"], "downloaded");
  const auto events = events_of(run);
  ASSERT_GT(events.size(), 5u) << "one event per piece";
  for (std::size_t i = 2; i + 1 < events.size(); ++i) {
    EXPECT_EQ(events[i]["downloadProgressPercent"], 0.0);
    // Event 2 marks the start and has no percentage in its text; the later ones show 0%, though
    // the download does move on.
    EXPECT_EQ(events[i]["message"], i == 2 ? "Downloading 1.2.0…" : "Downloading 1.2.0 (0%)");
  }
}

TEST_F(UpdateDownloads, AFailedDownloadWritesNothingAndOffersTheDownloadAgain) {
  const std::string port = std::to_string(server_->port());
  // "/badsig" has the right key over the wrong bytes, and "/otherkey" the right bytes under a key
  // the host wasn't given, so the two failures need different texts.
  const std::pair<const char*, std::string> cases[] = {
      {"/badsig", "The update archive does not match its signature."},
      {"/otherkey", "The update was signed with another key."},
      {"/missing", "Download request failed with status: 404 Not Found"},
      {"/http", "The update download address does not use https: http://127.0.0.1:" + port + "/ed.tar.gz"},
      {"/file", "The update download address does not use https: file:///etc/hostname"},
      {"/huge", "Update archive exceeds maximum size of 512 MB"},
  };
  // The check time is null here although the check had set one: the record is built anew from the
  // release after the failure.
  const Json offered = status("available", "Update 1.2.0 available.",
                              {{"availableVersion", "1.2.0"},
                               {"releaseDate", kReleaseDate},
                               {"releaseName", "Vorlane 1.2.0"},
                               {"releaseNotes", kNotes}});
  for (const auto& [base, text] : cases) {
    SCOPED_TRACE(base);
    reset();
    // The closing status request shows that the stored state agrees with the last event, so a
    // client that missed the event sees the same offer.
    const auto run = host(base, {kCheck, kDownload, kStatus});
    const auto answers = answers_of(run);
    ASSERT_EQ(answers.size(), 3u) << run.stderr_text;
    EXPECT_EQ(answers[1], (Json{{"error", text}}));
    EXPECT_EQ(events_of(run).back(), offered);
    EXPECT_EQ(answers[2]["ok"], offered);
    EXPECT_TRUE(nothing_pending());
  }
}

TEST_F(UpdateDownloads, PendingFilesAcrossRuns) {
  const auto check_state = [&](const std::string& base) {
    const auto run = host(base, {kCheck});
    // An EXPECT and not an ASSERT, which can't be used in a lambda that returns a value. With no
    // answer the result is a null Json, and the caller's comparison then fails too.
    EXPECT_EQ(answers_of(run).size(), 1u) << run.stderr_text;
    return answers_of(run).empty() ? Json() : answers_of(run)[0]["ok"];
  };

  // A download in one run is found by a check in the next, with the release's details.
  ASSERT_EQ(answers_of(host("/ed", {kCheck, kDownload}))[1]["ok"]["state"], "downloaded");
  Json found = check_state("/ed");
  EXPECT_TRUE(is_checked_at(found["checkedAt"]));
  // The time differs from run to run, so its form is tested above and the value is set aside for
  // the full comparison.
  found["checkedAt"] = nullptr;
  EXPECT_EQ(found, status("downloaded", "1.2.0 downloaded. Restart to install.",
                          {{"availableVersion", "1.2.0"},
                           {"downloadedVersion", "1.2.0"},
                           {"downloadProgressPercent", 100.0},
                           {"releaseDate", kReleaseDate},
                           {"releaseName", "Vorlane 1.2.0"},
                           {"releaseNotes", kNotes}}));

  struct Case {
    const char* name;
    std::string archive, version, base;
    const char* state;  // what the check reports; "available" also removes both files
  };
  // White space around the version is ignored: " \t1.2.0 \r\n" counts as 1.2.0. The version must
  // then equal the release on offer, so 1.2.0 on disk is dropped once 1.3.0 is out. In the last
  // two rows the version fits and only verifying the archive again can tell; the first of them
  // even keeps the length.
  const Case cases[] = {
      {"a line end after the version", archive_, "1.2.0\n", "/ed", "downloaded"},
      {"white space around it", archive_, " \t1.2.0 \r\n", "/ed", "downloaded"},
      {"an empty version file", archive_, "", "/ed", "available"},
      {"only white space", archive_, " \n", "/ed", "available"},
      {"another version on disk", archive_, "1.1.0", "/ed", "available"},
      {"a newer release than the one on disk", archive_, "1.2.0", "/newer", "available"},
      {"the archive replaced by other bytes", archive_bytes(archive_.size(), 'z'), "1.2.0", "/ed", "available"},
      {"the archive cut short", archive_.substr(0, 1000), "1.2.0", "/ed", "available"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    put_pending(c.archive, c.version);
    EXPECT_EQ(check_state(c.base)["state"], c.state);
    // Wrapped in string_view because == on two char pointers would compare addresses, not text.
    if (std::string_view(c.state) == "available") {
      EXPECT_TRUE(nothing_pending());
    }
  }

  // A version file without its archive is nothing pending.
  put_pending(archive_, "1.2.0");
  // The version file stays behind alone, and the check has to remove it as well.
  fs::remove(pending_archive());
  EXPECT_EQ(check_state("/ed")["state"], "available");
  EXPECT_TRUE(nothing_pending());
}

TEST_F(UpdateDownloads, AnArchiveThatCannotBeCachedStaysInMemory) {
  // A file where the cache folder must be: nothing can be written below it.
  fs::create_directories(cache().parent_path());
  std::ofstream(cache()) << "in the way";
  // All three requests go to one run, since an archive held in memory is gone once the host ends.
  const auto run = host("/ed", {kCheck, kDownload, kCheck});
  const auto answers = answers_of(run);
  ASSERT_EQ(answers.size(), 3u) << run.stderr_text;
  EXPECT_EQ(answers[1]["ok"]["state"], "downloaded");
  EXPECT_EQ(answers[2]["ok"]["state"], "downloaded");
  // The failed write is reported on stderr only; the download still answers "downloaded".
  EXPECT_NE(run.stderr_text.find("Could not cache update download: Not a directory (os error 20)"), std::string::npos)
      << run.stderr_text;
  EXPECT_EQ(read_text(cache()), "in the way");
}

TEST_F(UpdateDownloads, AfterACacheClearTheArchiveInMemoryStillCounts) {
  // The clear comes between download and second check, so that check finds no files and has to use
  // the copy in memory.
  const auto run = host("/ed", {kCheck, kDownload, host_request("clear_app_cache"), kCheck});
  const auto answers = answers_of(run);
  ASSERT_EQ(answers.size(), 4u) << run.stderr_text;
  EXPECT_EQ(answers[3]["ok"]["state"], "downloaded");
  EXPECT_EQ(answers[3]["ok"]["releaseNotes"], kNotes);
  // Finding the archive in memory must not write it back to the folder the user has just cleared.
  EXPECT_TRUE(nothing_pending());
  // The next run has only the cleared folder: the release is offered again.
  EXPECT_EQ(answers_of(host("/ed", {kCheck}))[0]["ok"]["state"], "available");
}

}  // namespace
}  // namespace vorlane::update_service
