#include "lib/run.h"

#include "base/log.h"
#include "framework/shell.h"
#include "lib/web_assets.h"
#include "platform/folders.h"

namespace vorlane {

int run(int argc, char** argv) {
  log::configure({.console = stdout, .file = platform::app_log_folder() / "Vorlane.log"});
  const framework::ShellOptions options{
      .assets = framework::vorlane_web_assets(),
      .data_folder = platform::app_data_folder(),
      .cache_folder = platform::app_cache_folder(),
  };
  return framework::run_shell(argc, argv, options);
}

}  // namespace vorlane
