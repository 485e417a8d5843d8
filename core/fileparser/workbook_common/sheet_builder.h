#pragma once
// Collects the cells of one sheet as a reader meets them and turns them into a
// sparse used range. Shared by the XLSX and XLS readers.
#include <cstdint>
#include <vector>

#include "core/fileparser/cell.h"

namespace twk_core::fileparser::workbook_common {

class SheetBuilder {
 public:
  explicit SheetBuilder(std::uint64_t max_cells) : max_cells_(max_cells) {}

  // Stores one cell; Empty values are dropped. Returns false once more than
  // `max_cells` cells were offered (the caller stops reading).
  [[nodiscard]] bool add(std::uint32_t row, std::uint32_t col, CellValue value);

  // The used range: cells sorted by row then column, a cell given twice keeps
  // its last value, bounds from the stored cells only.
  UsedRange finish();

  std::uint64_t max_cells() const { return max_cells_; }

 private:
  // Cells gather in blocks, so a large sheet never has to copy everything it
  // read into a doubled buffer; finish() joins the blocks, freeing each as it goes.
  static constexpr std::size_t kBlockCells = std::size_t{1} << 20;

  std::uint64_t max_cells_;
  std::uint64_t offered_ = 0;
  bool in_order_ = true;
  std::uint64_t last_position_ = 0;
  std::vector<std::vector<SheetCell>> full_blocks_;
  std::vector<SheetCell> cells_;
};

}  // namespace twk_core::fileparser::workbook_common
