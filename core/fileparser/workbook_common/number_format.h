#pragma once
// Which numbers are dates or durations: decided by the cell's number format,
// either a built-in format id or a format code. Shared by both readers.
#include <cstdint>
#include <string_view>

#include "core/fileparser/cell.h"

namespace twk_core::fileparser::workbook_common {

enum class NumberKind : std::uint8_t { Number, DateTime, Duration };

// The kind of a built-in format id (0 to 163); ids without a built-in format are numbers.
NumberKind builtin_format_kind(std::uint32_t id);

// The kind of a format code such as "yyyy-mm-dd", "[h]:mm:ss" or "#,##0.00".
// Only the first section (before ';') decides; quoted text, escaped characters
// and colour or condition brackets are not looked at.
NumberKind format_code_kind(std::string_view code);

// A plain number: Integer when the value is whole and exactly representable, else Float;
// NaN and infinity become the error cell "#NUM!".
CellValue number_value(double value);

// A number cell under a format of the given kind.
CellValue styled_number(double value, NumberKind kind, bool date1904);

}  // namespace twk_core::fileparser::workbook_common
