#pragma once
// The first read and the extraction of rows held whole, for tests: the plain
// references that the streamed reads are checked against (a workbook's rows
// from read_excel_rows must give what visiting its cells gives), and a short
// way to the decisions and the counting on a few rows written in a test.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "core/fileparser/analysis.h"
#include "core/fileparser/cell.h"
#include "core/fileparser/extract.h"
#include "core/fileparser/internal/head_analysis.h"

namespace twk_test {

// The analysis of rows already read, as analyze_file makes it of a file with
// these rows.
inline twk_core::fileparser::FileAnalysis analyze_rows(const std::string& path,
                                                      std::span<const twk_core::fileparser::Row> rows,
                                                      std::string delimiter) {
  namespace fp = twk_core::fileparser;
  const auto head = rows.first(std::min(rows.size(), fp::internal::kHeadRows));
  return fp::internal::analyze_head(path, std::vector<fp::Row>(head.begin(), head.end()), rows.size(),
                                    std::move(delimiter));
}

// The cell of a row at a column, or null (a negative column has none).
inline const std::string* cell_at(std::span<const std::string> row, std::int32_t column) {
  if (column < 0 || static_cast<std::size_t>(column) >= row.size()) return nullptr;
  return &row[static_cast<std::size_t>(column)];
}

// The extraction from rows already read, as parse_file makes it of a file
// with these rows.
inline twk_core::fileparser::ParsedEmails extract_column(std::span<const twk_core::fileparser::Row> rows,
                                                        std::int32_t column, bool has_header) {
  twk_core::fileparser::ColumnExtractor extractor(has_header);
  extractor.reserve(rows.size());
  for (const twk_core::fileparser::Row& row : rows) extractor.add(cell_at(row, column));
  return std::move(extractor).finish();
}

}  // namespace twk_test
