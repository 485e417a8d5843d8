/*
 * Turns a 0-based row and column into an A1 name such as "B12".
 */
#include "core/fileparser/workbook_common/cell_name.h"

namespace twk_core::fileparser::workbook_common {

std::string cell_name(std::uint32_t row, std::uint32_t col) {
  std::string name;
  append_column_name(name, col);
  // Widened before adding one, so the largest 32-bit row gives 4294967296 rather than wrapping to
  // 0.
  return name + std::to_string(std::uint64_t{row} + 1);
}

}  // namespace twk_core::fileparser::workbook_common
