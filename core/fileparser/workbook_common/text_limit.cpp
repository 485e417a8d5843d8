/*
 * Counts the UTF-16 units of UTF-8 text and words the reading errors for texts past the limit.
 */
#include "core/fileparser/workbook_common/text_limit.h"

#include "core/fileparser/workbook_common/cell_name.h"
#include "core/util/utf8.h"

namespace twk_core::fileparser::workbook_common {

std::size_t utf16_length(std::string_view utf8) {
  std::size_t units = 0;
  for (char c : utf8) {
    const auto b = static_cast<unsigned char>(c);
    if (!util::is_utf8_continuation(b)) ++units;  // a lead byte starts a character
    // The emoji F0 9F 98 80 counts once for its lead byte and once more because that byte is 0xF0
    // or above, giving 2.
    if (b >= 0xF0) ++units;           // four-byte sequences need a surrogate pair
  }
  return units;
}

std::string cell_text_too_long(std::uint32_t row, std::uint32_t col) {
  return "cell " + cell_name(row, col) + " holds a text longer than " + std::to_string(kMaxTextUnits) +
         " characters";
}

std::string shared_string_too_long() {
  return "a shared string is longer than " + std::to_string(kMaxTextUnits) + " characters";
}

}  // namespace twk_core::fileparser::workbook_common
