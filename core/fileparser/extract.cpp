#include "core/fileparser/extract.h"

#include <algorithm>
#include <functional>
#include <limits>
#include <utility>

#include "core/fileparser/byte_scan.h"
#include "core/fileparser/csv_body.h"
#include "core/fileparser/csv_reader.h"
#include "core/fileparser/huge_pages.h"
#include "core/fileparser/rows.h"
#include "core/fileparser/source.h"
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

}  // namespace

void ColumnExtractor::reserve(std::size_t rows) {
  reserve_advised(emails_, rows);
  keys_.reserve(rows);
}

void ColumnExtractor::reserve_estimate(std::size_t rows) {
  // The list is only address space until it is written to; the index is
  // cleared when it is made, so it gets the estimate as it stands.
  reserve_advised(emails_, rows + rows / 16);
  keys_.reserve(rows);
}

bool ColumnExtractor::same_key(const std::string& entry, std::string_view key) const {
  if (entry.size() == key.size()) {
    bool ascii = true;
    for (std::size_t i = 0; i < key.size() && ascii; ++i) {
      const auto c = static_cast<unsigned char>(entry[i]);
      ascii = c < 0x80;
      const char lower = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : entry[i];
      if (ascii && lower != key[i]) return false;
    }
    if (ascii) return true;
  }
  return util::to_lower_full(entry) == key;
}

// The key of a text, reusing the buffer: ASCII is lowered in place, anything
// else through the full Unicode lower case.
void ColumnExtractor::lower_key(std::string& key, std::string_view text) {
  if (!byte_scan::is_ascii(text)) {
    key = util::to_lower_full(text);
    return;
  }
  key.assign(text);
  byte_scan::ascii_lower_in_place(key.data(), key.size());
}

void ColumnExtractor::add(std::optional<std::string_view> cell) {
  if (rows_++ < header_rows_) return;
  const std::string_view text = cell ? trimmed(*cell) : std::string_view{};
  if (text.empty()) {
    ++empty_rows_;
    return;
  }
  if (pending_count_ == kLookahead) judge_oldest();
  Pending& p = pending_[(pending_head_ + pending_count_) % kLookahead];
  ++pending_count_;
  p.text.assign(text);
  lower_key(p.key, text);
  p.hash = HashIndex::hash(p.key);
  keys_.prefetch(p.hash);
}

// The repeat test of the oldest waiting candidate.
void ColumnExtractor::judge_oldest() {
  const Pending& p = pending_[pending_head_];
  pending_head_ = (pending_head_ + 1) % kLookahead;
  --pending_count_;
  const auto same = [&](std::size_t i) { return same_key(emails_[i], p.key); };
  if (keys_.find(p.hash, same) != HashIndex::npos) {
    ++duplicates_;
    return;
  }
  if (emails_.size() == emails_.capacity()) reserve_advised(emails_, std::max<std::size_t>(1024, 2 * emails_.size()));
  emails_.emplace_back(p.text);
  keys_.insert(p.hash, emails_.size() - 1);
}

ParsedEmails ColumnExtractor::finish() && {
  while (pending_count_ > 0) judge_oldest();
  ParsedEmails p;
  if (rows_ == 0) return failed(no_emails());
  p.total_rows = clamp_u32(rows_ - std::min(rows_, header_rows_));
  p.empty_rows = clamp_u32(empty_rows_);
  if (emails_.empty()) {
    p.error = no_emails();
    return p;
  }
  p.duplicates = clamp_u32(duplicates_);
  p.emails = std::move(emails_);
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
  Result<Rows> rows = read_excel_rows(path);
  if (!rows) return failed(std::move(rows).error());
  return extract_column(*rows, options.email_column, options.has_header);
}

}  // namespace twk_core::fileparser
