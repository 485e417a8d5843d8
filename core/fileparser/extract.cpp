#include "core/fileparser/extract.h"

#include <algorithm>
#include <functional>
#include <limits>
#include <memory>
#include <utility>

#include "core/fileparser/csv/csv_body.h"
#include "core/fileparser/csv/csv_parts.h"
#include "core/fileparser/csv/csv_reader.h"
#include "core/fileparser/sheet_rows.h"
#include "core/fileparser/source.h"
#include "core/fileparser/workbook.h"
#include "core/util/unicode.h"

namespace twk_core::fileparser {
namespace {

std::uint32_t clamp_u32(std::uint64_t v) {
  return static_cast<std::uint32_t>(
      std::min<std::uint64_t>(v, std::numeric_limits<std::uint32_t>::max()));
}

ParsedEmails failed(AppError e) {
  ParsedEmails p;
  p.error = std::move(e);
  return p;
}

// A byte at the edge of a cell that rules out white space there: every white
// space character is either at most 0x20 or made of non-ASCII bytes.
bool plain_edge(char c) {
  const auto u = static_cast<unsigned char>(c);
  return u > 0x20 && u < 0x80;
}

// The cell without white space at its ends; most cells have none to remove.
std::string_view trimmed(std::string_view cell) {
  if (!cell.empty() && plain_edge(cell.front()) && plain_edge(cell.back())) return cell;
  return util::trim_white_space(cell);
}

AppError no_emails() { return AppError("No emails found in the file", ErrorKind::NoData); }

// After this many records the file's size tells about how many there are, so
// that the lists are made once at their size instead of growing by copies.
constexpr std::uint64_t kEstimateAfter = 1024;


// The records in `bytes` bytes, guessed from the first `records` records,
// which took `read` bytes.
std::size_t estimated_records(std::uint64_t bytes, std::uint64_t read, std::uint64_t records) {
  const double per_record = static_cast<double>(read) / static_cast<double>(records);
  return static_cast<std::size_t>(static_cast<double>(bytes) / per_record) + 1;
}

// The chosen cell of the record the reader is on, trimmed; empty when the
// record has none.
std::string_view column_cell(csv::CsvReader& reader, std::size_t column) {
  return column < reader.field_count() ? trimmed(reader.field(column)) : std::string_view{};
}

// One part's cells of the chosen column when a file is read in parts. The
// first part's go straight to the extractor, in order. Another part's wait
// until the part is lined up with those before it: its first records (which
// may come from a wrong guess) and the records read past its end are kept one
// by one, the rest hashed on the part's own thread into one list for the
// judge, which reads it in place.
class PartColumn final : public csv::CsvPartRecords {
 public:
  PartColumn(std::size_t column, ColumnExtractor* first, std::uint64_t file_size, std::uint64_t part_bytes)
      : column_(column), first_(first), file_size_(file_size), part_bytes_(part_bytes) {}

  void record(csv::CsvReader& reader, std::uint64_t index, bool past_end) override {
    const std::string_view cell = column_cell(reader, column_);
    if (past_end) {
      past_.emplace_back(cell);
    } else if (first_ != nullptr) {
      if (index + 1 == kEstimateAfter) first_->reserve(estimated_records(file_size_, reader.end(), index + 1));
      first_->add(cell);
    } else if (index < csv::kCsvPartEdgeRecords) {
      if (index == 0) first_start_ = reader.start();
      head_.emplace_back(cell);
    } else {
      if (index + 1 == kEstimateAfter) reserve(reader, index + 1);
      if (cell.empty()) {
        ++empty_;
      } else {
        cells_.add(cell);
      }
    }
  }

  void restart() override {
    head_.clear();
    past_.clear();
    cells_.clear();
    empty_ = 0;
  }

  // This part's cells after those of the part before, lined up as `how` says.
  void join_after(const PartColumn& before, csv::CsvPartJoin how, ColumnExtractor& out) const {
    for (std::size_t i = 0; i < how.take && i < before.past_.size(); ++i) out.add(before.past_[i]);
    for (std::size_t i = how.skip; i < head_.size(); ++i) out.add(head_[i]);
    // Past the head, so never the file's first record (a header).
    out.add_empty(empty_);
    out.add_hashed(cells_);
  }

