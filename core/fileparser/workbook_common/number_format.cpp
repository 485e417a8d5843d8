#include "core/fileparser/workbook_common/number_format.h"

#include <cmath>

namespace twk_core::fileparser::workbook_common {
namespace {

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// "[h]", "[mm]", "[ss]" and the like: elapsed time.
bool elapsed_bracket(std::string_view inner) {
  if (inner.empty()) return false;
  const char first = lower(inner.front());
  if (first != 'h' && first != 'm' && first != 's') return false;
  for (char c : inner) {
    if (lower(c) != first) return false;
  }
  return true;
}

}  // namespace

NumberKind builtin_format_kind(std::uint32_t id) {
  if (id == 46) return NumberKind::Duration;  // [h]:mm:ss
  if ((id >= 14 && id <= 22) || id == 45 || id == 47) return NumberKind::DateTime;
  // East Asian built-in date and time formats.
  if ((id >= 27 && id <= 36) || (id >= 50 && id <= 58) || (id >= 71 && id <= 81)) {
    return NumberKind::DateTime;
  }
  return NumberKind::Number;
}

NumberKind format_code_kind(std::string_view code) {
  bool date_part = false;
  for (std::size_t i = 0; i < code.size(); ++i) {
    const char c = code[i];
    switch (c) {
      case ';':
        return date_part ? NumberKind::DateTime : NumberKind::Number;
      case '"': {
        const std::size_t close = code.find('"', i + 1);
        if (close == std::string_view::npos) return date_part ? NumberKind::DateTime : NumberKind::Number;
        i = close;
        break;
      }
      case '\\':
      case '_':
      case '*':
        ++i;  // the next character is literal (or padding)
        break;
      case '[': {
        const std::size_t close = code.find(']', i + 1);
        if (close == std::string_view::npos) return date_part ? NumberKind::DateTime : NumberKind::Number;
        if (elapsed_bracket(code.substr(i + 1, close - i - 1))) return NumberKind::Duration;
        i = close;
        break;
      }
      default: {
        const char l = lower(c);
        if (l == 'd' || l == 'm' || l == 'y' || l == 'h' || l == 's') {
          // "General" has none of these letters; "e" (era year) is left out for that reason too.
          date_part = true;
        }
        break;
      }
    }
  }
  return date_part ? NumberKind::DateTime : NumberKind::Number;
}

CellValue number_value(double value) {
  constexpr double kExact = 9007199254740992.0;  // 2^53
  // No spreadsheet holds NaN or infinity; a damaged record that does gets the
  // error Excel shows for an unrepresentable number, so no writer ever meets it.
  if (!std::isfinite(value)) return ErrorCell{"#NUM!"};
  if (std::trunc(value) == value && std::fabs(value) <= kExact) {
    return IntegerCell{static_cast<std::int64_t>(value)};
  }
  return FloatCell{value};
}

CellValue styled_number(double value, NumberKind kind, bool date1904) {
  if (!std::isfinite(value)) return number_value(value);
  switch (kind) {
    case NumberKind::DateTime: return SerialCell{value, SerialKind::DateTime, date1904};
    case NumberKind::Duration: return SerialCell{value, SerialKind::Duration, date1904};
    case NumberKind::Number: break;
  }
  return number_value(value);
}

}  // namespace twk_core::fileparser::workbook_common
