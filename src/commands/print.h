#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "base/runtime.h"
#include "framework/app.h"

// Printing a document the interface composed: the bytes are staged in the
// cache folder and printed on the main thread through the platform's dialog.
namespace vorlane::commands {

// The padded base64 length of the largest document, and that document's size.
inline constexpr std::size_t kMaxPrintBase64 = 699'050'668;
inline constexpr std::uint64_t kMaxPrintBytes = 524'288'000;
// Staged files older than this are removed by the next print.
inline constexpr std::int64_t kStagedFileLifetimeSeconds = 3'600;

// The limits and the base64 check, in order, without decoding: the text's
// length, its shape, then the decoded size. Answers the decoded size.
Result<std::uint64_t> check_print_payload(std::string_view data_base64);

// The staging folder: "print" in the application cache folder.
std::filesystem::path print_staging_folder();

// Removes each entry of `folder` whose own modification time (links are not
// followed) lies more than the lifetime before `now`. Entries dated after
// `now`, and folders, stay; every failure is passed over.
void prune_staging_folder(const std::filesystem::path& folder, std::chrono::system_clock::time_point now);

// How the print step reaches the main loop; tests hand in their own.
using MainPoster = std::function<void(runtime::Task)>;

// Checks and stages the document, prunes old staged files, then prints the
// staged file on the main thread and waits, without a limit, until the print
// has ended. Answers the number of pages handed to the printer (0 when the
// dialog was cancelled). Blocks its caller: run it on the blocking pool.
Result<std::size_t> print_pdf(framework::AppHandle& app, const std::string& data_base64,
                              const framework::PrintRequest& request = {},
                              const MainPoster& post_to_main = runtime::post_to_main);

// The main-thread step: prints `path` through the application's print
// operation and logs a failure before answering it.
Result<std::size_t> print_pdf_on_main_thread(framework::AppHandle& app, const std::string& path,
                                             const framework::PrintRequest& request);

}  // namespace vorlane::commands
