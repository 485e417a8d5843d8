/*
 * Writes worksheet XML by hand. head() and kTail frame the part, and the cell methods each append
 * one cell to the caller's buffer. Every cell method checks its value first, then calls
 * start_cell. start_cell enforces row-by-row, left-to-right order and the sheet's bounds, opens a
 * new row element when the row changes, and records the first row and the first and last columns
 * for dimension(). A refused cell appends nothing, since every check comes before the first
 * append, and only the first failure message is kept. end_rows must follow the last cell, before
 * kTail.
 */
#include "core/export/sheet_xml.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "core/export/writer_text.h"
#include "core/fileparser/workbook_common/cell_name.h"
#include "core/fileparser/workbook_common/text_limit.h"

namespace twk_core::export_ {
namespace {

constexpr std::string_view kHeadStart =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
    "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
    "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"><dimension ref=\"";
constexpr std::string_view kHeadEnd =
    "<sheetViews><sheetView tabSelected=\"1\" workbookViewId=\"0\"/></sheetViews>"
    "<sheetFormatPr defaultRowHeight=\"15\"/><sheetData>";
constexpr std::string_view kStyles[] = {"", " s=\"1\"", " s=\"2\"", " s=\"3\""};

}  // namespace

// Integral values below 2^53 in magnitude go through int64, so 1e15 prints as "1000000000000000"
// and -0.0 as "0". Other values use the shortest double form, so 1e22 gives "1e+22". 32 bytes hold
// the longest such form, "-1.7976931348623157e+308".
void append_number(std::string& out, double value) {
  char buf[32];
  char* end;
  constexpr double kExact = 9007199254740992.0;  // 2^53
  if (std::trunc(value) == value && std::fabs(value) < kExact) {
    end = std::to_chars(buf, buf + sizeof buf, static_cast<std::int64_t>(value)).ptr;
  } else {
    end = std::to_chars(buf, buf + sizeof buf, value).ptr;
  }
  out.append(buf, static_cast<std::size_t>(end - buf));
}

std::string SheetXml::head(std::string_view ref) {
  std::string out(kHeadStart);
  out.append(ref).append("\"/>").append(kHeadEnd);
  return out;
}

bool SheetXml::fail(std::string text) {
  // Later failures are dropped, so failure() names the first cell refused.
  if (failure_.empty()) failure_ = std::move(text);
  return false;
}

bool SheetXml::start_cell(std::string& out, std::uint32_t row, std::uint32_t col) {
  // The bounds are checked before anything else, so a cell beyond the sheet fails without closing
  // the open row.
  if (row >= kMaxRows || col >= kMaxCols) {
    return fail("the cell at row " + std::to_string(std::uint64_t{row} + 1) + ", column " +
                std::to_string(std::uint64_t{col} + 1) + " lies beyond the last cell of a sheet");
  }
  if (!any_ || row != row_) {
    // An earlier row is refused before "</row>" is appended, which keeps the buffer unchanged on
    // failure.
    if (any_ && row < row_) return fail("the cells came out of order");
    if (any_) {
      out.append("</row>");
    } else {
      first_row_ = row;
      // The first cell sets both the first and the last column; later cells widen them.
      first_col_ = last_col_ = col;
    }
    any_ = true;
    row_ = row;
    // The row's digits are formatted once per row and reused in every cell reference of that row.
    // They hold row + 1 because calls count from 0 and references from 1. Eight chars are enough:
    // the largest value is 1048576, which has seven digits.
    row_digits_size_ = static_cast<std::size_t>(
        std::to_chars(row_digits_, row_digits_ + sizeof row_digits_, row + 1).ptr - row_digits_);
    out.append("<row r=\"").append(row_digits_, row_digits_size_).append("\">");
  } else if (col <= col_) {
    return fail("the cells came out of order");
  }
  col_ = col;
  // A minimum over all rows, because a later row may start further left: D3 then C5 gives first
  // column C.
  first_col_ = std::min(first_col_, col);
  last_col_ = std::max(last_col_, col);
  out.append("<c r=\"");
  fileparser::workbook_common::append_column_name(out, col);
  out.append(row_digits_, row_digits_size_).push_back('"');
  return true;
}

bool SheetXml::number(std::string& out, std::uint32_t row, std::uint32_t col, double value, CellStyle style) {
  if (!std::isfinite(value)) return fail("a number is not finite");
  if (!start_cell(out, row, col)) return false;
  // The style's index into kStyles; General adds no s attribute.
  out.append(kStyles[static_cast<std::size_t>(style)]).append("><v>");
  append_number(out, value);
  out.append("</v></c>");
  return true;
}

bool SheetXml::boolean(std::string& out, std::uint32_t row, std::uint32_t col, bool value) {
  if (!start_cell(out, row, col)) return false;
  out.append(value ? " t=\"b\"><v>1</v></c>" : " t=\"b\"><v>0</v></c>");
  return true;
}

bool SheetXml::text(std::string& out, std::uint32_t row, std::uint32_t col, std::string_view value) {
  if (fileparser::workbook_common::text_too_long(value)) {
    return fail("a text is longer than " + std::to_string(fileparser::workbook_common::kMaxTextUnits) + " characters");
  }
  if (!start_cell(out, row, col)) return false;
  // The preserve attribute is added when keeps_edge_space says so, as for " x".
  out.append(keeps_edge_space(value) ? " t=\"inlineStr\"><is><t xml:space=\"preserve\">" : " t=\"inlineStr\"><is><t>");
  append_text_xml(out, value);
  out.append("</t></is></c>");
  return true;
}

void SheetXml::end_rows(std::string& out) {
  if (any_) out.append("</row>");
}

std::string SheetXml::dimension() const {
  // A sheet without cells still reports A1.
  if (!any_) return "A1";
  const std::string first = fileparser::workbook_common::cell_name(first_row_, first_col_);
  // A single cell gives just its name, as "B2". Otherwise the range runs from the first row and
  // column to the last row written (row_) and the last column, as "C3:G5".
  if (first_row_ == row_ && first_col_ == last_col_) return first;
  return first + ":" + fileparser::workbook_common::cell_name(row_, last_col_);
}

}  // namespace twk_core::export_
