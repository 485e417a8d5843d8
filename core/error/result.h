#pragma once
// Result<T>: a value or an AppError. std::expected is not available with every
// compiler this project supports, so this small type stands in for it.
#include <cassert>
#include <type_traits>
#include <utility>
#include <variant>

#include "core/error/app_error.h"

namespace twk_core {

using error::AppError;
using error::ErrorKind;

template <class T>
class [[nodiscard]] Result {
  static_assert(!std::is_same_v<std::decay_t<T>, AppError>, "Result<AppError> is ambiguous");

 public:
  using value_type = T;

  Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}  // NOLINT(implicit)
  Result(AppError error) : v_(std::in_place_index<1>, std::move(error)) {}  // NOLINT(implicit)

  [[nodiscard]] bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & { assert(ok()); return std::get<0>(v_); }
  const T& value() const& { assert(ok()); return std::get<0>(v_); }
  T&& value() && { assert(ok()); return std::get<0>(std::move(v_)); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }

  const AppError& error() const& { assert(!ok()); return std::get<1>(v_); }
  AppError&& error() && { assert(!ok()); return std::get<1>(std::move(v_)); }

  friend bool operator==(const Result&, const Result&) = default;

 private:
  std::variant<T, AppError> v_;
};

template <>
class [[nodiscard]] Result<void> {
 public:
  using value_type = void;

  Result() = default;
  Result(AppError error) : error_(std::move(error)) {}  // NOLINT(implicit)

  [[nodiscard]] bool ok() const { return !error_.has_value(); }
  explicit operator bool() const { return ok(); }
  const AppError& error() const& { assert(!ok()); return *error_; }
  AppError&& error() && { assert(!ok()); return std::move(*error_); }

  friend bool operator==(const Result&, const Result&) = default;

 private:
  std::optional<AppError> error_;
};

}  // namespace twk_core
