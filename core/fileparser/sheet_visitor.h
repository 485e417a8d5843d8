#pragma once
// Sheets handed over cell by cell as they are read, instead of as a whole used
// range: the first read keeps only the rows it shows, the extraction only its
// column, the cleaned copy writes each row as it comes.
//
// A visitor always sees the cells of a sheet in row-then-column order, each
// position once, exactly the cells of the used range. Readers stream them as
// they meet them; a sheet whose cells are not in that order (a hand-made file
// may list C1 before A1, or a position twice) is read again into a sorted
// range and handed over from the start once more.
#include <cstdint>

#include "core/error/result.h"
#include "core/fileparser/cell_view.h"

namespace twk_core::fileparser {

class SheetVisitor {
 public:
  virtual ~SheetVisitor() = default;
  // One stored cell (never Empty); its texts are valid during the call only.
  virtual void cell(std::uint32_t row, std::uint32_t col, const CellView& value) = 0;
  // The cells start over from the first: forget every cell seen so far.
  virtual void restart() = 0;
  // What the sheet says of its own size (its dimension), before its cells: a
  // hint for making lists at their size, never trusted for anything else.
  virtual void expect_rows(std::uint64_t) {}
};

// What a reader hands its cells to.
class CellSink {
 public:
  virtual ~CellSink() = default;
  // Takes one cell (Empty ones are dropped). False stops the read: either more
  // cells than the limit were offered (too_many()), or the sink wants the
  // sheet read again (the cells were out of order).
  [[nodiscard]] virtual bool add(std::uint32_t row, std::uint32_t col, const CellView& value) = 0;
  virtual bool too_many() const = 0;
  virtual void expect_rows(std::uint64_t) {}
  // Everything taken so far is dropped: the reader starts the sheet over.
  virtual void restart() = 0;
};

// The reading error when a sheet offers more cells than the limit.
std::string too_many_cells(std::uint64_t max_cells);

}  // namespace twk_core::fileparser
