#pragma once
// The XLSX reader: the package's relationships lead to the workbook part, its
// sheet list, styles and shared strings; a sheet is parsed as it inflates.
#include <istream>
#include <memory>

#include "core/error/result.h"
#include "core/fileparser/workbook.h"

namespace twk_core::fileparser::xlsx {

// Opens the XLSX package read from `source`. Failure texts are the reader's own
// (the caller adds "Cannot open Excel file: ").
Result<std::unique_ptr<Workbook>> open_xlsx(std::unique_ptr<std::istream> source, const WorkbookLimits& limits);

}  // namespace twk_core::fileparser::xlsx
