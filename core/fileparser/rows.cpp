#include "core/fileparser/rows.h"

#include <charconv>
#include <type_traits>

#include "core/fileparser/workbook.h"

namespace twk_core::fileparser {
namespace {

std::string float_text(double v) {
  // Fixed notation of the largest doubles needs 309 digits, of the smallest
  // subnormals about 330 characters.
  char buf[400];
  const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
  return std::string(buf, r.ptr);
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

Rows collect_row_texts(const UsedRange& range) {
  Rows rows(range.height());
  for (const SheetCell& sc : range.cells) {
    if (sc.row < range.first_row || sc.row > range.last_row || sc.col < range.first_col ||
        sc.col > range.last_col) {
      continue;
    }
    std::string text = cell_text(sc.value);
    if (text.empty()) continue;
    Row& row = rows[sc.row - range.first_row];
    const std::size_t pos = sc.col - range.first_col;
    if (row.size() <= pos) row.resize(pos + 1);
    row[pos] = std::move(text);
  }
  return rows;
}

Result<Rows> read_excel_rows(const std::string& path) {
  Result<FirstSheet> sheet = open_first_sheet(path);
  if (!sheet) return std::move(sheet).error();
  return collect_row_texts(sheet->range);
}

}  // namespace twk_core::fileparser
