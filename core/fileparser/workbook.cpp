#include "core/fileparser/workbook.h"

namespace twk_core::fileparser {

// Stands in until the XLSX and XLS readers land.
Result<FirstSheet> open_first_sheet(const std::string&) {
  return AppError("Cannot open Excel file: workbook reading is not available", ErrorKind::BadInput);
}

}  // namespace twk_core::fileparser
