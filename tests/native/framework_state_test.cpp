/*
 * Exercises what the framework keeps on disk and how it hands out answers and threads: window
 * states, the JSON store, replies and the blocking pool. The tests that use files write into a
 * temporary folder held by a shared fixture, which two aliases turn into separately named suites.
 * They check both directions, reading files written by hand and parsing files the code has saved.
 * The reply tests rely on scopes ending, and the store and pool tests wait in bounded polling
 * loops for work on other threads.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

#include "base/runtime.h"
#include "framework/invocation.h"
#include "framework/store.h"
#include "framework/window_state.h"
#include "temp_home.h"

namespace vorlane::framework {
namespace {

namespace fs = std::filesystem;

class TempDir : public testing::Test {
 protected:
  testing_support::TempHome home_;
  // Initialised from `home_`, which therefore has to stay declared above it.
  const fs::path& dir_ = home_.root();
};

using WindowStateFile = TempDir;

TEST_F(WindowStateFile, RoundTripNeverKeepsVisibility) {
  WindowStates states;
  // `visible` is set on purpose, so that its absence after loading shows it was dropped and not
  // merely never given.
  states["main"] = WindowState{.width = 1000, .height = 700, .x = 10, .y = 20, .maximized = true, .visible = true,
                               .decorated = true, .fullscreen = false};
  ASSERT_TRUE(save_window_states(dir_ / ".window-state.json", states, kSavedWindowState));
  const auto loaded = load_window_states(dir_ / ".window-state.json", kSavedWindowState);
  ASSERT_EQ(loaded.count("main"), 1u);
  const auto& s = loaded.at("main");
  EXPECT_EQ(s.width, 1000);
  EXPECT_EQ(s.height, 700);
  EXPECT_EQ(s.x, 10);
  EXPECT_EQ(s.y, 20);
  EXPECT_EQ(s.maximized, true);
  EXPECT_EQ(s.decorated, true);
  EXPECT_EQ(s.fullscreen, false);
  EXPECT_FALSE(s.visible.has_value());
  const std::string text = testing_support::read_text(dir_ / ".window-state.json");
  // Looking at the raw text shows that the flag is not written at all; the loaded state alone
  // could not tell that from a flag ignored while reading.
  EXPECT_EQ(text.find("visible"), std::string::npos);
}

TEST_F(WindowStateFile, VisibilityInAnOldFileIsIgnored) {
  // The unnamed stream is flushed and closed at the semicolon, before the file is loaded.
  std::ofstream(dir_ / "w.json") << R"({"main":{"width":900,"height":650,"visible":false}})";
  const auto loaded = load_window_states(dir_ / "w.json", kSavedWindowState);
  EXPECT_EQ(loaded.at("main").width, 900);
  EXPECT_FALSE(loaded.at("main").visible.has_value());
}

TEST_F(WindowStateFile, BrokenOrMissingFileMeansNoState) {
  EXPECT_TRUE(load_window_states(dir_ / "absent.json", kSavedWindowState).empty());
  // The text breaks off inside a number, as after an interrupted write. Nothing of it is used, not
  // even the part that could be read.
  std::ofstream(dir_ / "torn.json") << R"({"main":{"width":9)";
  EXPECT_TRUE(load_window_states(dir_ / "torn.json", kSavedWindowState).empty());
}

struct FitCase {
  const char* name;
  WindowState stored;
  WindowState fitted;
};

// gtest finds this by argument lookup and prints the case's name in failure messages instead of
// its raw bytes.
void PrintTo(const FitCase& c, std::ostream* out) { *out << c.name; }

class FitToScreens : public testing::TestWithParam<FitCase> {};

// A primary 1920 x 1050 work area and a 1280 x 1000 one to its right.
TEST_P(FitToScreens, ClampsTheSizeAndDropsAPositionOnNoMonitor) {
  // The first area covers x from 0 to 1920 and y from 30 to 1080; the second takes over at x =
  // 1920 and reaches to 3200.
  const ScreenArea areas[] = {{0, 30, 1920, 1050}, {1920, 0, 1280, 1000}};
  const WindowState fitted = fit_to_screens(GetParam().stored, areas);
  // Writes a state as one string, with "-" for an unset field, so that unset and 0 stay distinct:
  // a size without a position reads "1920x1050@-,-". Only size and position are compared.
  const auto text = [](const WindowState& s) {
    const auto n = [](const std::optional<int>& v) { return v ? std::to_string(*v) : std::string("-"); };
    return n(s.width) + "x" + n(s.height) + "@" + n(s.x) + "," + n(s.y);
  };
  EXPECT_EQ(text(fitted), text(GetParam().fitted));
}

// Sizes are cut to the area the window lies on: x = 2000 falls in the second, so 3000 x 3000
// becomes 1280 x 1000 and the position stays. Without a usable position the first area sets the
// limit, so 5000 x 600 becomes 1920 x 600. A position is kept or dropped, not moved: y = 0
// survives although the first area starts at 30.
INSTANTIATE_TEST_SUITE_P(
    Table, FitToScreens,
    testing::Values(
        FitCase{"fits_already", {.width = 860, .height = 700, .x = 100, .y = 80}, {.width = 860, .height = 700, .x = 100, .y = 80}},
        FitCase{"far_too_large", {.width = 100000, .height = 100000, .x = 0, .y = 0}, {.width = 1920, .height = 1050, .x = 0, .y = 0}},
        FitCase{"far_off_screen", {.width = 860, .height = 700, .x = 50000, .y = -40000}, {.width = 860, .height = 700}},
        FitCase{"too_large_and_off_screen", {.width = 100000, .height = 100000, .x = 90000, .y = 90000}, {.width = 1920, .height = 1050}},
        FitCase{"mostly_on_the_second", {.width = 3000, .height = 3000, .x = 2000, .y = 10}, {.width = 1280, .height = 1000, .x = 2000, .y = 10}},
        FitCase{"no_position", {.width = 5000, .height = 600}, {.width = 1920, .height = 600}},
        FitCase{"position_only_off_screen", {.x = -5000, .y = 10}, {}}),
    [](const auto& p) { return std::string(p.param.name); });

// The table's suite is registered as `Table/FitToScreens`, so this plain test can share the name
// without a clash of fixtures.
TEST(FitToScreens, WithoutMonitorsNothingChanges) {
  const WindowState stored{.width = 100000, .height = 100000, .x = 5, .y = 5};
  const WindowState fitted = fit_to_screens(stored, {});
  EXPECT_EQ(fitted.width, 100000);
  EXPECT_EQ(fitted.x, 5);
}

using Store = TempDir;

TEST_F(Store, TextThatIsNotUtf8IsSavedReplacedInsteadOfThrowing) {
  auto store = JsonStore::open(dir_ / "bytes.json");
  // The byte E9 opens a three-byte UTF-8 sequence that never follows. It is saved as EF BF BD, the
  // encoding of the replacement character U+FFFD.
  store->set("last_export_directory", std::string("/home/u/caf\xe9"));
  ASSERT_TRUE(store->save());
  std::ifstream in(dir_ / "bytes.json");
  EXPECT_EQ(Json::parse(in), Json({{"last_export_directory", "/home/u/caf\xef\xbf\xbd"}}));
}

TEST_F(Store, InvalidFileReadsAsEmptyAndIsReplacedWhole) {
  std::ofstream(dir_ / "settings.json") << "{not json";
  auto store = JsonStore::open(dir_ / "settings.json");
  EXPECT_EQ(store->entries(), Json::object());
  store->set("theme", "dark");
  ASSERT_TRUE(store->save());
  std::ifstream in(dir_ / "settings.json");
  EXPECT_EQ(Json::parse(in), Json({{"theme", "dark"}}));
}

TEST_F(Store, OneStorePerFile) {
  auto a = JsonStore::open(dir_ / "s.json");
  auto b = JsonStore::open(dir_ / "s.json");
  EXPECT_EQ(a.get(), b.get());
  a->set("k", 1);
  // The value set through `a` is seen through `b` without any save in between.
  EXPECT_EQ(b->get("k"), Json(1));
}

TEST_F(Store, SavesShortlyAfterAChange) {
  auto store = JsonStore::open(dir_ / "later.json");
  store->set("k", "v");
  // There is no call to `save` here; the store has to write by itself. The loop waits at most 100
  // times 20 ms, two seconds, and the file is parsed as soon as it appears, so it must appear with
  // its content complete.
  for (int i = 0; i < 100 && !fs::exists(dir_ / "later.json"); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_TRUE(fs::exists(dir_ / "later.json"));
  std::ifstream in(dir_ / "later.json");
  EXPECT_EQ(Json::parse(in), Json({{"k", "v"}}));
}

TEST_F(Store, FailedSaveReportsAndKeepsTheChangeForTheNextSave) {
  // A regular file where the store's folder should be makes every write fail.
  std::ofstream(dir_ / "blocker") << "x";
  auto store = JsonStore::open(dir_ / "blocker" / "s.json");
  store->set("a", 2);
  EXPECT_FALSE(store->save().has_value());
  fs::remove(dir_ / "blocker");
  // The test removed the blocking file but creates no folder, so this save has to make `blocker`
  // as a directory itself, and it writes the change left over from the failed attempt.
  ASSERT_TRUE(store->save().has_value());
  std::ifstream in(dir_ / "blocker" / "s.json");
  EXPECT_EQ(Json::parse(in), Json({{"a", 2}}));
}

TEST(ReplyHandle, AnsweredExactlyOnce) {
  int calls = 0;
  std::string last;
  {
    // The inner scope ends the reply's life before the calls are counted, so an extra answer from
    // its destructor would show up as a second call.
    Reply reply([&](Result<ReplyBody> r) {
      ++calls;
      last = r ? std::get<Json>(*r).dump() : r.error();
    });
    reply.resolve(Json(nullptr));
    EXPECT_TRUE(reply.answered());
  }
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(last, "null");
}

TEST(ReplyHandle, DroppedUnansweredStillAnswers) {
  // The reply is destroyed at the closing brace, and that alone triggers the callback.
  std::string last;
  { Reply reply([&](Result<ReplyBody> r) { last = r ? "ok" : r.error(); }); }
  EXPECT_EQ(last, "The command ended without an answer.");
}

TEST(Runtime, BlockingPoolGrowsSoWaitingTasksDoNotStarveOthers) {
  // Eight tasks that each wait for all the others can only finish if each got
  // a thread of its own.
  constexpr int kTasks = 8;
  std::promise<void> all_started;
  std::atomic<int> started = 0;
  // Each task takes its own copy of the shared future, so that many threads can wait on the one
  // promise.
  std::shared_future<void> go = all_started.get_future().share();
  std::atomic<int> done = 0;
  for (int i = 0; i < kTasks; ++i)
    runtime::spawn_blocking([&, go] {
      // The atomic increment gives each task a different number, so exactly one sees 8. A second
      // `set_value` would throw.
      if (++started == kTasks) all_started.set_value();
      // The wait is bounded so that a pool with too few threads does not block for good.
      go.wait_for(std::chrono::seconds(10));
      ++done;
    });
  // Polls for about five seconds, less than the ten a starved task waits, so tasks that merely
  // timed out are not finished in time to pass.
  for (int i = 0; i < 500 && done < kTasks; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(done.load(), kTasks);
}

}  // namespace
}  // namespace vorlane::framework
