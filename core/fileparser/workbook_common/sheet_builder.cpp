/*
 * Gathers a sheet's non-empty cells in blocks while watching whether they arrive in
 * row-then-column order; finish joins the blocks, sorts and drops repeated positions only when
 * that order broke, and computes the bounds. add may be called any number of times before finish,
 * which moves the cells out into the returned range.
 */
#include "core/fileparser/workbook_common/sheet_builder.h"

#include <algorithm>
#include <iterator>

namespace twk_core::fileparser::workbook_common {
namespace {

// Row goes above column in one 64-bit key, so comparing keys orders by row then column: (1, 0)
// gives 4294967296, above (0, 5) at 5.
std::uint64_t position(const SheetCell& cell) {
  return (std::uint64_t{cell.row} << 32) | cell.col;
}

}  // namespace

bool SheetBuilder::add(std::uint32_t row, std::uint32_t col, CellValue value) {
  if (std::holds_alternative<EmptyCell>(value)) return true;
  // Only non-empty cells count; with a limit of 3 the fourth such call returns false and stores
  // nothing.
  if (++offered_ > max_cells_) return false;
  SheetCell cell{row, col, std::move(value)};
  // A key equal to or below the previous one, a repeated position included, means finish must sort
  // and deduplicate; the first cell has nothing to compare with.
  if (offered_ > 1 && position(cell) <= last_position_) in_order_ = false;
  last_position_ = position(cell);
  // A full block is moved aside whole, so cells already read are never copied while the sheet
  // grows.
  if (cells_.size() == kBlockCells) {
    full_blocks_.push_back(std::move(cells_));
    cells_ = {};
    cells_.reserve(kBlockCells);
  }
  cells_.push_back(std::move(cell));
  return true;
}

UsedRange SheetBuilder::finish() {
  UsedRange range;
  if (!full_blocks_.empty()) {
    std::size_t total = cells_.size();
    for (const auto& block : full_blocks_) total += block.size();
    std::vector<SheetCell> joined;
    joined.reserve(total);
    for (auto& block : full_blocks_) {
      std::move(block.begin(), block.end(), std::back_inserter(joined));
      std::vector<SheetCell>().swap(block);  // frees the block now
    }
    std::move(cells_.begin(), cells_.end(), std::back_inserter(joined));
    full_blocks_.clear();
    cells_ = std::move(joined);
  }
  if (cells_.empty()) return range;
  // A stable sort keeps cells at one position in read order, which lets the pass below keep the
  // last of each run.
  if (!in_order_) {
    std::stable_sort(cells_.begin(), cells_.end(),
                     [](const SheetCell& a, const SheetCell& b) { return position(a) < position(b); });
    // Of cells at one position keep the last one read.
    std::size_t out = 0;
    for (std::size_t i = 0; i < cells_.size(); ++i) {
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
  // Rows come from the sorted ends, but columns must be scanned because the smallest and largest
  // column can sit in any row.
  range.last_col = cells_.front().col;
  for (const SheetCell& cell : cells_) {
    range.first_col = std::min(range.first_col, cell.col);
    range.last_col = std::max(range.last_col, cell.col);
  }
  range.cells = std::move(cells_);
  // Puts the moved-from vector back into a defined empty state.
  cells_.clear();
  return range;
}

}  // namespace twk_core::fileparser::workbook_common
