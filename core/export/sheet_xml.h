#pragma once
// The worksheet part of the workbook copy as XML: its head with the range the
// cells cover, the rows and cells of its sheetData appended to a buffer as they
// come, and its tail. Formatted by hand into reused buffers: a million rows go
// through here, so no cell allocates or goes through printf.
#include <cstdint>
#include <string>
#include <string_view>

namespace twk_core::export_ {

// The number formats of the workbook's styles, by their place in cellXfs.
enum class CellStyle : std::uint8_t { General = 0, Date = 1, DateTime = 2, Duration = 3 };

// The shortest text that reads back as the same double: integral values below
// 2^53 as plain digits, others as std::to_chars gives them (fixed or exponent
// form, whichever is shorter; both are valid xsd:double). Finite values only.
void append_number(std::string& out, double value);

class SheetXml {
 public:
  static constexpr std::uint32_t kMaxRows = 1'048'576;
  static constexpr std::uint32_t kMaxCols = 16'384;

  // The part up to <sheetData>, with the dimension `ref` ("A1", "C3:E7").
  static std::string head(std::string_view ref);
  static constexpr std::string_view kTail =
      "</sheetData><pageMargins left=\"0.7\" right=\"0.7\" top=\"0.75\" "
      "bottom=\"0.75\" header=\"0.3\" footer=\"0.3\"/></worksheet>";

  // One cell each, appended to `out`. Cells come row by row, left to right;
  // each call gives false, with failure() set, for a cell out of that order,
  // beyond the sheet's size, a number that is not finite or a text longer than
  // a cell holds. An empty text is a text cell too (COUNTA counts it, ISBLANK
  // is false for it), not a blank.
  bool number(std::string& out, std::uint32_t row, std::uint32_t col, double value, CellStyle style);
  bool boolean(std::string& out, std::uint32_t row, std::uint32_t col, bool value);
  bool text(std::string& out, std::uint32_t row, std::uint32_t col, std::string_view value);

  // Closes the last row; then kTail follows.
  void end_rows(std::string& out);

  // The range the written cells cover, as the dimension gives it ("A1" when none).
  std::string dimension() const;
  const std::string& failure() const { return failure_; }

 private:
  // Opens the cell's row when it is a new one and starts the cell: `<c r="B7"`.
  bool start_cell(std::string& out, std::uint32_t row, std::uint32_t col);
  bool fail(std::string text);

  bool any_ = false;
  std::uint32_t row_ = 0;  // the open row, once any_
  std::uint32_t col_ = 0;  // the last cell's column in it
  std::uint32_t first_row_ = 0;
  std::uint32_t first_col_ = 0;
  std::uint32_t last_col_ = 0;
  char row_digits_[8] = {};
  std::size_t row_digits_size_ = 0;
  std::string failure_;
};

}  // namespace twk_core::export_
