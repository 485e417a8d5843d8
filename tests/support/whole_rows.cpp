#include "tests/support/whole_rows.h"

#include <algorithm>
#include <string_view>
#include <type_traits>
#include <vector>

#include "core/fileparser/sheet_rows.h"
#include "core/fileparser/workbook.h"
#include "core/util/decimal.h"

namespace twk_test {

using namespace twk_core::fileparser;

namespace {

// Whether cell_text gives a non-empty text, without making it.
bool has_text(const CellValue& cell) {
  if (const auto* text = std::get_if<TextCell>(&cell)) return !text->value.empty();
  return std::holds_alternative<IntegerCell>(cell) || std::holds_alternative<FloatCell>(cell);
}

}  // namespace

std::string cell_text(const CellValue& cell) {
  return std::visit(
      [](const auto& c) -> std::string {
        using T = std::decay_t<decltype(c)>;
        if constexpr (std::is_same_v<T, IntegerCell>) return std::to_string(c.value);
        else if constexpr (std::is_same_v<T, FloatCell>) return twk_core::util::shortest_fixed(c.value);
        else if constexpr (std::is_same_v<T, TextCell>) return c.value;
        else return std::string();
      },
      cell);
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
  if (span > max_cells) return row_span_error(max_cells);

  Rows rows(widths.size());
  for (std::size_t r = 0; r < rows.size(); ++r) rows[r].resize(widths[r]);
  for (const SheetCell& sc : range.cells) {
    if (!inside(sc) || !has_text(sc.value)) continue;
    rows[sc.row - range.first_row][sc.col - range.first_col] = cell_text(sc.value);
  }
  return rows;
}

Result<FirstSheet> open_first_sheet(const std::string& path) {
  auto workbook = open_workbook(path);
  if (!workbook) return std::move(workbook).error();
  return read_first_sheet(**workbook);
}

Result<Rows> read_excel_rows(const std::string& path) {
  Result<FirstSheet> sheet = open_first_sheet(path);
  if (!sheet) return std::move(sheet).error();
  return collect_row_texts(sheet->range);
}

}  // namespace twk_test
