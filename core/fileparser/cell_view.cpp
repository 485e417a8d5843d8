/*
 * Converts between owning CellValue variants and CellView, and gives a view's text. of visits the
 * variant and forwards to the per-kind factories, so a view's text points into the stored value
 * and lives only as long as it; value() copies those texts back into owning cells. cell_text_view
 * writes numbers into the caller's scratch string, so the view it returns for a number holds only
 * until scratch changes.
 */
#include "core/fileparser/cell_view.h"

#include <charconv>
#include <type_traits>

#include "core/util/decimal.h"

namespace twk_core::fileparser {

CellView CellView::of(const CellValue& value) {
  // The lambda returns a CellView for every alternative; EmptyCell falls to the last branch and
  // gives the default view, whose kind is Empty.
  return std::visit(
      [](const auto& c) -> CellView {
        using T = std::decay_t<decltype(c)>;
        if constexpr (std::is_same_v<T, IntegerCell>) return of_integer(c.value);
        else if constexpr (std::is_same_v<T, FloatCell>) return of_float(c.value);
        else if constexpr (std::is_same_v<T, TextCell>) return of_text(c.value);
        else if constexpr (std::is_same_v<T, BooleanCell>) return of_boolean(c.value);
        else if constexpr (std::is_same_v<T, SerialCell>) return of_serial(c.value, c.kind, c.date1904);
        else if constexpr (std::is_same_v<T, DateTextCell>) return of_kind_text(CellKind::DateText, c.value);
        else if constexpr (std::is_same_v<T, DurationTextCell>) return of_kind_text(CellKind::DurationText, c.value);
        else if constexpr (std::is_same_v<T, ErrorCell>) return of_kind_text(CellKind::Error, c.code);
        else return CellView{};
      },
      value);
}

CellValue CellView::value() const {
  switch (kind) {
    case CellKind::Integer: return IntegerCell{integer};
    case CellKind::Float: return FloatCell{number};
    case CellKind::Text: return TextCell{std::string(text)};
    case CellKind::Boolean: return BooleanCell{boolean};
    case CellKind::Serial: return SerialCell{number, serial_kind, date1904};
    case CellKind::DateText: return DateTextCell{std::string(text)};
    case CellKind::DurationText: return DurationTextCell{std::string(text)};
    case CellKind::Error: return ErrorCell{std::string(text)};
    // Empty leaves the switch, as does any kind value outside the enumerators, and both end as
    // EmptyCell.
    case CellKind::Empty: break;
  }
  return EmptyCell{};
}

bool has_text(const CellView& cell) {
  // Booleans, serials, date and duration texts and error codes count as having no text, even
  // though the last three carry one in `text`.
  return cell.kind == CellKind::Integer || cell.kind == CellKind::Float ||
         (cell.kind == CellKind::Text && !cell.text.empty());
}

std::string_view cell_text_view(const CellView& cell, std::string& scratch) {
  switch (cell.kind) {
    case CellKind::Integer: {
      // The longest int64 text, "-9223372036854775808", is 20 characters, so 24 bytes always fit
      // and to_chars cannot fail here.
      char buf[24];
      const auto end = std::to_chars(buf, buf + sizeof buf, cell.integer).ptr;
      scratch.assign(buf, end);
      return scratch;
    }
    case CellKind::Float:
      scratch = util::shortest_fixed(cell.number);
      return scratch;
    case CellKind::Text:
      return cell.text;
    // Every other kind gives an empty view and leaves `scratch` untouched.
    default:
      return {};
  }
}

}  // namespace twk_core::fileparser
