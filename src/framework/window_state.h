#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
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

// A missing or unreadable file reads as no saved state.
WindowStates load_window_states(const std::filesystem::path& file, std::uint32_t flags);
Status save_window_states(const std::filesystem::path& file, const WindowStates& states, std::uint32_t flags);

}  // namespace vorlane::framework
