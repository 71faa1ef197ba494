#pragma once

#include <cstddef>
#include <memory>

#include "state/app_state.h"

// What a native export killed half-way leaves: its `.part-` temporary beside
// the output and its history row that names a file never written.
namespace vorlane::commands {

// Removes the temporaries of the native jobs whose rows the history holds
// unfinished (`output_bytes` 0) and that no job of this run owns, then drops
// those rows. Only names this core made are touched: the row's target (or a
// page file in its folder) followed by ".part-" and a UUID, a regular file
// that no live writer holds. Answers the number of rows dropped.
std::size_t sweep_unfinished_exports(AppState& state);

// Runs the sweep once on the blocking pool, after clearing what the journals
// of runs that ended list as still open (temporaries of every export road);
// the history listing waits for it, so Home never shows a row the sweep is
// about to drop.
void start_unfinished_exports_sweep(std::shared_ptr<AppState> state);

// Returns once a started sweep has ended (at once when none was started).
void wait_for_unfinished_exports_sweep();

}  // namespace vorlane::commands
