/*
 * Recognises the _xHHHH_ escapes of workbook text and decodes them, feeding each code unit to a
 * UTF-16 to UTF-8 converter that writes into the output string.
 */
#include "core/fileparser/xlsx/text_escapes.h"

#include <charconv>

#include "core/fileparser/workbook_common/utf.h"

namespace twk_core::fileparser::xlsx {

bool escape_head_at(std::string_view text, std::size_t at, std::uint16_t& unit) {
  // at + 5 must lie inside the text, so "_x" and all four digits exist: "_x41" fails here.
  // from_chars accepts upper and lower case hex.
  if (at + 5 >= text.size() || text[at] != '_' || text[at + 1] != 'x') return false;
  const char* digits = text.data() + at + 2;
  const auto [end, ec] = std::from_chars(digits, digits + 4, unit, 16);
  return ec == std::errc() && end == digits + 4;
}

bool escape_at(std::string_view text, std::size_t at, std::uint16_t& unit) {
  return at + 6 < text.size() && text[at + 6] == '_' && escape_head_at(text, at, unit);
}

// Text without "_x" is left untouched and not copied. The converter is flushed before each plain
// byte so no pending unit is held across ordinary text. The inner scope ends the converter, which
// refers to out, before out is moved.
void decode_escapes(std::string& text) {
  if (text.find("_x") == std::string::npos) return;
  std::string out;
  out.reserve(text.size());
  {
    workbook_common::Utf16ToUtf8 units(out);
    std::size_t i = 0;
    while (i < text.size()) {
      std::uint16_t unit = 0;
      if (escape_at(text, i, unit)) {
        units.unit(unit);
        i += 7;
        continue;
      }
      units.flush();
      out.push_back(text[i]);
      ++i;
    }
  }
  text = std::move(out);
}

}  // namespace twk_core::fileparser::xlsx
