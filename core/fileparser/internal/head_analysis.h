#pragma once
// The decisions of the first read, made on the first rows of a file and its
// row count alone: the header row, the column scores, the e-mail column and
// the preview. Apart from the reading, so that the CSV and the workbook reads
// share them, and so that rows held whole give the very same analysis.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/fileparser/analysis.h"
#include "core/fileparser/cell.h"
#include "core/fileparser/detector/detector.h"

namespace twk_core::fileparser::internal {

// Only the header row and the scored rows after it are ever looked at.
inline constexpr std::size_t kHeadRows = 1 + detector::kScoredRows;

// The file name an analysis carries: the path's last component, or the whole
// path when it has none.
std::string name_or_path(const std::string& path);

// What the cells of the first row beyond the texts kept of it hold: the
// header decisions look at the whole row, all else at its first
// detector::kMaxCandidates cells only.
struct RowRest {
  bool address = false;
  bool keyword = false;
};

// The analysis from the first rows of a file (at most kHeadRows) and its total
// row count `n`; every decision depends on those rows only. The preview rows
// are moved out of `head`.
FileAnalysis analyze_head(const std::string& path, std::vector<Row> head, std::uint64_t n, std::string delimiter,
                          RowRest rest = {});

}  // namespace twk_core::fileparser::internal
