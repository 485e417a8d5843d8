/*
 * Builds the BadInput error used when a sheet's row texts exceed the cell limit.
 */
#include "core/fileparser/sheet_rows.h"

#include <string>

namespace twk_core::fileparser {

AppError row_span_error(std::uint64_t max_cells) {
  return AppError("Failed to read Excel rows: the sheet's rows span more than " + std::to_string(max_cells) + " cells",
                  ErrorKind::BadInput);
}

}  // namespace twk_core::fileparser
