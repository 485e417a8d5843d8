#include "core/fileparser/extract.h"

#include <algorithm>
#include <functional>
#include <limits>
#include <utility>

#include "core/fileparser/byte_scan.h"
#include "core/fileparser/csv_body.h"
#include "core/fileparser/csv_reader.h"
#include "core/util/huge_pages.h"
#include "core/fileparser/rows.h"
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


std::size_t estimated_records(const CsvBody& body, const CsvReader& reader) {
  const double per_record = static_cast<double>(reader.end()) / static_cast<double>(reader.records());
  return static_cast<std::size_t>(static_cast<double>(body.file_size()) / per_record) + 1;
}

ParsedEmails parse_csv(const std::string& path, const ParseOptions& options) {
  Result<CsvBody> body = CsvBody::open(path);
  if (!body) return failed(std::move(body).error());
  const std::int32_t column = options.email_column;
  // Only the chosen field of each record is ever looked at.
  CsvReader reader(*body, delimiter_or_comma(options.delimiter),
                   column < 0 ? 0 : static_cast<std::size_t>(column) + 1);
  ColumnExtractor extractor(options.has_header);
  for (;;) {
    const CsvStatus st = reader.next();
    if (reader.records() == kEstimateAfter) extractor.reserve_estimate(estimated_records(*body, reader));
    if (st == CsvStatus::ReadError) return failed(reader.read_error());
    if (st == CsvStatus::Error) {
      // A read failure anywhere in the file comes before what the records say.
      if (auto unread = body->drain()) return failed(std::move(*unread));
      return failed(AppError("Failed to parse CSV: " + reader.error(), ErrorKind::BadInput));
    }
    if (st == CsvStatus::End) break;
    if (column >= 0 && static_cast<std::size_t>(column) < reader.field_count()) {
      extractor.add(reader.field(static_cast<std::size_t>(column)));
    } else {
      extractor.add(std::nullopt);
    }
  }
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
    if (expected_rows_ != 0) extractor_.reserve_estimate(expected_rows_);
  }

  void expect_rows(std::uint64_t rows) override {
    expected_rows_ = std::min<std::uint64_t>(rows, kMaxSheetRows);
    extractor_.reserve_estimate(expected_rows_);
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

void ColumnExtractor::reserve_estimate(std::size_t rows) { unique_.reserve(rows); }

void ColumnExtractor::add(std::optional<std::string_view> cell) {
  if (rows_++ < header_rows_) return;
  const std::string_view text = cell ? trimmed(*cell) : std::string_view{};
  if (text.empty()) {
    ++empty_rows_;
    return;
  }
  unique_.add(text);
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

ParsedEmails extract_column(std::span<const Row> rows, std::int32_t column, bool has_header) {
  ColumnExtractor extractor(has_header);
  extractor.reserve(rows.size());
  for (const Row& row : rows) extractor.add(cell_at(row, column));
  return std::move(extractor).finish();
}

ParsedEmails parse_file(const std::string& path, const ParseOptions& options) {
  Result<SourceKind> kind = source_kind(path);
  if (!kind) return failed(std::move(kind).error());
  if (*kind == SourceKind::Csv) return parse_csv(path, options);
  return parse_workbook(path, options);
}

}  // namespace twk_core::fileparser
