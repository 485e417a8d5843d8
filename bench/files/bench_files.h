#pragma once
// The files every reader benchmark and the peer comparison work on: one table
// of addresses written as CSV, XLSX and XLS. The table has five columns
// (email, name, city, score, joined) under a header row; every tenth address
// repeats an earlier one in upper case, so the extraction has repeats to drop.
#include <cstdint>
#include <string>

namespace twk_bench {

inline constexpr int kCsvRows = 1'000'000;
inline constexpr int kXlsxRows = 1'000'000;
inline constexpr int kXlsRows = 65'000;  // a BIFF8 sheet holds at most 65,536 rows

// The address of data row i (from 0).
std::string bench_address(int i);

// Data rows below the header; false when the file cannot be written.
bool write_bench_csv(const std::string& path, int rows);
// Shared strings for the texts, numbers and a date column under a custom date
// format, as a spreadsheet program writes them.
bool write_bench_xlsx(const std::string& path, int rows);
// The same with `attributes` more attributes (a0="0", a1="1", ...) on every
// data row's tag: far more than spreadsheet programs write on one tag.
bool write_many_attributes_xlsx(const std::string& path, int rows, int attributes);
// The same without them, and after the cells `depth` nested elements, each
// declaring `prefixes_per_tag` namespace prefixes, around `elements` empty
// elements named with the first prefix declared.
bool write_nested_prefixes_xlsx(const std::string& path, int rows, int depth, int prefixes_per_tag, int elements);
// A BIFF8 workbook in an OLE2 compound file (through libgsf), texts in the
// shared string table.
bool write_bench_xls(const std::string& path, int rows);

// The sheet part's inflated size, for comparison with the readers.
std::uint64_t inflated_part_size(const std::string& xlsx_path, const std::string& part);

}  // namespace twk_bench
