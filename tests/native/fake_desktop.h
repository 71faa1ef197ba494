#pragma once

#include <filesystem>
#include <fstream>
#include <string>

#include "temp_home.h"

namespace vorlane::testing_support {

// The desktop's handlers as GIO finds them: only the test's own data folder,
// and no session bus to ask.
inline std::string desktop_env(const TempHome& home) {
  const std::filesystem::path no_system_apps = home.root() / "no-system-apps";
  std::filesystem::create_directories(no_system_apps);
  return "XDG_DATA_DIRS='" + no_system_apps.string() + "' XDG_CONFIG_HOME='" + (home.root() / "config").string() +
         "' DBUS_SESSION_BUS_ADDRESS='unix:path=" + (home.root() / "no-bus").string() + "'";
}

// A stand-in file manager: the default handler for folders, which writes the
// path it was given to `record`.
inline void install_fake_file_manager(const TempHome& home, const std::filesystem::path& record) {
  const std::filesystem::path script = home.root() / "fake-file-manager.sh";
  std::ofstream(script) << "#!/bin/sh\nprintf '%s' \"$1\" > '" << record.string() << ".part'\nmv '" << record.string()
                        << ".part' '" << record.string() << "'\n";
  std::filesystem::permissions(script, std::filesystem::perms::owner_all);
  const std::filesystem::path applications = home.root() / "data" / "applications";
  std::filesystem::create_directories(applications);
  std::ofstream(applications / "fake-file-manager.desktop")
      << "[Desktop Entry]\nType=Application\nName=Fake File Manager\nExec=" << script.string()
      << " %f\nMimeType=inode/directory;\n";
  std::filesystem::create_directories(home.root() / "config");
  std::ofstream(home.root() / "config" / "mimeapps.list")
      << "[Default Applications]\ninode/directory=fake-file-manager.desktop\n";
}

}  // namespace vorlane::testing_support
