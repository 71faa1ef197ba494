/*
 * Exercises the state the application keeps while it runs: the initial values, the bounded source
 * registry, the byte-budgeted preview cache and the release of scoped file access. The state's
 * members are reached through with(), which hands the value to a callback, while the container
 * tests work on objects of their own. Most checks compare the complete order of entries after a
 * step, because that order decides what leaves next.
 */
#include "state/app_state.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vorlane {
namespace {

RegisteredSourceRecord record(std::string id, std::string path = {}) {
  return {.source_id = std::move(id), .file_name = "a.pdf", .file_path = std::move(path), .file_kind = "pdf",
          .mime_type = "application/pdf", .modified_at = "2025-03-01T09:14:07+00:00", .size_bytes = 1};
}

// Lists the ids in iteration order, so front() is the entry next in line to leave.
std::vector<std::string> ids(const SourceRegistry& registry) {
  std::vector<std::string> out;
  for (const auto& r : registry) out.push_back(r.source_id);
  return out;
}

TEST(AppState, StartsEmptyWithAnIdleUpdateStatus) {
  AppState state(nullptr);
  EXPECT_EQ(state.update_status.with([](UpdateStatus& s) { return to_json(s).dump(); }),
            R"({"state":"idle","currentVersion":"","availableVersion":null,"downloadedVersion":null,)"
            R"("checkedAt":null,"releaseDate":null,"releaseName":null,"releaseNotes":null,)"
            R"("downloadProgressPercent":null,"isUpdateSupported":true,"message":"Idle."})");
  // 256 * 1,048,576 bytes, that is 256 MiB.
  EXPECT_EQ(state.preview_jpeg_cache.with([](PreviewJpegCache& c) { return c.budget_bytes(); }), 268'435'456u);
  EXPECT_EQ(state.source_registry.with([](SourceRegistry& r) { return r.size(); }), 0u);
}

TEST(UpdateStatusJson, ANumberThatIsNotFiniteIsNull) {
  UpdateStatus status;
  // 12.5 has an exact binary form, so comparing for equality is sound.
  status.download_progress_percent = 12.5;
  EXPECT_EQ(to_json(status)["downloadProgressPercent"], 12.5);
  status.download_progress_percent = std::numeric_limits<double>::quiet_NaN();
  EXPECT_TRUE(to_json(status)["downloadProgressPercent"].is_null());
}

TEST(SourceRegistry, AFullRegistryGivesUpItsOldestRegistration) {
  SourceRegistry registry;
  for (int i = 0; i < 1024; ++i) registry.insert(record("id-" + std::to_string(i)));
  ASSERT_EQ(registry.size(), 1024u);

  // Re-registering a known id replaces it in place: nothing leaves, its age stays.
  registry.insert(record("id-0", "/new/path.pdf"));
  EXPECT_EQ(registry.size(), 1024u);
  EXPECT_EQ(registry.find("id-0")->file_path, "/new/path.pdf");
  EXPECT_EQ(ids(registry).front(), "id-0");

  // "id-0" leaves although it was replaced a moment ago: age counts from the first registration.
  registry.insert(record("id-1024"));
  EXPECT_EQ(registry.size(), 1024u);
  EXPECT_EQ(registry.find("id-0"), nullptr);
  EXPECT_NE(registry.find("id-1"), nullptr);
  EXPECT_EQ(ids(registry).back(), "id-1024");

  registry.insert(record("id-1025"));
  EXPECT_EQ(registry.find("id-1"), nullptr);
  EXPECT_EQ(ids(registry).front(), "id-2");
}

TEST(SourceRegistry, FindsByPathAndRemoves) {
  SourceRegistry registry;
  registry.insert(record("a", "/x/a.pdf"));
  registry.insert(record("b", "/x/b.pdf"));
  EXPECT_EQ(registry.find_by_path("/x/b.pdf")->source_id, "b");
  EXPECT_EQ(registry.find_by_path("/x/c.pdf"), nullptr);
  EXPECT_TRUE(registry.remove("a"));
  EXPECT_FALSE(registry.remove("a"));
  EXPECT_EQ(ids(registry), std::vector<std::string>{"b"});
}

// The contents are indeterminate, so tests may compare sizes but not bytes.
SharedBytes bytes_of_size(std::size_t size) {
  // Never written, so large sizes cost address space, not memory.
  return {std::make_shared_for_overwrite<std::uint8_t[]>(size), size};
}

TEST(PreviewJpegCache, LargeRenditionsFollowTheBudget) {
  PreviewJpegCache cache;
  // 300,000,000 exceeds the default budget of 268,435,456, so the rendition is turned away and the
  // cache stays as it was.
  EXPECT_FALSE(cache.store("huge", bytes_of_size(300'000'000)));
  EXPECT_FALSE(cache.contains("huge"));
  EXPECT_EQ(cache.total_bytes(), 0u);

  // 200 MiB fit alone, but 200 + 100 exceed 256, so storing the second pushes out the first.
  EXPECT_TRUE(cache.store("first", bytes_of_size(200 * 1'048'576)));
  EXPECT_TRUE(cache.store("second", bytes_of_size(100 * 1'048'576)));
  EXPECT_EQ(cache.order(), std::deque<std::string>{"second"});
  EXPECT_EQ(cache.total_bytes(), 100u * 1'048'576);
}

TEST(PreviewJpegCache, LeastRecentlyUsedLeavesFirst) {
  PreviewJpegCache cache(10);
  cache.store("a", bytes_of_size(4));
  cache.store("b", bytes_of_size(4));
  // A lookup counts as use and moves "a" behind "b".
  const auto hit = cache.find("a");
  ASSERT_TRUE(hit);
  EXPECT_EQ(cache.order(), (std::deque<std::string>{"b", "a"}));

  // 8 + 4 would exceed 10, so "b", now the least recently used, makes room and 4 + 4 = 8 bytes
  // remain.
  cache.store("c", bytes_of_size(4));
  EXPECT_EQ(cache.order(), (std::deque<std::string>{"a", "c"}));
  EXPECT_EQ(cache.total_bytes(), 8u);

  // Replacing a key drops its old size and makes it the most recent.
  cache.store("a", bytes_of_size(2));
  EXPECT_EQ(cache.order(), (std::deque<std::string>{"c", "a"}));
  EXPECT_EQ(cache.total_bytes(), 6u);

  // A rendition of exactly the budget pushes out everything else.
  cache.store("d", bytes_of_size(10));
  EXPECT_EQ(cache.order(), std::deque<std::string>{"d"});
  EXPECT_EQ(cache.total_bytes(), 10u);
  EXPECT_FALSE(cache.find("a"));
  EXPECT_EQ(hit->size(), 4u) << "a buffer handed out outlives its eviction";
}

TEST(SecurityScopedUrl, AccessStopsWhenReplacedOrReleased) {
  // Declared outside the block because the callbacks still write to it while the map is destroyed.
  std::vector<std::string> stopped;
  {
    std::map<std::string, SecurityScopedUrl> urls;
    urls.insert_or_assign("s", SecurityScopedUrl("/a", [&] { stopped.push_back("/a"); }));
    urls.insert_or_assign("s", SecurityScopedUrl("/b", [&] { stopped.push_back("/b"); }));
    // Exactly one entry: assigning over "/a" stops it, and the temporaries moved into the map do
    // not run their callbacks a second time.
    EXPECT_EQ(stopped, std::vector<std::string>{"/a"});
  }
  EXPECT_EQ(stopped, (std::vector<std::string>{"/a", "/b"}));
}

}  // namespace
}  // namespace vorlane
