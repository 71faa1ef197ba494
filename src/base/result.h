#pragma once

#include <expected>
#include <string>

namespace vorlane {

// Errors are plain English messages: the interface shows them unchanged.
template <typename T>
using Result = std::expected<T, std::string>;

using Status = Result<void>;

inline std::unexpected<std::string> fail(std::string message) { return std::unexpected(std::move(message)); }

}  // namespace vorlane

// Propagates the error of a Result-returning expression, else yields its value.
#define VORLANE_TRY(expr)                                         \
  ({                                                              \
    auto&& vorlane_try_result_ = (expr);                          \
    if (!vorlane_try_result_) return std::unexpected(std::move(vorlane_try_result_).error()); \
    std::move(vorlane_try_result_).value();                       \
  })
