#pragma once

#include <filesystem>

#include "base/result.h"

// Handing paths to the desktop. Works without a window or a display, so the
// headless host opens exactly as the app does.
namespace vorlane::platform {

// Asks the desktop to open `path` with its default handler (a folder opens in
// the file manager). Success means the handler was started; failures are
// "Could not open <path>" and "Path is not valid UTF-8".
Status open_with_system(const std::filesystem::path& path);

// Shows `path` in the file manager: a folder is opened, anything else is
// selected in a window on its folder. Asks the desktop's file manager over the
// session bus (org.freedesktop.FileManager1); when none answers, opens the
// folder (the containing one for a file) with open_with_system. A file itself
// is never launched: the default handler of a script would run it.
Status reveal_in_finder(const std::filesystem::path& path);

}  // namespace vorlane::platform
