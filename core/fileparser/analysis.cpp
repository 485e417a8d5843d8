#include "core/fileparser/analysis.h"

#include <algorithm>

#include "core/fileparser/csv/csv_body.h"
#include "core/fileparser/csv/csv_count.h"
#include "core/fileparser/csv/csv_parts.h"
#include "core/fileparser/csv/csv_reader.h"
#include "core/fileparser/csv/sniff.h"
#include "core/fileparser/internal/head_analysis.h"
#include "core/fileparser/sheet_rows.h"
#include "core/fileparser/source.h"
#include "core/fileparser/workbook.h"

namespace twk_core::fileparser {
namespace {

FileAnalysis failure(std::string file_name, AppError error) {
  FileAnalysis a;
  a.file_name = std::move(file_name);
  a.error = std::move(error);
  return a;
}

AppError no_data() { return AppError("No data found in file", ErrorKind::NoData); }

// A CSV file with a refused record: no data, unless a read failure elsewhere in
// the file comes first (reported, like every failure to read, without the name).
FileAnalysis refused_csv(csv::CsvBody& body, const std::string& path) {
  AppError e = body.failure_after_rest(no_data());
  if (e.kind == ErrorKind::FileAccess) return failure({}, std::move(e));
  return failure(internal::name_or_path(path), std::move(e));
}

FileAnalysis analyze_csv(const std::string& path) {
  csv::CsvResult<csv::CsvBody> body = csv::CsvBody::open(path);
  if (!body) return failure({}, body.error().app_error());
  const char delimiter = csv::sniff_delimiter(body->sample());

  // Keep the first rows only; the rest is read (and checked) but just counted.
  // Of a row only the cells the preview and the candidates can show become
  // texts: a line of millions of fields would otherwise cost a string each.
  Rows head;
  internal::RowRest rest;
  csv::CsvReader reader(*body, delimiter);
  const std::size_t parts = csv::csv_parts_for(body->file_size());
  for (;;) {
    // The rest of a long file is counted in parts side by side.
    if (head.size() == internal::kHeadRows && parts > 1) break;
    const csv::CsvStatus st = reader.next();
    if (st == csv::CsvStatus::ReadError) return failure({}, reader.error().app_error());
    if (st == csv::CsvStatus::Error) return refused_csv(*body, path);
    if (st == csv::CsvStatus::End) break;
    if (head.size() < internal::kHeadRows) {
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
      reader.store_fields(head.size() == internal::kHeadRows ? 0 : detector::kMaxCandidates);
    }
  }
  std::uint64_t records = reader.records();
  if (head.size() == internal::kHeadRows && parts > 1) {
    const csv::RecordCount more =
        csv::count_records(path, body->has_bom(), body->body_size(), reader.end(), delimiter, parts);
    if (more.read_error) return failure({}, more.read_error->app_error());
    if (more.refused) return refused_csv(*body, path);
    records += more.records;
  }
  if (records == 0) return failure(internal::name_or_path(path), no_data());
  return internal::analyze_head(path, std::move(head), records, std::string(1, delimiter), rest);
}

// The first rows of a sheet as texts, and the bounds of its used range: all
// the first read keeps of a workbook.
class HeadRows final : public SheetVisitor {
 public:
  void cell(std::uint32_t row, std::uint32_t col, const CellView& value) override {
    const bool text = has_text(value);
    bounds_.cell(row, col, text);
    if (text && row - bounds_.first_row() < internal::kHeadRows) {
      cells_.push_back({row, col, std::string(cell_text_view(value, scratch_))});
    }
  }
  void restart() override {
    bounds_ = {};
    cells_.clear();
  }

  const RangeBounds& bounds() const { return bounds_; }

  // The rows as a read of the whole used range gives them: from the range's
  // first column, each up to its last text.
  std::vector<Row> rows() && {
    std::vector<Row> rows(std::min<std::uint64_t>(bounds_.height(), internal::kHeadRows));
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
  RangeBounds bounds_;
  std::vector<HeadCell> cells_;
  std::string scratch_;
};

FileAnalysis analyze_workbook(const std::string& path) {
  HeadRows head;
  Result<std::string> read = visit_first_sheet(path, head);
  if (read.ok() && head.bounds().text_span() > WorkbookLimits{}.max_cells) {
    read = row_span_error(WorkbookLimits{}.max_cells);
  }
  if (!read) {
    AppError e = std::move(read).error();
    const bool cannot_open = e.message.starts_with("Cannot open Excel file:");
    return failure(cannot_open ? std::string() : internal::name_or_path(path), std::move(e));
  }
  if (head.bounds().empty()) return failure(internal::name_or_path(path), no_data());
  const std::uint64_t n = head.bounds().height();
  return internal::analyze_head(path, std::move(head).rows(), n, std::string());
}

}  // namespace

FileAnalysis analyze_file(const std::string& path) {
  if (auto missing = missing_file_error(path)) return failure({}, std::move(*missing));
  Result<SourceKind> kind = source_kind(path);
  if (!kind) return failure({}, std::move(kind).error());
  return *kind == SourceKind::Csv ? analyze_csv(path) : analyze_workbook(path);
}

}  // namespace twk_core::fileparser
