#include "core/fileparser/extract.h"

#include <algorithm>
#include <functional>
#include <limits>
#include <utility>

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

// The key of a text into key_, reusing its buffer: ASCII is lowered in place,
// anything else through the full Unicode lower case.
void ColumnExtractor::lower_key(std::string_view text) {
  key_.assign(text);
  for (char& c : key_) {
    if (static_cast<unsigned char>(c) >= 0x80) {
      key_ = util::to_lower_full(text);
      return;
    }
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
}

void ColumnExtractor::add(const std::string* cell) {
  if (rows_++ < header_rows_) return;
  const std::string_view text = cell ? util::trim_white_space(*cell) : std::string_view{};
  if (text.empty()) {
    ++empty_rows_;
    return;
  }
  lower_key(text);
  const std::uint64_t hash = HashIndex::hash(key_);
  const auto same = [&](std::size_t i) { return same_key(emails_[i], key_); };
  if (keys_.find(hash, same) != HashIndex::npos) {
    ++duplicates_;
    return;
  }
  emails_.emplace_back(text);
  keys_.insert(hash, emails_.size() - 1);
}

ParsedEmails ColumnExtractor::finish() && {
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
