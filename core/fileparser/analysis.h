#pragma once
// The first read of a picked file: header row, e-mail column, scores and a
// preview of the first data rows.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/error/result.h"
#include "core/fileparser/cell.h"
#include "core/fileparser/detector/detector.h"

namespace twk_core::fileparser {

using detector::ColumnCandidate;

inline constexpr std::size_t kPreviewRows = 5;
inline constexpr int kEmailColumnScore = 90;

struct FileAnalysis {
  std::string file_name;
  std::string delimiter;
  std::vector<ColumnCandidate> columns;
  std::vector<Row> preview_rows;
  std::optional<error::AppError> error;
  std::uint32_t row_count = 0;
  std::int32_t email_column = -1;
  bool has_header = false;

  friend bool operator==(const FileAnalysis&, const FileAnalysis&) = default;
};

// Reads the file (CSV with a guessed delimiter, or the first sheet of a
// workbook) and analyses it; every failure is carried in `error`.
FileAnalysis analyze_file(const std::string& path);

}  // namespace twk_core::fileparser
