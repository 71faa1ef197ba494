#pragma once

namespace vorlane {

// The application's start-up: assembles the shell and runs its event loop.
int run(int argc, char** argv);

}  // namespace vorlane
