/*
 * Defines ErrorDetails's special members where nlohmann::json is complete: moves hand over the
 * pointer, copies allocate a fresh JSON copy or stay empty, and equality compares the values.
 */
#include "core/error/details.h"

#include <nlohmann/json.hpp>

namespace twk_core::error {

ErrorDetails::ErrorDetails() = default;

ErrorDetails::ErrorDetails(ErrorDetails&& other) noexcept = default;

ErrorDetails& ErrorDetails::operator=(ErrorDetails&& other) noexcept = default;

ErrorDetails::ErrorDetails(const ErrorDetails& other)
    : value_(other.value_ ? std::make_unique<nlohmann::json>(*other.value_) : nullptr) {}

ErrorDetails& ErrorDetails::operator=(const ErrorDetails& other) {
  if (this != &other) value_ = other.value_ ? std::make_unique<nlohmann::json>(*other.value_) : nullptr;
  return *this;
}

ErrorDetails::~ErrorDetails() = default;

ErrorDetails& ErrorDetails::operator=(nlohmann::json value) {
  value_ = std::make_unique<nlohmann::json>(std::move(value));
  return *this;
}

bool operator==(const ErrorDetails& a, const ErrorDetails& b) {
  // When either side is empty, comparing the pointers is true only if both are null.
  if (!a.value_ || !b.value_) return a.value_ == b.value_;
  return *a.value_ == *b.value_;
}

}  // namespace twk_core::error
