#pragma once
// The one error value of core and desktop: a message ready to show, optional
// structured details and a one-byte kind. Every fallible operation returns
// either its value or one of these (see result.h).
#include <cstdint>
#include <string>

#include "core/error/details.h"

namespace twk_core::error {

enum class ErrorKind : std::uint8_t {
  FileAccess = 0,
  BadInput = 1,
  NoData = 2,
  System = 5,
};

struct AppError {
  std::string message;
  ErrorDetails details;  // optional JSON value; none in every error the program makes
  ErrorKind kind = ErrorKind::System;

  AppError(std::string message_text, ErrorKind error_kind)
      : message(std::move(message_text)), kind(error_kind) {}

  // The text form: the message alone, exactly as stored.
  [[nodiscard]] const std::string& text() const { return message; }

  friend bool operator==(const AppError&, const AppError&) = default;
};

}  // namespace twk_core::error
