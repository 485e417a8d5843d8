#include "core/fileparser/analysis.h"

#include <algorithm>
#include <limits>

#include "core/fileparser/csv/csv_body.h"
#include "core/fileparser/csv/csv_count.h"
#include "core/fileparser/csv/csv_parts.h"
#include "core/fileparser/csv/csv_reader.h"
#include "core/fileparser/csv/sniff.h"
#include "core/fileparser/rows.h"
#include "core/fileparser/internal/sheet_rows.h"
#include "core/fileparser/source.h"
#include "core/fileparser/workbook.h"

namespace twk_core::fileparser {
namespace {

// Only the header row and the scored rows after it are ever looked at.
constexpr std::size_t kHeadRows = 1 + detector::kScoredRows;

std::string name_or_path(const std::string& path) {
  const std::string_view name = file_name_of(path);
  return name.empty() ? path : std::string(name);
}

FileAnalysis failure(std::string file_name, AppError error) {
  FileAnalysis a;
  a.file_name = std::move(file_name);
  a.error = std::move(error);
  return a;
}

AppError no_data() { return AppError("No data found in file", ErrorKind::NoData); }

std::uint32_t clamp_u32(std::uint64_t v) {
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(v, std::numeric_limits<std::uint32_t>::max()));
}

// What the cells of the first row beyond the texts kept of it hold: the
// header decisions look at the whole row, all else at its first
// detector::kMaxCandidates cells only.
struct RowRest {
  bool address = false;
  bool keyword = false;
};

// The analysis from the first rows of a file and its total row count; every
// decision depends on the first 21 rows only. The preview rows are moved out
// of `head`.
FileAnalysis analyze_head(const std::string& path, std::vector<Row> head, std::uint64_t n,
                          std::string delimiter, RowRest rest = {}) {
  FileAnalysis a;
  const bool first_looks_like_header =
      !head.empty() && !rest.address &&
      (detector::row_looks_like_header(head.front()) ||
       (rest.keyword && std::none_of(head.front().begin(), head.front().end(), detector::is_address_cell)));
  a.has_header = first_looks_like_header || (!rest.address && detector::header_by_content(head));
  const std::size_t h = a.has_header ? 1 : 0;
  a.columns = detector::score_columns(head, a.has_header);
  const std::size_t preview_end = std::min(h + kPreviewRows, head.size());
  for (std::size_t r = h; r < preview_end; ++r) a.preview_rows.push_back(std::move(head[r]));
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
  a.row_count = clamp_u32(n - std::min<std::uint64_t>(n, h));
  return a;
}

FileAnalysis analyze_csv(const std::string& path) {
  Result<csv::CsvBody> body = csv::CsvBody::open(path);
  if (!body) return failure({}, std::move(body).error());
  const char delimiter = csv::sniff_delimiter(body->sample());

  // Keep the first rows only; the rest is read (and checked) but just counted.
  // Of a row only the cells the preview and the candidates can show become
  // texts: a line of millions of fields would otherwise cost a string each.
  Rows head;
  RowRest rest;
  csv::CsvReader reader(*body, delimiter);
  const std::size_t parts = csv::csv_parts_for(body->file_size());
  for (;;) {
    // The rest of a long file is counted in parts side by side.
    if (head.size() == kHeadRows && parts > 1) break;
    const csv::CsvStatus st = reader.next();
    if (st == csv::CsvStatus::ReadError) return failure({}, reader.read_error());
    if (st == csv::CsvStatus::Error) {
      // A read failure anywhere in the file comes before what the records say.
      if (auto unread = body->drain()) return failure({}, std::move(*unread));
      return failure(name_or_path(path), no_data());
    }
    if (st == csv::CsvStatus::End) break;
    if (head.size() < kHeadRows) {
      const std::size_t kept = std::min(reader.field_count(), detector::kMaxCandidates);
      Row& row = head.emplace_back();
      row.reserve(kept);
      for (std::size_t i = 0; i < kept; ++i) row.emplace_back(reader.field(i));
      if (head.size() == 1) {
        for (std::size_t i = kept; i < reader.field_count() && !rest.address; ++i) {
          const std::string_view cell = reader.field(i);
          rest.address = detector::is_address_cell(cell);
          rest.keyword = rest.keyword || detector::is_header_keyword(cell);
        }
      }
      reader.store_fields(head.size() == kHeadRows ? 0 : detector::kMaxCandidates);
    }
  }
  std::uint64_t records = reader.records();
  if (head.size() == kHeadRows && parts > 1) {
    const csv::RecordCount more =
        csv::count_records(path, body->has_bom(), body->body_size(), reader.end(), delimiter, parts);
    if (more.read_error) return failure({}, *more.read_error);
    if (more.refused) {
      if (auto unread = body->drain()) return failure({}, std::move(*unread));
      return failure(name_or_path(path), no_data());
    }
    records += more.records;
  }
  if (records == 0) return failure(name_or_path(path), no_data());
  return analyze_head(path, std::move(head), records, std::string(1, delimiter), rest);
}

// The first rows of a sheet as texts, and the bounds of its used range: all
// the first read keeps of a workbook.
class HeadRows final : public SheetVisitor {
 public:
  void cell(std::uint32_t row, std::uint32_t col, const CellView& value) override {
    const bool text = has_text(value);
    bounds_.cell(row, col, text);
    if (text && row - bounds_.first_row() < kHeadRows) {
      cells_.push_back({row, col, std::string(cell_text_view(value, scratch_))});
    }
  }
  void restart() override {
    bounds_ = {};
    cells_.clear();
  }

