#pragma once
// Cells and rows as the file readers hand them over. CSV rows are texts; a
// workbook sheet is a sparse used range of typed cells.
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace twk_core::fileparser {

// One row of cell texts.
using Row = std::vector<std::string>;
using Rows = std::vector<Row>;

struct IntegerCell { std::int64_t value; friend bool operator==(const IntegerCell&, const IntegerCell&) = default; };
struct FloatCell { double value; friend bool operator==(const FloatCell&, const FloatCell&) = default; };
struct TextCell { std::string value; friend bool operator==(const TextCell&, const TextCell&) = default; };
struct BooleanCell { bool value; friend bool operator==(const BooleanCell&, const BooleanCell&) = default; };
enum class SerialKind : std::uint8_t { DateTime = 0, Duration = 1 };
// A date, time or duration as a serial number of days.
struct SerialCell {
  double value;
  SerialKind kind;
  bool date1904;
  friend bool operator==(const SerialCell&, const SerialCell&) = default;
};
struct DateTextCell { std::string value; friend bool operator==(const DateTextCell&, const DateTextCell&) = default; };
struct DurationTextCell { std::string value; friend bool operator==(const DurationTextCell&, const DurationTextCell&) = default; };
// A cell error such as "#DIV/0!" or "#N/A".
struct ErrorCell { std::string code; friend bool operator==(const ErrorCell&, const ErrorCell&) = default; };
struct EmptyCell { friend bool operator==(const EmptyCell&, const EmptyCell&) = default; };

// The kinds in their order: Integer, Float, Text, Boolean, Serial, DateText,
// DurationText, CellError, Empty.
using CellValue = std::variant<IntegerCell, FloatCell, TextCell, BooleanCell, SerialCell,
                               DateTextCell, DurationTextCell, ErrorCell, EmptyCell>;

// One stored (non-empty) cell of a sheet, by absolute 0-based position.
struct SheetCell {
  std::uint32_t row = 0;
  std::uint32_t col = 0;
  CellValue value;
};

// The used range of a sheet, stored sparsely: only cells that hold something,
// sorted by row then column. Positions between them are Empty. A sheet without
// used cells has `empty` true and counts as starting at row 0, column 0.
struct UsedRange {
  bool empty = true;
  std::uint32_t first_row = 0;
  std::uint32_t first_col = 0;
  std::uint32_t last_row = 0;
  std::uint32_t last_col = 0;
  std::vector<SheetCell> cells;

  std::uint64_t height() const { return empty ? 0 : std::uint64_t{last_row} - first_row + 1; }
  std::uint64_t width() const { return empty ? 0 : std::uint64_t{last_col} - first_col + 1; }
};

struct FirstSheet {
  std::string name;
  UsedRange range;
};

}  // namespace twk_core::fileparser
