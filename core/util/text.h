#pragma once
// Small text helpers shared by the views, the exports and the batch driver.
#include <cstdint>
#include <filesystem>
#include <string>

#include "core/error/result.h"

namespace twk_core::util {

// Decimal digits with a comma between groups of three: 1234567 -> "1,234,567".
std::string format_count(std::uint64_t count);

// The path as UTF-8 text, or BadInput "file path is not valid UTF-8 and cannot be processed".
Result<std::string> path_to_text(const std::filesystem::path& path);

}  // namespace twk_core::util
