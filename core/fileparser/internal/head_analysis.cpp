/*
 * Makes the first-read FileAnalysis from a file's first rows and total row count. It decides
 * whether the first row is a header, scores the columns, takes the best-scoring e-mail column, and
 * moves up to kPreviewRows rows after the header into the preview. Name, delimiter and row count
 * are filled in last.
 */
#include "core/fileparser/internal/head_analysis.h"

#include <algorithm>
#include <limits>
#include <string_view>

#include "core/fileparser/source.h"

namespace twk_core::fileparser::internal {
namespace {

// Values above the 32-bit maximum become that maximum instead of wrapping.
std::uint32_t clamp_u32(std::uint64_t v) {
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(v, std::numeric_limits<std::uint32_t>::max()));
}

}  // namespace

std::string name_or_path(const std::string& path) {
  const std::string_view name = file_name_of(path);
  return name.empty() ? path : std::string(name);
}

FileAnalysis analyze_head(const std::string& path, std::vector<Row> head, std::uint64_t n, std::string delimiter,
                          RowRest rest) {
  FileAnalysis a;
  // An address anywhere in the first row rules out a header. Otherwise a keyword beyond the kept
  // cells is enough when none of the kept cells looks like an address.
  const bool first_looks_like_header =
      !head.empty() && !rest.address &&
      (detector::row_looks_like_header(head.front()) ||
       (rest.keyword && std::none_of(head.front().begin(), head.front().end(), detector::is_address_cell)));
  a.has_header = first_looks_like_header || (!rest.address && detector::header_by_content(head));
  const std::size_t h = a.has_header ? 1 : 0;
  a.columns = detector::score_columns(head, a.has_header);
  const std::size_t preview_end = std::min(h + kPreviewRows, head.size());
  for (std::size_t r = h; r < preview_end; ++r) a.preview_rows.push_back(std::move(head[r]));
  // Only a strictly higher score replaces the choice, so on a tie the first listed candidate keeps
  // it.
  int best = 0;
  std::int32_t choice = -1;
  for (const ColumnCandidate& c : a.columns) {
    if (c.score > best) {
      best = c.score;
      choice = c.index;
    }
  }
  a.email_column = best >= kEmailColumnScore ? choice : -1;
  a.file_name = name_or_path(path);
  a.delimiter = std::move(delimiter);
  // The header row is not counted, and the min keeps n below h from wrapping.
  a.row_count = clamp_u32(n - std::min<std::uint64_t>(n, h));
  return a;
}

}  // namespace twk_core::fileparser::internal
