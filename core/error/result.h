#pragma once
// Result<T>: a value or an AppError, what every fallible operation of core
// and desktop gives.
#include "core/error/app_error.h"
#include "core/error/expected.h"

namespace twk_core {

using error::AppError;
using error::ErrorKind;

template <class T>
using Result = error::Expected<T, AppError>;

}  // namespace twk_core
