#pragma once
// Cell texts of workbook rows: what the column detection and the extraction
// see of a sheet.
#include <cstdint>
#include <string>

#include "core/error/result.h"
#include "core/fileparser/cell.h"
#include "core/fileparser/workbook.h"

namespace twk_core::fileparser {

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

// open_first_sheet, then collect_row_texts; the sheet name is dropped.
Result<Rows> read_excel_rows(const std::string& path);

}  // namespace twk_core::fileparser
