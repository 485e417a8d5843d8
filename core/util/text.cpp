/*
 * Formats counts with comma groups, and passes a path on as text only when its bytes are valid
 * UTF-8.
 */
#include "core/util/text.h"

#include "core/util/utf8.h"

namespace twk_core::util {

std::string format_count(std::uint64_t count) {
  std::string digits = std::to_string(count);
  std::string out;
  out.reserve(digits.size() + digits.size() / 3);
  for (std::size_t i = 0; i < digits.size(); ++i) {
    // For 1234567 the digits left at i = 1 and i = 4 are 6 and 3, so the commas go before those
    // digits.
    if (i != 0 && (digits.size() - i) % 3 == 0) out.push_back(',');
    out.push_back(digits[i]);
  }
  return out;
}

Result<std::string> path_to_text(const std::filesystem::path& path) {
  const std::string& bytes = path.native();
  if (!is_valid_utf8(bytes)) {
    return AppError("file path is not valid UTF-8 and cannot be processed", ErrorKind::BadInput);
  }
  return std::string(bytes);
}

}  // namespace twk_core::util
