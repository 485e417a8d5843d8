#pragma once
// ErrorDetails: the optional JSON value an AppError may carry. Nothing in the
// product fills it, so it sits behind a pointer with nlohmann/json's forward
// declarations: every file that names an error does not compile the whole
// JSON library for it. A copy is deep; two are equal when both are empty or
// their values are equal.
#include <memory>
#include <optional>

#include <nlohmann/json_fwd.hpp>

namespace twk_core::error {

class ErrorDetails {
 public:
  // Out of line: the value's type is complete only in details.cpp.
  ErrorDetails();
  ErrorDetails(const ErrorDetails& other);
  ErrorDetails(ErrorDetails&& other) noexcept;
  ErrorDetails& operator=(const ErrorDetails& other);
  ErrorDetails& operator=(ErrorDetails&& other) noexcept;
  ~ErrorDetails();

  ErrorDetails& operator=(nlohmann::json value);

  [[nodiscard]] bool has_value() const { return value_ != nullptr; }
  explicit operator bool() const { return has_value(); }
  nlohmann::json& operator*() { return *value_; }
  const nlohmann::json& operator*() const { return *value_; }
  nlohmann::json* operator->() { return value_.get(); }
  const nlohmann::json* operator->() const { return value_.get(); }

  friend bool operator==(const ErrorDetails& a, const ErrorDetails& b);
  friend bool operator==(const ErrorDetails& d, std::nullopt_t) { return !d.has_value(); }

 private:
  std::unique_ptr<nlohmann::json> value_;
};

}  // namespace twk_core::error
