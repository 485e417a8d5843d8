#pragma once
// The CSV reader of every file read: RFC 4180 quoting with a chosen delimiter,
// records ended by CR, LF or CR LF, empty lines skipped, records of any length,
// nothing trimmed, and strict UTF-8 per record. Beside its fields, each record
// reports the bytes it came from, so a kept record can be copied unchanged.
//
// The reader finds the delimiters, quotes and line ends of a block of 64 bytes
// with a few wide compares and walks only those; a field is a span of the body
// and becomes text only when asked for, so reading a record allocates nothing.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/fileparser/csv/csv_body.h"
#include "core/fileparser/csv/csv_error.h"
#include "core/fileparser/internal/byte_scan.h"

namespace twk_core::fileparser::csv {

// Error: a record is refused (InvalidUtf8); ReadError: the file could not be
// read on (Unreadable). error() says why.
enum class CsvStatus : std::uint8_t { Record, End, Error, ReadError };

class CsvReader {
 public:
  static constexpr std::size_t kAllFields = static_cast<std::size_t>(-1);

  // Reads a body held in memory. Only the first `stored_fields` fields of each
  // record can be asked for; the others are counted (a reader after one
  // column need not note where the millions of fields of a long line begin).
  CsvReader(std::string_view body, char delimiter, std::size_t stored_fields = kAllFields);
  // Reads `body` as it goes; the body must outlive the reader.
  CsvReader(CsvBody& body, char delimiter, std::size_t stored_fields = kAllFields);
  CsvReader(const CsvReader&) = delete;
  CsvReader& operator=(const CsvReader&) = delete;

  // Reads the next record. Record: the fields and the span describe it. End: no
  // record is left (only empty lines, or nothing). Error, ReadError: error()
  // says why. The reader stays in either state.
  CsvStatus next();

  std::size_t field_count() const { return field_count_; }
  // Field i of the last record (below field_count() and the stored fields):
  // quotes removed, doubled quotes made single. Valid until the next call of
  // field() or next().
  std::string_view field(std::size_t i);
  // The stored fields of the last record as texts, made on the first call per record.
  std::span<const std::string> fields();
  // From the next record on, store only the first `n` fields.
  void store_fields(std::size_t n) { stored_limit_ = n; }

  // Byte span [begin, end) of the last record in the body: from the end of the
  // previous record (so empty lines before it travel with it) through its own
  // line ending, CR LF included.
  std::size_t begin() const { return static_cast<std::size_t>(body_->base()) + begin_; }
  // The body offset of the last record's first byte (after the empty lines
  // before it); after an Error, of the record refused.
  std::size_t start() const { return static_cast<std::size_t>(body_->base()) + start_; }
  std::size_t end() const { return static_cast<std::size_t>(body_->base()) + end_; }
  // The bytes of that span.
  std::string_view span() const { return w_.substr(begin_, end_ - begin_); }
  // After End: the bytes after the last record (empty lines), to the end of the body.
  std::string_view rest() const { return w_.substr(begin_); }
  // Records returned so far.
  std::uint64_t records() const { return records_; }
  // After Error or ReadError: why, with the record and the byte.
  const CsvError& error() const { return error_; }

 private:
  // How a stored field becomes text: as it stands, without its two quotes,
  // without its opening quote (the data ended inside the quotes), or unquoted
  // into a copy (doubled quotes, or text after the closing quote).
  enum class FieldKind : std::uint64_t { Plain, Quoted, Unclosed, Escaped };
  // A stored field is its end in the window and its kind in the top two bits;
  // it begins one byte after the previous field's end (the delimiter), the
  // first at the record's first byte.
  static constexpr int kKindShift = 62;
  static constexpr std::uint64_t kEndMask = (std::uint64_t{1} << kKindShift) - 1;
  enum class Scan : std::uint8_t { Record, End, NeedMore };

  Scan scan(std::size_t from);
  // The record ends at the line end at i.
  Scan end_record(std::size_t i, bool eof);
  // The first byte at or after i whose bit is set in the block masks' `mask`;
  // the window's size when none is.
  std::size_t next_in(std::size_t i, std::uint64_t internal::BlockMasks::*mask);
  // The first quote at or after i; the first delimiter, CR or LF at or after i.
  std::size_t next_quote(std::size_t i);
  std::size_t next_field_end(std::size_t i);
  void load_block(std::size_t block);
  void add_field(std::size_t end, FieldKind kind);
  void fail_utf8(std::size_t start, std::size_t bad);
  // What next() gives again once the reader has failed.
  CsvStatus status_of_failure() const;

  CsvBody memory_body_;
  CsvBody* body_;
  std::string_view w_;  // the body's window
  char delimiter_;
  std::size_t stored_limit_;
  std::size_t begin_ = 0;
  std::size_t start_ = 0;  // the record's first byte, after the empty lines
  std::size_t end_ = 0;
  std::uint64_t records_ = 0;
  bool failed_ = false;
  std::size_t field_count_ = 0;
  std::vector<std::uint64_t> fields_;
  std::string scratch_;
  std::vector<std::string> texts_;
  bool texts_made_ = false;
  // The special bytes of one block of the window, those already passed cleared.
  std::size_t block_at_ = static_cast<std::size_t>(-1);
  internal::BlockMasks block_{0, 0};
  CsvError error_;
};

}  // namespace twk_core::fileparser::csv
