#pragma once
// The rows of a workbook's first sheet held whole, as cell texts: the plain
// reference that the streamed reads (analysis, extraction, cleaned copy) are
// checked against, for tests. The product never holds a sheet's rows whole.
#include <cstdint>
#include <string>

#include "core/error/result.h"
#include "core/fileparser/cell.h"
#include "core/fileparser/workbook.h"

namespace twk_test {

using twk_core::Result;
using twk_core::fileparser::CellValue;
using twk_core::fileparser::FirstSheet;
using twk_core::fileparser::Rows;
using twk_core::fileparser::UsedRange;
using twk_core::fileparser::WorkbookLimits;

// One cell's text: integers in decimal, floats as the shortest text that reads
// back as the same double (fixed notation, no fraction when whole), text
// unchanged; every other kind (booleans, dates, durations, errors, empty) gives
// empty text.
std::string cell_text(const CellValue& cell);

// One row of texts per row of the used range, top to bottom; walks only the
// stored cells of the sparse range. The texts the rows will hold (each row up to
// its last text) count against `max_cells` before they are made; past it:
// "Failed to read Excel rows: the sheet's rows span more than {} cells" (BadInput).
Result<Rows> collect_row_texts(const UsedRange& range, std::uint64_t max_cells = WorkbookLimits{}.max_cells);

// The first sheet's name and used range. Failures: "Cannot open Excel file: {}",
// "No sheets found in Excel file" (NoData), "Failed to read Excel rows: {}".
Result<FirstSheet> open_first_sheet(const std::string& path);

// open_first_sheet, then collect_row_texts; the sheet name is dropped.
Result<Rows> read_excel_rows(const std::string& path);

}  // namespace twk_test
