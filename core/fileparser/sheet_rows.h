#pragma once
// What the first read, the extraction and the cleaned copy keep track of while
// a sheet's cells stream past: the bounds of the used range, and the texts its
// rows would hold (each row as wide as its last cell with text), so that the
// limit on row texts holds exactly as when every row was built.
#include <cstdint>
#include <optional>

#include "core/error/result.h"

namespace twk_core::fileparser {

class RangeBounds {
 public:
  // One stored cell, in row-then-column order.
  void cell(std::uint32_t row, std::uint32_t col, bool has_text) {
    if (empty_) {
      empty_ = false;
      first_row_ = row;
      first_col_ = col;
      row_ = row;
    }
    if (col < first_col_) first_col_ = col;
    if (row != row_) {
      end_row();
      row_ = row;
    }
    if (has_text) text_end_ = std::uint64_t{col} + 1;
  }

  bool empty() const { return empty_; }
  std::uint32_t first_row() const { return first_row_; }
  std::uint32_t last_row() const { return row_; }
  std::uint32_t first_col() const { return first_col_; }
  // The range's height: 0 when empty.
  std::uint64_t height() const { return empty_ ? 0 : std::uint64_t{row_} - first_row_ + 1; }

  // The texts all rows span, each row from the range's first column to its last text.
  std::uint64_t text_span() const {
    const std::uint64_t ends = text_ends_ + text_end_;
    const std::uint64_t rows = rows_with_text_ + (text_end_ != 0 ? 1 : 0);
    return ends - rows * first_col_;
  }

 private:
  void end_row() {
    if (text_end_ != 0) {
      text_ends_ += text_end_;
      ++rows_with_text_;
    }
    text_end_ = 0;
  }

  bool empty_ = true;
  std::uint32_t first_row_ = 0;
  std::uint32_t first_col_ = 0;
  std::uint32_t row_ = 0;
  std::uint64_t text_end_ = 0;  // of the current row: last text column + 1, or 0
  std::uint64_t text_ends_ = 0;
  std::uint64_t rows_with_text_ = 0;
};

// BadInput "Failed to read Excel rows: the sheet's rows span more than {} cells".
AppError row_span_error(std::uint64_t max_cells);

}  // namespace twk_core::fileparser
