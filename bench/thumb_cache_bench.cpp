// The thumbnail cache commands with a 300 KB entry, as the interface sends
// them. The whole command runs through the dispatcher and reports its parts as
// counters: parse_ms (the request text parsed), command_ms (dispatch until the
// blocking job answers, reading `bytes` included) and answer_ms (the answer
// written as the bridge writes it). The parts alone follow: the command's read
// of `bytes`, the file work, the answer serialisation. A loop of nothing but
// parsing the 1.1 MB request measured several times slower than the same parse
// inside the command loop (allocator effects), so the parse is reported from
// inside the command only.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <future>
#include <iostream>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "commands/storage.h"
#include "framework/invocation.h"
#include "lib/dispatch.h"
#include "recording_app.h"

namespace {

using namespace vorlane;

constexpr std::size_t kEntryBytes = 300'000;
const std::string kKey = "0b7f3d4e-5c1a-4e2b-9f3d-7a8b9c0d1e2f::0::0::high::2026-12-16T08:00:00+00:00:pdf:default";

// Compressed PNG data looks random; so does this.
const std::vector<std::uint8_t>& entry() {
  static const std::vector<std::uint8_t> bytes = [] {
    std::mt19937 random(28);
    std::vector<std::uint8_t> out(kEntryBytes);
    for (auto& byte : out) byte = static_cast<std::uint8_t>(random());
    return out;
  }();
  return bytes;
}

std::string put_request() {
  std::string text = R"({"cmd":"thumb_put","args":{"key":")" + kKey + R"(","bytes":)";
  framework::append_byte_list_json(text, entry());
  return text + "}}";
}

std::string get_request() { return R"({"cmd":"thumb_get","args":{"key":")" + kKey + R"("}})"; }

// The reply as the bridge sends it: a byte list written straight from the buffer.
std::string answer_text(const framework::ReplyBody& body) {
  std::string text;
  if (const auto* list = std::get_if<framework::ByteList>(&body)) {
    framework::append_byte_list_json(text, list->bytes);
  } else {
    text = to_json_text(std::get<Json>(body));
  }
  return text;
}

using Clock = std::chrono::steady_clock;

// Where one whole command's time went, summed over the iterations.
struct Split {
  double parse_ms = 0;
  double command_ms = 0;  // dispatch until the answer: the blocking job, with its argument reads
  double answer_ms = 0;

  void report(benchmark::State& state) const {
    const auto average = benchmark::Counter::kAvgIterations;
    state.counters["parse_ms"] = benchmark::Counter(parse_ms, average);
    state.counters["command_ms"] = benchmark::Counter(command_ms, average);
    state.counters["answer_ms"] = benchmark::Counter(answer_ms, average);
  }
};

double since(Clock::time_point& mark) {
  const auto now = Clock::now();
  const double ms = std::chrono::duration<double, std::milli>(now - std::exchange(mark, now)).count();
  return ms;
}

// Parse, dispatch, wait for the blocking job's answer, serialise it.
std::size_t run_command(framework::AppHandle& app, const std::string& line, Split& split) {
  auto mark = Clock::now();
  Json request = Json::parse(line);
  framework::Invocation invocation{.command = request["cmd"].get<std::string>(), .args = std::move(request["args"])};
  split.parse_ms += since(mark);
  std::promise<Result<framework::ReplyBody>> answered;
  invocation.reply = framework::Reply([&](Result<framework::ReplyBody> r) { answered.set_value(std::move(r)); });
  dispatch_command(app, invocation);
  invocation.reply = {};
  const auto body = answered.get_future().get();
  split.command_ms += since(mark);
  if (!body) throw std::runtime_error(body.error());
  const std::size_t size = answer_text(*body).size();
  split.answer_ms += since(mark);
  return size;
}

void check(const Status& status) {
  if (!status) throw std::runtime_error(status.error());
}

void ThumbPut_Whole(benchmark::State& state) {
  testing_support::RecordingApp app;
  const std::string line = put_request();
  Split split;
  for (auto _ : state) benchmark::DoNotOptimize(run_command(app, line, split));
  split.report(state);
  state.counters["request_bytes"] = static_cast<double>(line.size());
}

// Of the parse, the command's own part: reading `bytes` from the parsed request.
void ThumbPut_ByteArray(benchmark::State& state) {
  const Json request = Json::parse(put_request());
  for (auto _ : state) benchmark::DoNotOptimize(commands::parse_byte_array(request["args"]["bytes"]));
}

void ThumbPut_FileWork(benchmark::State& state) {
  for (auto _ : state) check(commands::thumb_put(kKey, entry()));
}

void ThumbPut_AnswerSerialisation(benchmark::State& state) {
  const framework::ReplyBody body(Json(nullptr));
  for (auto _ : state) benchmark::DoNotOptimize(answer_text(body));
}

void ThumbGet_Whole(benchmark::State& state) {
  check(commands::thumb_put(kKey, entry()));
  testing_support::RecordingApp app;
  const std::string line = get_request();
  std::size_t answer = 0;
  Split split;
  for (auto _ : state) benchmark::DoNotOptimize(answer = run_command(app, line, split));
  split.report(state);
  state.counters["answer_bytes"] = static_cast<double>(answer);
}

void ThumbGet_ArgumentParse(benchmark::State& state) {
  const std::string line = get_request();
  for (auto _ : state) {
    const Json request = Json::parse(line);
    benchmark::DoNotOptimize(request["args"]["key"].get<std::string>());
  }
}

void ThumbGet_FileWork(benchmark::State& state) {
  check(commands::thumb_put(kKey, entry()));
  for (auto _ : state) {
    auto bytes = commands::thumb_get(kKey);
    if (!bytes || !*bytes) throw std::runtime_error("the entry is missing");
    benchmark::DoNotOptimize(bytes);
  }
}

void ThumbGet_AnswerSerialisation(benchmark::State& state) {
  const framework::ReplyBody body(framework::ByteList::from(entry()));
  for (auto _ : state) benchmark::DoNotOptimize(answer_text(body));
}

BENCHMARK(ThumbPut_Whole)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(ThumbPut_ByteArray)->Unit(benchmark::kMillisecond);
BENCHMARK(ThumbPut_FileWork)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(ThumbPut_AnswerSerialisation)->Unit(benchmark::kMicrosecond);
BENCHMARK(ThumbGet_Whole)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(ThumbGet_ArgumentParse)->Unit(benchmark::kMicrosecond);
BENCHMARK(ThumbGet_FileWork)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(ThumbGet_AnswerSerialisation)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // The cache folder lives in a temporary home for the run, never the user's.
  std::string home = (std::filesystem::temp_directory_path() / "vorlane-thumb-bench-XXXXXX").string();
  if (!::mkdtemp(home.data())) return 1;
  ::setenv("HOME", home.c_str(), 1);
  ::setenv("XDG_CACHE_HOME", (home + "/cache").c_str(), 1);
  ::setenv("XDG_DATA_HOME", (home + "/data").c_str(), 1);
  benchmark::Initialize(&argc, argv);
  int status = 0;
  try {
    benchmark::RunSpecifiedBenchmarks();
  } catch (const std::exception& error) {
    std::cerr << "thumb_cache_bench: " << error.what() << '\n';
    status = 1;
  }
  benchmark::Shutdown();
  std::filesystem::remove_all(home);
  return status;
}