 private:
  // Room for the part's cells, guessed from its first records: one list
  // grown by copies would touch the memory of every size it passes through.
  void reserve(const csv::CsvReader& reader, std::uint64_t records) {
    const std::size_t guess = estimated_records(part_bytes_, reader.end() - first_start_, records);
    const std::size_t texts = guess + guess / 10 + records;
    const std::size_t per_text = cells_.size() == 0 ? 1 : cells_.text_bytes() / cells_.size() + 1;
    cells_.reserve(texts, texts * per_text);
  }

  std::size_t column_;
  ColumnExtractor* first_;
  std::uint64_t file_size_;
  std::uint64_t part_bytes_;
  std::uint64_t first_start_ = 0;
  std::vector<std::string> head_;
  std::vector<std::string> past_;
  HashedTexts cells_;
  std::uint64_t empty_ = 0;
};

// The extraction of a long file read in parts side by side; none when a
// record is refused or a read fails, which one reader then reports as it does.
std::optional<ParsedEmails> parse_csv_in_parts(const std::string& path, const csv::CsvBody& body, char delimiter,
                                               const ParseOptions& options, std::size_t parts) {
  const auto column = static_cast<std::size_t>(options.email_column);
  // The parts' cells outlive the extractor, whose judge may still read them.
  std::vector<std::unique_ptr<PartColumn>> columns;
  ColumnExtractor extractor(options.has_header);
  std::vector<csv::CsvPartRecords*> records;
  for (std::size_t k = 0; k < parts; ++k) {
    columns.push_back(std::make_unique<PartColumn>(column, k == 0 ? &extractor : nullptr, body.file_size(),
                                                   body.file_size() / parts));
    records.push_back(columns.back().get());
  }
  const csv::CsvPartsRead read = csv::read_csv_parts(
      path, body.has_bom(), body.body_size(), 0, delimiter, column + 1, records,
      [&](std::size_t k, csv::CsvPartJoin how) { columns[k]->join_after(*columns[k - 1], how, extractor); });
  if (read.refused || read.read_error) return std::nullopt;
  return std::move(extractor).finish();
}

// The chosen column of a sheet, row by row into a ColumnExtractor. The column
// counts from the range's first column, which is only certain once every cell
// is read; until then it is taken to be the first cell's column (a sheet
// rarely has cells left of its first row's). A cell further left shows the
// guess wrong: the pass then only learns the range, and a second pass reads
// the column at its right place.
class SheetColumn final : public SheetVisitor {
 public:
  SheetColumn(std::int32_t column, bool has_header, std::optional<std::uint32_t> first_col)
      : column_(column), has_header_(has_header), known_first_col_(first_col), extractor_(has_header) {}

  void cell(std::uint32_t row, std::uint32_t col, const CellView& value) override {
    const bool text = has_text(value);
    const bool first = bounds_.empty();
    bounds_.cell(row, col, text);
    if (first) {
      first_col_ = known_first_col_.value_or(col);
      row_ = row;
    }
    if (col < first_col_) wrong_guess_ = true;
    if (wrong_guess_ || column_ < 0) return;
    if (row != row_) {
      end_row();
      for (std::uint32_t r = row_ + 1; r < row; ++r) extractor_.add(std::nullopt);
      row_ = row;
    }
    if (text && std::uint64_t{col} == std::uint64_t{first_col_} + static_cast<std::uint32_t>(column_)) {
      text_.assign(cell_text_view(value, scratch_));
      has_cell_ = true;
    }
  }

  void restart() override {
    bounds_ = {};
    wrong_guess_ = false;
    has_cell_ = false;
    extractor_ = ColumnExtractor(has_header_);
    if (expected_rows_ != 0) extractor_.reserve(expected_rows_);
  }

  void expect_rows(std::uint64_t rows) override {
    expected_rows_ = std::min<std::uint64_t>(rows, kMaxSheetRows);
    extractor_.reserve(expected_rows_);
  }

  const RangeBounds& bounds() const { return bounds_; }
  // Whether the column was read at the range's true first column.
  bool placed() const { return !wrong_guess_; }

  ParsedEmails finish() && {
    if (!bounds_.empty()) {
      if (column_ < 0) {
        for (std::uint64_t r = 0; r < bounds_.height(); ++r) extractor_.add(std::nullopt);
      } else {
        end_row();
      }
    }
    return std::move(extractor_).finish();
  }

 private:
  // The most rows a sheet can have: a larger dimension is no use as a hint.
  static constexpr std::uint64_t kMaxSheetRows = 1'048'576;

