#pragma once
// A cell as a workbook reader meets it, before anything is copied: the kinds of
// CellValue, with texts as views into the reader's own buffers (a shared
// string, the cell's text in the XML being read). Whoever keeps a cell makes
// its own copy; a reader hands over a million cells without allocating.
#include <cstdint>
#include <string>
#include <string_view>

#include "core/fileparser/cell.h"

namespace twk_core::fileparser {

enum class CellKind : std::uint8_t { Integer, Float, Text, Boolean, Serial, DateText, DurationText, Error, Empty };

struct CellView {
  CellKind kind = CellKind::Empty;
  bool boolean = false;
  SerialKind serial_kind = SerialKind::DateTime;
  bool date1904 = false;
  std::int64_t integer = 0;
  double number = 0;       // Float, Serial
  std::string_view text;   // Text, DateText, DurationText, Error (its code)

  static CellView of_integer(std::int64_t v) { return {CellKind::Integer, false, {}, false, v, 0, {}}; }
  static CellView of_float(double v) { return {CellKind::Float, false, {}, false, 0, v, {}}; }
  static CellView of_text(std::string_view t) { return {CellKind::Text, false, {}, false, 0, 0, t}; }
  static CellView of_boolean(bool b) { return {CellKind::Boolean, b, {}, false, 0, 0, {}}; }
  static CellView of_serial(double v, SerialKind k, bool d1904) { return {CellKind::Serial, false, k, d1904, 0, v, {}}; }
  static CellView of_kind_text(CellKind k, std::string_view t) { return {k, false, {}, false, 0, 0, t}; }

  // A view of a stored value (its texts stay the value's).
  static CellView of(const CellValue& value);
  // An owning copy.
  CellValue value() const;
};

// Whether the cell's text (below) is not empty: integers, floats, non-empty texts.
bool has_text(const CellView& cell);

// The cell's text, as cell_text gives it for the stored value: integers in
// decimal, floats as the shortest text that reads back as the same double,
// texts unchanged, every other kind empty. A number's text is written into
// `scratch`; a text is returned as it stands.
std::string_view cell_text_view(const CellView& cell, std::string& scratch);

}  // namespace twk_core::fileparser
