#pragma once
// The longest text a workbook cell or shared string may hold: 32,767 characters,
// the most a spreadsheet program writes and the most the cleaned copy can write.
// Characters are counted as spreadsheet programs count them, in UTF-16 code
// units (a character beyond U+FFFF counts twice). A longer text makes the
// workbook unreadable. Shared by the XLSX and XLS readers.
#include <cstdint>
#include <string>
#include <string_view>

namespace twk_core::fileparser::workbook_common {

inline constexpr std::size_t kMaxTextUnits = 32'767;

// The number of UTF-16 code units of a UTF-8 text.
std::size_t utf16_length(std::string_view utf8);

// Whether the text is longer than kMaxTextUnits.
inline bool text_too_long(std::string_view utf8) {
  // At most 3 bytes per code unit in UTF-8: a short text needs no count.
  return utf8.size() > kMaxTextUnits && utf16_length(utf8) > kMaxTextUnits;
}

// The reading errors: "cell B12 holds a text longer than 32767 characters" and
// "a shared string is longer than 32767 characters".
std::string cell_text_too_long(std::uint32_t row, std::uint32_t col);
std::string shared_string_too_long();

}  // namespace twk_core::fileparser::workbook_common
