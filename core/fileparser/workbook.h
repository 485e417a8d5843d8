#pragma once
// The workbook readers (XLSX and XLS, chosen by the file's content): the first
// sheet in workbook order, hidden or not, values only.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/error/result.h"
#include "core/fileparser/cell.h"
#include "core/fileparser/sheet_visitor.h"

namespace twk_core::fileparser {

// What one read may take from a file; hostile workbooks stop at these with a
// reading error instead of exhausting memory.
struct WorkbookLimits {
  std::uint64_t max_part_bytes = std::uint64_t{4} << 30;  // inflated size of one XLSX part
  std::uint64_t max_cells = 50'000'000;                    // non-empty cells of one sheet
};

// An opened workbook.
class Workbook {
 public:
  virtual ~Workbook() = default;
  // All sheet names in workbook order, hidden sheets included.
  virtual const std::vector<std::string>& sheet_names() const = 0;
  // The cells of the sheet at `index` (below sheet_names().size()) as the
  // reader meets them, until the sink says stop. A failure carries the
  // reader's own text, without the "Failed to read" prefix.
  virtual Result<void> stream_sheet(std::size_t index, CellSink& sink) = 0;
  virtual const WorkbookLimits& limits() const = 0;

  // The cells of that sheet in order to `visitor` (see sheet_visitor.h).
  Result<void> visit_sheet(std::size_t index, SheetVisitor& visitor);
  // The used range of that sheet.
  Result<UsedRange> read_sheet(std::size_t index);
};

// Opens the workbook at the UTF-8 path; XLSX or XLS by the file's first bytes.
// Failure: "Cannot open Excel file: {}" (BadInput).
Result<std::unique_ptr<Workbook>> open_workbook(const std::string& path, const WorkbookLimits& limits = {});
// The same for a workbook already in memory.
Result<std::unique_ptr<Workbook>> open_workbook_data(std::string data, const WorkbookLimits& limits = {});

// Copies of all sheet names in workbook order, hidden sheets included.
std::vector<std::string> collect_sheet_names(const Workbook& workbook);

// The first sheet of an opened workbook. Failures: "No sheets found in Excel file"
// (NoData), "Failed to read Excel rows: {}" (BadInput).
Result<FirstSheet> read_first_sheet(Workbook& workbook);

// The cells of the first sheet to `visitor`; the sheet's name. Failures:
// "Cannot open Excel file: {}", "No sheets found in Excel file" (NoData),
// "Failed to read Excel rows: {}".
Result<std::string> visit_first_sheet(Workbook& workbook, SheetVisitor& visitor);
Result<std::string> visit_first_sheet(const std::string& path, SheetVisitor& visitor);

}  // namespace twk_core::fileparser
