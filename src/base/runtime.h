#pragma once

#include <functional>

// The shared asynchronous runtime. The threading rule of the whole core:
//  - GTK, WebKit and every window or dialog operation run on the main thread
//    only; other threads reach it through post_to_main().
//  - Spawned commands run as tasks on the worker pool (a fixed set of threads,
//    one per core, at least two).
//  - Anything that blocks (files, decoding, PDF work, waiting on a dialog) runs
//    on the blocking pool, which grows on demand so a task waiting on a dialog
//    never starves the others; idle blocking threads end after a while.
namespace vorlane::runtime {

using Task = std::function<void()>;

void spawn(Task task);
void spawn_blocking(Task task);

// Runs `task` on the main thread's event loop. The shell installs the poster at
// start-up; without one (tests, the headless host) tasks run on the worker pool.
void post_to_main(Task task);
void set_main_thread_poster(std::function<void(Task)> poster);

}  // namespace vorlane::runtime