  void end_row() {
    extractor_.add(has_cell_ ? std::optional<std::string_view>(text_) : std::nullopt);
    has_cell_ = false;
  }

  std::int32_t column_;
  bool has_header_;
  std::optional<std::uint32_t> known_first_col_;
  ColumnExtractor extractor_;
  RangeBounds bounds_;
  std::uint32_t first_col_ = 0;
  std::uint32_t row_ = 0;
  bool wrong_guess_ = false;
  bool has_cell_ = false;
  std::uint64_t expected_rows_ = 0;
  std::string text_;
  std::string scratch_;
};

ParsedEmails parse_workbook(const std::string& path, const ParseOptions& options) {
  auto workbook = open_workbook(path);
  if (!workbook) return failed(std::move(workbook).error());
  const std::uint64_t max_cells = WorkbookLimits{}.max_cells;
  SheetColumn column(options.email_column, options.has_header, std::nullopt);
  Result<std::string> read = visit_first_sheet(**workbook, column);
  if (!read) return failed(std::move(read).error());
  if (column.bounds().text_span() > max_cells) return failed(row_span_error(max_cells));
  if (column.placed()) return std::move(column).finish();
  SheetColumn again(options.email_column, options.has_header, column.bounds().first_col());
  read = visit_first_sheet(**workbook, again);
  if (!read) return failed(std::move(read).error());
  return std::move(again).finish();
}

}  // namespace

void ColumnExtractor::reserve(std::size_t rows) { unique_.reserve(rows); }

void ColumnExtractor::add(std::optional<std::string_view> cell) {
  if (rows_++ < header_rows_) return;
  const std::string_view text = cell ? trimmed(*cell) : std::string_view{};
  if (text.empty()) {
    ++empty_rows_;
    return;
  }
  unique_.add(text);
}

void ColumnExtractor::add_empty(std::uint64_t rows) {
  rows_ += rows;
  empty_rows_ += rows;
}

void ColumnExtractor::add_hashed(const HashedTexts& cells) {
  rows_ += cells.size();
  unique_.add_hashed(cells);
}

ParsedEmails ColumnExtractor::finish() && {
  UniqueTexts::Unique unique = std::move(unique_).finish();
  ParsedEmails p;
  if (rows_ == 0) return failed(no_emails());
  p.total_rows = clamp_u32(rows_ - std::min(rows_, header_rows_));
  p.empty_rows = clamp_u32(empty_rows_);
  if (unique.texts.empty()) {
    p.error = no_emails();
    return p;
  }
  p.duplicates = clamp_u32(unique.repeats);
  p.emails = std::move(unique.texts);
  return p;
}

ParsedEmails parse_csv_file(const std::string& path, const ParseOptions& options, std::size_t parts) {
  csv::CsvResult<csv::CsvBody> body = csv::CsvBody::open(path);
  if (!body) return failed(body.error().app_error());
  const std::int32_t column = options.email_column;
  const char delimiter = delimiter_or_comma(options.delimiter);
  if (parts == 0) parts = csv::csv_parts_for(body->file_size());
  if (parts > 1 && column >= 0) {
    auto in_parts = parse_csv_in_parts(path, *body, delimiter, options, parts);
    if (in_parts) return std::move(*in_parts);
  }
  // Only the chosen field of each record is ever looked at.
  csv::CsvReader reader(*body, delimiter, column < 0 ? 0 : static_cast<std::size_t>(column) + 1);
  ColumnExtractor extractor(options.has_header);
  for (;;) {
    const csv::CsvStatus st = reader.next();
    if (reader.records() == kEstimateAfter) {
      extractor.reserve(estimated_records(body->file_size(), reader.end(), reader.records()));
    }
    if (st == csv::CsvStatus::ReadError) return failed(reader.error().app_error());
    if (st == csv::CsvStatus::Error) return failed(body->failure_after_rest(reader.error().app_error()));
    if (st == csv::CsvStatus::End) break;
    extractor.add(column < 0 ? std::string_view{} : column_cell(reader, static_cast<std::size_t>(column)));
  }
  return std::move(extractor).finish();
}

ParsedEmails parse_file(const std::string& path, const ParseOptions& options) {
  Result<SourceKind> kind = source_kind(path);
  if (!kind) return failed(std::move(kind).error());
  if (*kind == SourceKind::Csv) return parse_csv_file(path, options);
  return parse_workbook(path, options);
}

}  // namespace twk_core::fileparser
