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
// A GNU statement expression; each use gets its own variable name, so uses may nest.
#define VORLANE_TRY(expr) VORLANE_TRY_IMPL_(expr, VORLANE_TRY_NAME_(__COUNTER__))
#define VORLANE_TRY_NAME_(n) VORLANE_TRY_CONCAT_(vorlane_try_result_, n)
#define VORLANE_TRY_CONCAT_(a, b) a##b
#define VORLANE_TRY_IMPL_(expr, name)                                   \
  __extension__({                                                       \
    auto&& name = (expr);                                               \
    if (!name) return std::unexpected(std::move(name).error());         \
    std::move(name).value();                                            \
  })
