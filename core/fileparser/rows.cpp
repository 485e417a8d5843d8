#include "core/fileparser/rows.h"

#include <algorithm>
#include <charconv>
#include <string_view>
#include <type_traits>
#include <vector>

#include "core/fileparser/workbook.h"

namespace twk_core::fileparser {
namespace {

// The shortest digits that read back as the same double, laid out without an
// exponent. The fixed form of std::to_chars is not used for this: for whole
// values from 2^53 up it prefers the exact binary value when that is as short
// (1e23 would give 99999999999999991611392).
std::string float_text(double v) {
  char sci[32];
  const auto r = std::to_chars(sci, sci + sizeof sci, v, std::chars_format::scientific);
  const std::string_view text(sci, static_cast<std::size_t>(r.ptr - sci));
  const std::size_t e_at = text.find('e');
  int exponent = 0;
  std::from_chars(text.data() + e_at + 1 + (text[e_at + 1] == '+'), text.data() + text.size(), exponent);

  std::string_view mantissa = text.substr(0, e_at);
  std::string out;
  if (mantissa.front() == '-') {
    out.push_back('-');
    mantissa.remove_prefix(1);
  }
  std::string digits;
  for (char c : mantissa) {
    if (c != '.') digits.push_back(c);
  }
  // The value is 0.<digits> x 10^(exponent + 1).
  const long point = exponent + 1;
  const auto count = static_cast<long>(digits.size());
  if (point <= 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-point), '0');
    out += digits;
  } else if (point >= count) {
    out += digits;
    out.append(static_cast<std::size_t>(point - count), '0');
  } else {
    out.append(digits, 0, static_cast<std::size_t>(point));
    out.push_back('.');
    out.append(digits, static_cast<std::size_t>(point), std::string::npos);
  }
  return out;
}

// Whether cell_text gives a non-empty text, without making it.
bool has_text(const CellValue& cell) {
  if (const auto* text = std::get_if<TextCell>(&cell)) return !text->value.empty();
  return std::holds_alternative<IntegerCell>(cell) || std::holds_alternative<FloatCell>(cell);
}

void drop_trailing_empty(Row& row) {
  while (!row.empty() && row.back().empty()) row.pop_back();
}

}  // namespace

std::string cell_text(const CellValue& cell) {
  return std::visit(
      [](const auto& c) -> std::string {
        using T = std::decay_t<decltype(c)>;
        if constexpr (std::is_same_v<T, IntegerCell>) return std::to_string(c.value);
        else if constexpr (std::is_same_v<T, FloatCell>) return float_text(c.value);
        else if constexpr (std::is_same_v<T, TextCell>) return c.value;
        else return std::string();
      },
      cell);
}

Row row_texts(std::span<const CellValue> cells) {
  Row row;
  row.reserve(cells.size());
  for (const CellValue& c : cells) row.push_back(cell_text(c));
  drop_trailing_empty(row);
  return row;
}

Result<Rows> collect_row_texts(const UsedRange& range, std::uint64_t max_cells) {
  const auto inside = [&range](const SheetCell& sc) {
    return sc.row >= range.first_row && sc.row <= range.last_row && sc.col >= range.first_col &&
           sc.col <= range.last_col;
  };
  // Each row is as wide as its last cell with text: a sparse sheet (a cell in
  // column A and one in XFD on every row) spans far more texts than it stores
  // cells, so the span is counted before any row is built.
  std::vector<std::uint32_t> widths(range.height(), 0);
  for (const SheetCell& sc : range.cells) {
    if (!inside(sc) || !has_text(sc.value)) continue;
    std::uint32_t& width = widths[sc.row - range.first_row];
    width = std::max(width, sc.col - range.first_col + 1);
  }
  std::uint64_t span = 0;
  for (std::uint32_t width : widths) span += width;
  if (span > max_cells) {
    return AppError("Failed to read Excel rows: the sheet's rows span more than " + std::to_string(max_cells) +
                        " cells",
                    ErrorKind::BadInput);
  }

  Rows rows(widths.size());
  for (std::size_t r = 0; r < rows.size(); ++r) rows[r].resize(widths[r]);
  for (const SheetCell& sc : range.cells) {
    if (!inside(sc) || !has_text(sc.value)) continue;
    rows[sc.row - range.first_row][sc.col - range.first_col] = cell_text(sc.value);
  }
  return rows;
}

Result<Rows> read_excel_rows(const std::string& path) {
  Result<FirstSheet> sheet = open_first_sheet(path);
  if (!sheet) return std::move(sheet).error();
  return collect_row_texts(sheet->range);
}

}  // namespace twk_core::fileparser
