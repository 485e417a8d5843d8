#pragma once
// The workbook readers (XLSX and XLS, chosen by the file's content): the first
// sheet in workbook order, hidden or not, values only.
#include <string>

#include "core/error/result.h"
#include "core/fileparser/cell.h"

namespace twk_core::fileparser {

// The first sheet's name and used range. Failures: "Cannot open Excel file: {}",
// "No sheets found in Excel file" (NoData), "Failed to read Excel rows: {}".
Result<FirstSheet> open_first_sheet(const std::string& path);

}  // namespace twk_core::fileparser
