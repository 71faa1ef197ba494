#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <span>
#include <string>

#include "base/result.h"

// Window geometry kept across runs in `.window-state.json`.
namespace vorlane::framework {

enum WindowStateFlags : std::uint32_t {
  kStateSize = 1,
  kStatePosition = 2,
  kStateMaximized = 4,
  kStateVisible = 8,
  kStateDecorations = 16,
  kStateFullscreen = 32,
};

// Everything but the visibility: the window always starts hidden.
inline constexpr std::uint32_t kSavedWindowState = 55;

struct WindowState {
  std::optional<int> width, height;
  std::optional<int> x, y;
  std::optional<bool> maximized;
  std::optional<bool> visible;
  std::optional<bool> decorated;
  std::optional<bool> fullscreen;
};

using WindowStates = std::map<std::string, WindowState>;

struct ScreenArea {
  int x = 0, y = 0, width = 0, height = 0;
};

// Stored geometry made to fit the monitors as they are now (their work areas,
// the primary first): the size is clamped to the area the stored rectangle
// overlaps most, and a position that lies on no monitor is dropped, so a
// stored rectangle from another setup (or a damaged file) still gives a
// usable window.
WindowState fit_to_screens(WindowState state, std::span<const ScreenArea> work_areas);

// A missing or unreadable file reads as no saved state.
WindowStates load_window_states(const std::filesystem::path& file, std::uint32_t flags);
Status save_window_states(const std::filesystem::path& file, const WindowStates& states, std::uint32_t flags);

}  // namespace vorlane::framework
