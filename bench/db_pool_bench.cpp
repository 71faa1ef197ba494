// The connection pool under the load of commands: 4 threads writing export
// history rows while 16 read it, all through the pool of 4 connections that
// start-up builds. Reports operations per second and the longest wait for a
// connection.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "lib/database.h"
#include "lib/init_database.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kWriters = 4;
constexpr int kReaders = 16;
constexpr int kOpsPerThread = 200;

// Shared by the threads of every iteration in one benchmark run, so the members are atomic and the
// figures build up over the whole run.
struct Load {
  std::atomic<std::int64_t> longest_wait_ns = 0;
  std::atomic<std::int64_t> failures = 0;
  // Keeps counting across iterations, so no two rows of a run get the same job id.
  std::atomic<std::int64_t> next_id = 0;

  void record_wait(Clock::duration waited) {
    const std::int64_t ns = std::chrono::duration_cast<std::chrono::nanoseconds>(waited).count();
    std::int64_t seen = longest_wait_ns.load();
    // A failed exchange reloads `seen`, so the maximum never goes down: with 500 seen and 800
    // waited, another thread storing 900 first makes the exchange fail and ends the loop at 900.
    while (ns > seen && !longest_wait_ns.compare_exchange_weak(seen, ns)) {
    }
  }
};

vorlane::Result<vorlane::db::PooledConnection> timed_acquire(vorlane::db::Pool& pool, Load& load) {
  const auto started = Clock::now();
  auto connection = pool.acquire();
  // Recorded before the result is looked at, so the time spent on a failed acquire counts too.
  load.record_wait(Clock::now() - started);
  return connection;
}

void write_rows(vorlane::db::Pool& pool, Load& load) {
  for (int i = 0; i < kOpsPerThread; ++i) {
    auto connection = timed_acquire(pool, load);
    if (!connection) {
      ++load.failures;
      continue;
    }
    const std::string id = "job-" + std::to_string(load.next_id++);
    const auto written = (*connection)->transaction([&](vorlane::db::Connection& c) {
      return c.execute(
          "INSERT INTO recent_jobs (id, created_at, source_file_names_json, source_file_count, page_count, "
          "input_bytes, output_kind, output_bytes, output_name, output_path) "
          "VALUES (?1, ?2, '[\"a.pdf\",\"b.pdf\"]', 2, 12, 123456, 'pdf', 654321, 'out.pdf', '/tmp/out.pdf')",
          id, i);
    });
    if (!written) ++load.failures;
  }
}

void read_rows(vorlane::db::Pool& pool, Load& load) {
  for (int i = 0; i < kOpsPerThread; ++i) {
    auto connection = timed_acquire(pool, load);
    if (!connection) {
      ++load.failures;
      continue;
    }
    // Declared after `connection`, so the statement is destroyed before the connection it was
    // prepared on.
    auto statement = (*connection)->prepare(
        "SELECT id, created_at, output_name, output_bytes FROM recent_jobs ORDER BY created_at DESC LIMIT 20");
    if (!statement) {
      ++load.failures;
      continue;
    }
    std::int64_t bytes = 0;
    while (true) {
      auto row = statement->step();
      // An error counts as one failure and ends the read; a false row is the normal end of the
      // results.
      if (!row) ++load.failures;
      if (!row || !*row) break;
      bytes += statement->int64(3);
    }
    benchmark::DoNotOptimize(bytes);
  }
}

void BM_PoolWritersAndReaders(benchmark::State& state) {
  // The process id keeps simultaneous runs apart, and a leftover folder is removed so that each
  // run starts with an empty database.
  const auto folder = std::filesystem::temp_directory_path() / ("vorlane-pool-bench-" + std::to_string(::getpid()));
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  auto pool = vorlane::init_database(folder / "workbench.db");
  if (!pool) {
    state.SkipWithError(pool.error().c_str());
    return;
  }

  Load load;
  for (auto _ : state) {
    // Leaving the loop body destroys the vector, which joins all 20 threads, so an iteration's
    // time covers their whole work.
    std::vector<std::jthread> threads;
    for (int i = 0; i < kWriters; ++i) threads.emplace_back([&] { write_rows(**pool, load); });
    for (int i = 0; i < kReaders; ++i) threads.emplace_back([&] { read_rows(**pool, load); });
  }

  // One iteration attempts 20 × 200 = 4000 operations, 800 writes and 3200 reads; failed ones are
  // included.
  const double ops = static_cast<double>(state.iterations()) * (kWriters + kReaders) * kOpsPerThread;
  const auto rate = [&](int threads) {
    return benchmark::Counter(static_cast<double>(state.iterations()) * threads * kOpsPerThread,
                              benchmark::Counter::kIsRate);
  };
  state.counters["writes"] = rate(kWriters);
  state.counters["reads"] = rate(kReaders);
  state.counters["ops"] = benchmark::Counter(ops, benchmark::Counter::kIsRate);
  state.counters["longest_wait_ms"] = static_cast<double>(load.longest_wait_ns.load()) / 1e6;
  state.counters["failures"] = static_cast<double>(load.failures.load());

  // Lets go of the pool before the folder holding its database is deleted.
  pool->reset();
  std::filesystem::remove_all(folder);
}

// Real time, because the work happens on other threads and the rates would otherwise be divided by
// the main thread's CPU time.
BENCHMARK(BM_PoolWritersAndReaders)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
