/*
 * Shows how a guarded value hands out access and when it stops doing so. Access goes through a
 * callback given to `with` or through a handle from `lock`, and both report failure as a result
 * carrying the guard's own text. An exception that leaves either one breaks the guard for later
 * callers, while a returned failure does not. The last test applies this to the separate parts of
 * the application state.
 */
#include "base/guarded.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "state/app_state.h"

namespace vorlane {
namespace {

TEST(Guarded, WithGivesTheValueAndPassesResultsThrough) {
  Guarded<std::vector<int>> numbers{"Numbers are unavailable.", {1, 2}};
  EXPECT_EQ(numbers.with([](std::vector<int>& v) { return v.size(); }), 2u);
  // A callback that returns nothing yields a status, which is true on success.
  EXPECT_TRUE(numbers.with([](std::vector<int>& v) { v.push_back(3); }));
  // A result returned by the callback comes back as it is, not wrapped in a second one.
  const Result<int> refused = numbers.with([](std::vector<int>&) -> Result<int> { return fail("no"); });
  EXPECT_EQ(refused.error(), "no");
  EXPECT_FALSE(numbers.is_broken()) << "a returned failure is not a failed holder";
  EXPECT_EQ(**numbers.lock(), (std::vector<int>{1, 2, 3}));
}

TEST(Guarded, AThrowingHolderLeavesItUnavailableForGood) {
  Guarded<std::vector<int>> numbers{"Numbers are unavailable."};
  const Status thrown = numbers.with([](std::vector<int>& v) {
    v.push_back(1);
    throw std::runtime_error("half-way");
  });
  // The caller gets the guard's text, not the "half-way" of the exception.
  EXPECT_EQ(thrown.error(), "Numbers are unavailable.");
  EXPECT_TRUE(numbers.is_broken());
  EXPECT_EQ(numbers.with([](std::vector<int>& v) { return v.size(); }).error(), "Numbers are unavailable.");
  EXPECT_EQ(numbers.lock().error(), "Numbers are unavailable.");
}

TEST(Guarded, ALockHandleLeftByAThrowBreaksTheGuard) {
  Guarded<int> value{"Value is unavailable."};
  try {
    // The handle is destroyed while the exception unwinds the stack; that is what sets this
    // release apart from the ordinary one below.
    auto held = value.lock();
    ASSERT_TRUE(held);
    **held = 7;
    throw std::runtime_error("abandoned");
  } catch (const std::runtime_error&) {
  }
  EXPECT_TRUE(value.is_broken());

  Guarded<int> calm{"Calm is unavailable."};
  { auto held = calm.lock(); }
  EXPECT_FALSE(calm.is_broken()) << "an ordinary release must not break it";
}

// Each part of AppState fails with its own text, and breaking one leaves the rest usable.
template <typename T>
std::string break_and_read(Guarded<T>& part) {
  (void)part.with([](T&) { throw std::runtime_error("boom"); });
  // The text is taken from a second, harmless call, so it is the lasting state that is read and
  // not the answer to the throw.
  return part.with([](T&) {}).error();
}

TEST(AppStateGuards, EachPartReportsItsOwnUnavailableText) {
  AppState state(nullptr);
  EXPECT_EQ(break_and_read(state.source_registry), "Source registry is unavailable.");
  // This has to come before the next line, which breaks the bookmarks too.
  EXPECT_TRUE(state.security_bookmarks.with([](auto&) {})) << "other parts stay usable";
  EXPECT_EQ(break_and_read(state.security_bookmarks), "Bookmark registry is unavailable.");
  EXPECT_EQ(break_and_read(state.output_directories), "Output directory registry is unavailable.");
  EXPECT_EQ(break_and_read(state.pending_open_paths), "State unavailable");
  EXPECT_EQ(break_and_read(state.export_jobs), "State unavailable");
}

}  // namespace
}  // namespace vorlane
