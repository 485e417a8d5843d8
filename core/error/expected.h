#pragma once
// Expected<T, E>: a value or a failure, the one template behind every "value
// or failure" of the tree (Result<T> for an AppError, SmtpResult, MxLookup,
// ConnectResult, ...). std::expected is not available with every compiler
// this project supports, so this small type stands in for it.
#include <cassert>
#include <type_traits>
#include <utility>
#include <optional>
#include <variant>

namespace twk_core::error {

template <class T, class E>
class [[nodiscard]] Expected {
  static_assert(!std::is_same_v<std::decay_t<T>, std::decay_t<E>>, "the value and the failure must differ");

 public:
  using value_type = T;
  using error_type = E;

  // A default Expected holds E{}: a slot that exists before it is filled
  // (for an SmtpResult, a Transport failure).
  Expected() requires std::is_default_constructible_v<E> : v_(std::in_place_index<1>) {}
  Expected(T value) : v_(std::in_place_index<0>, std::move(value)) {}  // NOLINT(implicit)
  Expected(E error) : v_(std::in_place_index<1>, std::move(error)) {}  // NOLINT(implicit)

  [[nodiscard]] bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & { assert(ok()); return std::get<0>(v_); }
  const T& value() const& { assert(ok()); return std::get<0>(v_); }
  T&& value() && { assert(ok()); return std::get<0>(std::move(v_)); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T&& operator*() && { return std::move(*this).value(); }

  const E& error() const& { assert(!ok()); return std::get<1>(v_); }
  E&& error() && { assert(!ok()); return std::get<1>(std::move(v_)); }

  friend bool operator==(const Expected&, const Expected&) = default;

 private:
  std::variant<T, E> v_;
};

// Nothing, or a failure.
template <class E>
class [[nodiscard]] Expected<void, E> {
 public:
  using value_type = void;
  using error_type = E;

  Expected() = default;
  Expected(E error) : error_(std::move(error)) {}  // NOLINT(implicit)

  [[nodiscard]] bool ok() const { return !error_.has_value(); }
  explicit operator bool() const { return ok(); }
  const E& error() const& { assert(!ok()); return *error_; }
  E&& error() && { assert(!ok()); return std::move(*error_); }

  friend bool operator==(const Expected&, const Expected&) = default;

 private:
  std::optional<E> error_;
};

}  // namespace twk_core::error
