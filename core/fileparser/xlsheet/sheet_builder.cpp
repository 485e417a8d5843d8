/*
 * Collects a sheet's non-empty cells as they arrive and notes whether they arrive strictly in
 * row-major order. finish sorts only when they did not, keeps the last cell read at each position,
 * computes the used range and hands the cells over, leaving the builder empty.
 */
#include "core/fileparser/xlsheet/sheet_builder.h"

#include <algorithm>

namespace twk_core::fileparser::xlsheet {
namespace {

std::uint64_t position(const SheetCell& cell) {
  // The row goes in the high 32 bits and the column in the low, so numeric order is row-major
  // order.
  return (std::uint64_t{cell.row} << 32) | cell.col;
}

}  // namespace

bool SheetBuilder::add(std::uint32_t row, std::uint32_t col, CellValue value) {
  if (std::holds_alternative<EmptyCell>(value)) return true;
  // Only non-empty cells count toward max_cells_; past that count add returns false and keeps
  // nothing.
  if (++offered_ > max_cells_) return false;
  SheetCell cell{row, col, std::move(value)};
  // A repeated position also clears in_order_, so finish removes the duplicate.
  if (!cells_.empty() && position(cell) <= position(cells_.back())) in_order_ = false;
  cells_.push_back(std::move(cell));
  return true;
}

UsedRange SheetBuilder::finish() {
  UsedRange range;
  if (cells_.empty()) return range;
  if (!in_order_) {
    std::stable_sort(cells_.begin(), cells_.end(),
                     [](const SheetCell& a, const SheetCell& b) { return position(a) < position(b); });
    // Of cells at one position keep the last one read.
    std::size_t out = 0;
    for (std::size_t i = 0; i < cells_.size(); ++i) {
      // stable_sort keeps the read order among equal positions, so the last cell of each run is
      // the one read last.
      if (i + 1 < cells_.size() && position(cells_[i]) == position(cells_[i + 1])) continue;
      if (out != i) cells_[out] = std::move(cells_[i]);
      ++out;
    }
    cells_.resize(out);
  }
  range.empty = false;
  range.first_row = cells_.front().row;
  range.last_row = cells_.back().row;
  range.first_col = cells_.front().col;
  // Cells are sorted by row, so the row bounds come from the ends, but columns need the full scan
  // below.
  range.last_col = cells_.front().col;
  for (const SheetCell& cell : cells_) {
    range.first_col = std::min(range.first_col, cell.col);
    range.last_col = std::max(range.last_col, cell.col);
  }
  range.cells = std::move(cells_);
  cells_.clear();
  return range;
}

}  // namespace twk_core::fileparser::xlsheet