  const internal::RangeBounds& bounds() const { return bounds_; }

  // The rows as read_excel_rows gives them: from the range's first column, each
  // up to its last text.
  std::vector<Row> rows() && {
    std::vector<Row> rows(std::min<std::uint64_t>(bounds_.height(), kHeadRows));
    for (HeadCell& c : cells_) {
      Row& row = rows[c.row - bounds_.first_row()];
      const std::size_t at = c.col - bounds_.first_col();
      if (row.size() <= at) row.resize(at + 1);
      row[at] = std::move(c.text);
    }
    return rows;
  }

 private:
  struct HeadCell {
    std::uint32_t row;
    std::uint32_t col;
    std::string text;
  };
  internal::RangeBounds bounds_;
  std::vector<HeadCell> cells_;
  std::string scratch_;
};

FileAnalysis analyze_workbook(const std::string& path) {
  HeadRows head;
  Result<std::string> read = visit_first_sheet(path, head);
  if (read.ok() && head.bounds().text_span() > WorkbookLimits{}.max_cells) {
    read = internal::row_span_error(WorkbookLimits{}.max_cells);
  }
  if (!read) {
    AppError e = std::move(read).error();
    const bool cannot_open = e.message.starts_with("Cannot open Excel file:");
    return failure(cannot_open ? std::string() : name_or_path(path), std::move(e));
  }
  if (head.bounds().empty()) return failure(name_or_path(path), no_data());
  const std::uint64_t n = head.bounds().height();
  return analyze_head(path, std::move(head).rows(), n, std::string());
}

}  // namespace

FileAnalysis analyze_rows(const std::string& path, std::span<const Row> rows,
                          std::string delimiter) {
  const auto head = rows.first(std::min(rows.size(), kHeadRows));
  return analyze_head(path, std::vector<Row>(head.begin(), head.end()), rows.size(), std::move(delimiter));
}

FileAnalysis analyze_file(const std::string& path) {
  if (auto missing = missing_file_error(path)) return failure({}, std::move(*missing));
  Result<SourceKind> kind = source_kind(path);
  if (!kind) return failure({}, std::move(kind).error());
  return *kind == SourceKind::Csv ? analyze_csv(path) : analyze_workbook(path);
}

}  // namespace twk_core::fileparser
