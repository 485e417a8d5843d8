#include "core/fileparser/extract.h"

#include <algorithm>
#include <functional>
#include <limits>
#include <utility>

#include "core/fileparser/byte_scan.h"
#include "core/fileparser/csv_reader.h"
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
std::string_view trimmed(const std::string& cell) {
  if (!cell.empty() && plain_edge(cell.front()) && plain_edge(cell.back())) return cell;
  return util::trim_white_space(cell);
}

AppError no_emails() { return AppError("No emails found in the file", ErrorKind::NoData); }

ParsedEmails parse_csv(const std::string& path, const ParseOptions& options) {
  Result<std::string> data = read_whole_file(path);
  if (!data) return failed(std::move(data).error());
  CsvReader reader(csv_body(*data), delimiter_or_comma(options.delimiter));
  ColumnExtractor extractor(options.has_header);
  for (;;) {
    const CsvStatus st = reader.next();
    if (st == CsvStatus::Error) {
      return failed(AppError("Failed to parse CSV: " + reader.error(), ErrorKind::BadInput));
    }
    if (st == CsvStatus::End) break;
    extractor.add(cell_at(reader.fields(), options.email_column));
  }
  return std::move(extractor).finish();
}

}  // namespace

void ColumnExtractor::reserve(std::size_t rows) {
  emails_.reserve(rows);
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

void ColumnExtractor::add(const std::string* cell) {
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
