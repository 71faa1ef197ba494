/*
 * Checks how files that the desktop asks the application to open become a list of paths. A
 * request's JSON payload is parsed into URLs, local file URLs are turned into paths, the paths are
 * appended to pending_open_paths in AppState, and an open-files event announces them. Two tables
 * cover the parsing steps, OpenRequests calls handle_open_urls on a state of its own, and the
 * OpenWithSetup tests run setup_hook first and then take the state and the listener from the app.
 */
#include "lib/open_with.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "lib/setup_hook.h"
#include "recording_app.h"
#include "temp_home.h"

namespace vorlane {
namespace {

using testing_support::RecordingApp;
using testing_support::TempHome;

struct PathCase {
  const char* name;
  std::string url;
  // No value means that the URL names no local file; the root URL still gives "/".
  std::optional<std::string> path;
};

class UrlToPath : public testing::TestWithParam<PathCase> {};

TEST_P(UrlToPath, OnlyLocalFileUrlsYieldAPath) { EXPECT_EQ(url_to_path(GetParam().url), GetParam().path); }

// The URL is split before it is decoded: %23 ends up as # inside the name, while a bare # starts
// the fragment, which is dropped. Dot segments are resolved even when encoded, so
// /tmp/x/%2E%2e/a.pdf gives /tmp/a.pdf. Bytes that are not UTF-8 become U+FFFD, an encoded NUL
// refuses the URL, and an empty host or localhost counts as local. Case names become part of the
// test names, so they may hold only letters, digits and underscores and must not repeat.
INSTANTIATE_TEST_SUITE_P(
    Table, UrlToPath,
    testing::Values(
        PathCase{"plain", "file:///home/u/a.pdf", "/home/u/a.pdf"},
        PathCase{"localhost", "file://localhost/home/u/a.pdf", "/home/u/a.pdf"},
        PathCase{"localhost_in_capitals", "file://LOCALHOST/a.pdf", "/a.pdf"},
        PathCase{"scheme_in_capitals", "FILE:///a.pdf", "/a.pdf"},
        PathCase{"encoded_space", "file:///home/u/My%20Scan.pdf", "/home/u/My Scan.pdf"},
        PathCase{"encoded_utf8", "file:///tmp/r%C3%A9sum%C3%A9.pdf", "/tmp/r\u00e9sum\u00e9.pdf"},
        PathCase{"raw_utf8", "file:///tmp/\u540d\u524d.pdf", "/tmp/\u540d\u524d.pdf"},
        PathCase{"invalid_utf8_replaced", "file:///tmp/a%FFb%C3.pdf", "/tmp/a\uFFFDb\uFFFD.pdf"},
        PathCase{"encoded_slash_stays_in_the_name", "file:///tmp/a%2Fb.pdf", "/tmp/a/b.pdf"},
        PathCase{"a_lone_percent_is_kept", "file:///tmp/100%.pdf", "/tmp/100%.pdf"},
        PathCase{"query_and_fragment_dropped", "file:///tmp/a.pdf?x=1#page=2", "/tmp/a.pdf"},
        PathCase{"encoded_hash_kept", "file:///tmp/a%23b.pdf", "/tmp/a#b.pdf"},
        PathCase{"dot_segments_resolved", "file:///tmp/x/../y/./a.pdf", "/tmp/y/a.pdf"},
        PathCase{"encoded_dot_segments_resolved", "file:///tmp/x/%2E%2e/a.pdf", "/tmp/a.pdf"},
        PathCase{"no_climbing_above_the_root", "file:///../../etc/a.pdf", "/etc/a.pdf"},
        PathCase{"backslash_separates", "file:///tmp\\a.pdf", "/tmp/a.pdf"},
        PathCase{"single_slash", "file:/tmp/a.pdf", "/tmp/a.pdf"},
        PathCase{"root", "file:///", "/"},
        PathCase{"surrounding_white_space", "  file:///a.pdf\n", "/a.pdf"},
        PathCase{"encoded_nul", "file:///tmp/a.pdf%00.txt", std::nullopt},
        PathCase{"another_host", "file://server/share/a.pdf", std::nullopt},
        PathCase{"an_ip_host", "file://[::1]/a.pdf", std::nullopt},
        PathCase{"https", "https://example.org/a.pdf", std::nullopt},
        PathCase{"custom_scheme", "vorlane://open?file=/a.pdf", std::nullopt},
        PathCase{"mailto", "mailto:someone@example.org", std::nullopt},
        PathCase{"a_bare_path", "/tmp/a.pdf", std::nullopt},
        PathCase{"empty", "", std::nullopt},
        PathCase{"a_port_on_a_file_host", "file://localhost:80/a.pdf", std::nullopt}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(UrlToPath, LaunchUrlsKeepTheirOrderAndDropTheRest) {
  // Unusable entries are skipped one by one, whereas the payload parser below refuses the whole
  // list. The repeated /b.pdf stays.
  EXPECT_EQ(paths_from_urls({"file:///b.pdf", "https://example.org/", "file:///a.png", "nonsense", "file:///b.pdf"}),
            (std::vector<std::string>{"/b.pdf", "/a.png", "/b.pdf"}));
}

struct PayloadCase {
  const char* name;
  std::string payload;
  // No value stands for a refused payload, which differs from the empty list that [] gives.
  std::optional<std::vector<std::string>> urls;
};

class OpenPayload : public testing::TestWithParam<PayloadCase> {};

TEST_P(OpenPayload, OnlyAnArrayOfUrlTexts) { EXPECT_EQ(parse_open_urls_payload(GetParam().payload), GetParam().urls); }

using Urls = std::vector<std::string>;

// One bad element refuses the whole payload, even beside a good file URL. URLs of other schemes
// pass, as this step checks their form and not whether they name a file. White space around the
// array is accepted, other text after it is not.
INSTANTIATE_TEST_SUITE_P(
    Table, OpenPayload,
    testing::Values(
        PayloadCase{"two_files", R"(["file:///a.pdf","file:///b.pdf"])", Urls{"file:///a.pdf", "file:///b.pdf"}},
        PayloadCase{"white_space_around", " \n\t[ \"https://example.org/\" ]\r\n ", Urls{"https://example.org/"}},
        PayloadCase{"empty_array", "[]", Urls{}},
        PayloadCase{"custom_scheme_and_mailto", R"(["vorlane://x","mailto:a@b.c"])",
                    Urls{"vorlane://x", "mailto:a@b.c"}},
        PayloadCase{"a_file_and_a_malformed_url", R"(["file:///a.pdf","not a url"])", std::nullopt},
        PayloadCase{"a_relative_reference", R"(["/tmp/a.pdf"])", std::nullopt},
        PayloadCase{"an_empty_text", R"([""])", std::nullopt},
        PayloadCase{"an_http_url_without_host", R"(["http:///"])", std::nullopt},
        PayloadCase{"a_bad_port", R"(["http://example.org:99999/"])", std::nullopt},
        PayloadCase{"a_letter_port", R"(["https://example.org:x/"])", std::nullopt},
        PayloadCase{"a_space_in_a_host", R"(["https://exa mple.org/"])", std::nullopt},
        PayloadCase{"a_broken_ipv6_host", R"(["https://[::1/"])", std::nullopt},
        PayloadCase{"a_scheme_starting_with_a_digit", R"(["1file:///a"])", std::nullopt},
        PayloadCase{"a_number_element", R"(["file:///a.pdf", 3])", std::nullopt},
        PayloadCase{"a_nested_array", R"([["file:///a.pdf"]])", std::nullopt},
        PayloadCase{"an_object", R"({"url":"file:///a.pdf"})", std::nullopt},
        PayloadCase{"a_bare_text", R"("file:///a.pdf")", std::nullopt},
        PayloadCase{"trailing_characters", R"(["file:///a.pdf"]x)", std::nullopt},
        PayloadCase{"two_arrays", R"([] [])", std::nullopt},
        PayloadCase{"not_json", "file:///a.pdf", std::nullopt},
        PayloadCase{"empty", "", std::nullopt},
        PayloadCase{"invalid_utf8_in_a_text", "[\"file:///a\xff.pdf\"]", std::nullopt}),
    [](const auto& p) { return std::string(p.param.name); });

std::vector<std::string> pending(AppState& state) {
  // The deduced return type drops the reference, so a copy leaves the callback. The result is
  // dereferenced unchecked, so this is not for a list that a throwing callback has broken.
  return *state.pending_open_paths.with([](auto& paths) { return paths; });
}

class OpenRequests : public testing::Test {
 protected:
  TempHome home_;
  RecordingApp app_;
  AppState state_{nullptr};
};

TEST_F(OpenRequests, EachRequestAppendsItsPathsAndSendsOneEvent) {
  handle_open_urls(app_, state_, R"(["file:///docs/My%20Scan.pdf"])");
  // Repeats the first path and adds a web URL: the repeat is kept and the web URL dropped, so this
  // request brings two paths.
  handle_open_urls(app_, state_, R"(["file:///docs/My%20Scan.pdf","https://example.org/","file:///docs/b.png"])");

  EXPECT_EQ(pending(state_), (std::vector<std::string>{"/docs/My Scan.pdf", "/docs/My Scan.pdf", "/docs/b.png"}));
  // One event per request, not per path. Its data is null; the paths themselves are in the state.
  EXPECT_EQ(app_.events, (std::vector<RecordingApp::Event>{{"open-files", nullptr}, {"open-files", nullptr}}));
  // The count is that of the single request, so the second record says 2 although the list now
  // holds 3.
  EXPECT_EQ(home_.log_records(), (std::vector<std::string>{
                                     "[vorlane_desktop_lib][INFO] OS open-with (running): received 1 path(s)",
                                     "[vorlane_desktop_lib][INFO] OS open-with (running): received 2 path(s)"}));
}

TEST_F(OpenRequests, RequestsWithoutLocalFilesDoNothing) {
  // The payload with "::" holds a good file URL too, but its malformed neighbour makes the parser
  // refuse them both.
  for (const char* payload : {R"(["https://example.org/a.pdf"])", R"(["vorlane://open"])", "[]",
                              R"(["file:///a.pdf","::"])", R"(["file://server/a.pdf"])", "nonsense"})
    handle_open_urls(app_, state_, payload);
  EXPECT_TRUE(pending(state_).empty());
  EXPECT_TRUE(app_.events.empty());
  EXPECT_TRUE(home_.log_records().empty());
}

TEST_F(OpenRequests, ABrokenListLosesThePathsButStillSendsTheEvent) {
  (void)state_.pending_open_paths.with([](auto&) -> int { throw std::runtime_error("half-written"); });
  // Drops whatever the throwing callback may have caused to be logged, so the records compared
  // below come from handle_open_urls alone.
  home_.clear_log();

  handle_open_urls(app_, state_, R"(["file:///a.pdf"])");
  EXPECT_EQ(app_.events, (std::vector<RecordingApp::Event>{{"open-files", nullptr}}));
  // The count is of paths received, so it is 1 although the path could not be stored.
  EXPECT_EQ(home_.log_records(), std::vector<std::string>{
                                     "[vorlane_desktop_lib][INFO] OS open-with (running): received 1 path(s)"});
  EXPECT_FALSE(state_.pending_open_paths.lock());
}

// Through the setup hook as the shell runs it: launch files are parked with no
// event, and the subscription carries later requests into the same list.
TEST(OpenWithSetup, LaunchFilesAreParkedAndLaterRequestsAppended) {
  TempHome home;
  RecordingApp app;
  // Must be set before setup_hook, which reads the launch URLs while it runs. The web URL is left
  // out and %20 is decoded, which leaves two paths.
  app.launch = {"file:///docs/a.pdf", "https://example.org/", "file://localhost/docs/b%20c.pdf"};
  ASSERT_TRUE(setup_hook(app));
  const auto state = app.state<AppState>();
  ASSERT_NE(state, nullptr);
  EXPECT_EQ(pending(*state), (std::vector<std::string>{"/docs/a.pdf", "/docs/b c.pdf"}));
  EXPECT_TRUE(app.events.empty());

  ASSERT_EQ(app.open_listeners.size(), 1u);
  // Plays the shell handing over a request while the application runs; the listener takes the raw
  // JSON payload.
  app.open_listeners.front()(R"(["file:///docs/a.pdf"])");
  EXPECT_EQ(pending(*state), (std::vector<std::string>{"/docs/a.pdf", "/docs/b c.pdf", "/docs/a.pdf"}));
  EXPECT_EQ(app.events, (std::vector<RecordingApp::Event>{{"open-files", nullptr}}));
  EXPECT_EQ(home.log_records(), (std::vector<std::string>{
                                    "[vorlane_desktop_lib][INFO] OS open-with (cold start): buffering 2 path(s)",
                                    "[vorlane_desktop_lib][INFO] OS open-with (running): received 1 path(s)"}));
}

TEST(OpenWithSetup, LaunchUrlsWithoutFilesLogNothing) {
  TempHome home;
  RecordingApp app;
  app.launch = {"https://example.org/", "mailto:a@b.c"};
  ASSERT_TRUE(setup_hook(app));
  EXPECT_TRUE(pending(*app.state<AppState>()).empty());
  EXPECT_TRUE(home.log_records().empty());
}

}  // namespace
}  // namespace vorlane
