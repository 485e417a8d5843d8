#pragma once
// The A1 names of cells: a column's letters ("A" to "Z", then "AA"; "XFD" is
// the last column a sheet has) and a cell's name ("B12"). The workbook readers
// name a cell in their reading errors, the XLSX writer every cell it writes
// (so the letters are appended in place, without allocating), and the test
// and benchmark files their cells.
#include <cstddef>
#include <cstdint>
#include <string>

namespace twk_core::fileparser::workbook_common {

// Appends the letters of a 0-based column: "A" for 0, "XFD" for 16,383, and
// on for any 32-bit column.
inline void append_column_name(std::string& out, std::uint32_t col) {
  char letters[7];  // 26^7 is above 2^32
  std::size_t n = 0;
  for (std::uint64_t c = std::uint64_t{col} + 1; c > 0; c = (c - 1) / 26) {
    letters[n++] = static_cast<char>('A' + (c - 1) % 26);
  }
  while (n > 0) out.push_back(letters[--n]);
}

// A cell's name from its 0-based position ("B12" for row 11, column 1).
std::string cell_name(std::uint32_t row, std::uint32_t col);

}  // namespace twk_core::fileparser::workbook_common
