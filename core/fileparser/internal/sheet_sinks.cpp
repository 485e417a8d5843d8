/*
 * Holds the two CellSinks. InOrderSink forwards non-empty cells to a visitor until one is not
 * after its predecessor or the limit is passed. BuilderSink stores cells in a SheetBuilder, and
 * restart lets a reader replay the sheet.
 */
#include "core/fileparser/internal/sheet_sinks.h"

namespace twk_core::fileparser::internal {

bool InOrderSink::add(std::uint32_t row, std::uint32_t col, const CellView& value) {
  if (value.kind == CellKind::Empty) return true;
  if (++offered_ > max_cells_) {
    too_many_ = true;
    return false;
  }
  // The row goes in the high 32 bits, so one comparison orders by row, then column. The first cell
  // is exempt because it may sit at position zero.
  const std::uint64_t position = (std::uint64_t{row} << 32) | col;
  if (offered_ > 1 && position <= last_position_) {
    out_of_order_ = true;
    return false;
  }
  last_position_ = position;
  visitor_.cell(row, col, value);
  return true;
}

void InOrderSink::restart() {
  offered_ = 0;
  last_position_ = 0;
  too_many_ = false;
  out_of_order_ = false;
  visitor_.restart();
}

void BuilderSink::restart() {
  // A fresh builder with the same cell limit drops every cell taken so far.
  builder_ = workbook_common::SheetBuilder(builder_.max_cells());
  too_many_ = false;
}

bool BuilderSink::add(std::uint32_t row, std::uint32_t col, const CellView& value) {
  if (value.kind == CellKind::Empty) return true;
  if (!builder_.add(row, col, value.value())) too_many_ = true;
  return !too_many_;
}

}  // namespace twk_core::fileparser::internal
