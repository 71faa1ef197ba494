/*
 * Loads and saves per-window geometry as one JSON object keyed by window label, and adapts loaded
 * geometry to the current screens. Fields stay optional throughout: one that is absent, of the
 * wrong type or not selected by the flags is left unset rather than given a default. Fitting is a
 * separate step that the caller applies to a loaded state.
 */
#include "framework/window_state.h"

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <sstream>

#include "base/atomic_file.h"
#include "framework/json.h"

namespace vorlane::framework {
namespace {

// Leaves `out` untouched on a type mismatch, so one bad field does not spoil the rest: 1 is not
// taken as a boolean, nor 860.0 as an integer.
template <typename T>
void read_optional(const Json& object, const char* key, std::optional<T>& out) {
  const auto it = object.find(key);
  if (it == object.end()) return;
  if constexpr (std::is_same_v<T, bool>) {
    if (it->is_boolean()) out = it->template get<bool>();
  } else {
    if (it->is_number_integer()) out = it->template get<T>();
  }
}

// The shared area of two rectangles, 0 when they only touch. Edges are computed in 64 bits because
// a damaged file may hold values whose sum overflows int.
std::int64_t overlap(const ScreenArea& a, const ScreenArea& b) {
  const auto span = [](std::int64_t a0, std::int64_t a1, std::int64_t b0, std::int64_t b1) {
    return std::max<std::int64_t>(0, std::min(a1, b1) - std::max(a0, b0));
  };
  return span(a.x, std::int64_t{a.x} + a.width, b.x, std::int64_t{b.x} + b.width) *
         span(a.y, std::int64_t{a.y} + a.height, b.y, std::int64_t{b.y} + b.height);
}

}  // namespace

WindowState fit_to_screens(WindowState state, std::span<const ScreenArea> work_areas) {
  if (work_areas.empty()) return state;
  // The primary area stays the choice when there is no position or nothing overlaps.
  const ScreenArea* area = &work_areas.front();
  if (state.x && state.y) {
    // Without a stored size the position is checked as a single point.
    const ScreenArea stored{*state.x, *state.y, state.width.value_or(1), state.height.value_or(1)};
    std::int64_t best = 0;
    for (const auto& candidate : work_areas) {
      // A rectangle at x 1800, 400 wide, shares 120 columns with a 1920-wide screen and 280 with
      // the one to its right, so the right one wins. On a tie the earlier area stays.
      if (const auto shared = overlap(stored, candidate); shared > best) {
        best = shared;
        area = &candidate;
      }
    }
    // Both coordinates go together; half a position would be meaningless.
    if (best == 0) state.x.reset(), state.y.reset();
  }
  if (state.width) state.width = std::min(*state.width, area->width);
  if (state.height) state.height = std::min(*state.height, area->height);
  return state;
}

WindowStates load_window_states(const std::filesystem::path& file, std::uint32_t flags) {
  remove_leftover_temporaries(file);  // left by a process killed while saving
  std::ifstream in(file);
  if (!in) return {};
  std::stringstream text;
  text << in.rdbuf();
  const Json root = Json::parse(text.str(), nullptr, /*allow_exceptions=*/false);
  if (!root.is_object()) return {};
  WindowStates states;
  for (const auto& [label, value] : root.items()) {
    if (!value.is_object()) continue;
    WindowState s;
    if (flags & kStateSize) {
      read_optional(value, "width", s.width);
      read_optional(value, "height", s.height);
    }
    if (flags & kStatePosition) {
      read_optional(value, "x", s.x);
      read_optional(value, "y", s.y);
    }
    if (flags & kStateMaximized) read_optional(value, "maximized", s.maximized);
    if (flags & kStateVisible) read_optional(value, "visible", s.visible);
    if (flags & kStateDecorations) read_optional(value, "decorated", s.decorated);
    if (flags & kStateFullscreen) read_optional(value, "fullscreen", s.fullscreen);
    states.emplace(label, s);
  }
  return states;
}

Status save_window_states(const std::filesystem::path& file, const WindowStates& states, std::uint32_t flags) {
  Json root = Json::object();
  for (const auto& [label, s] : states) {
    Json entry = Json::object();
    const auto put = [&](std::uint32_t flag, const char* key, const auto& value) {
      // Tests whether the optional holds a value, not the value itself, so a stored false is still
      // written.
      if ((flags & flag) && value) entry[key] = *value;
    };
    put(kStateSize, "width", s.width);
    put(kStateSize, "height", s.height);
    put(kStatePosition, "x", s.x);
    put(kStatePosition, "y", s.y);
    put(kStateMaximized, "maximized", s.maximized);
    put(kStateVisible, "visible", s.visible);
    put(kStateDecorations, "decorated", s.decorated);
    put(kStateFullscreen, "fullscreen", s.fullscreen);
    root[label] = std::move(entry);
  }
  std::error_code ec;
  std::filesystem::create_directories(file.parent_path(), ec);
  // The whole file is replaced, so labels not in `states` disappear from it.
  return write_file_atomically(file, to_json_text(root, 2));
}

}  // namespace vorlane::framework
