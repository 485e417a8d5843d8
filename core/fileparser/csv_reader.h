#pragma once
// The CSV reader of every file read: RFC 4180 quoting with a chosen delimiter,
// records ended by CR, LF or CR LF, empty lines skipped, records of any length,
// nothing trimmed, and strict UTF-8 per record. Beside its fields, each record
// reports the bytes it came from, so a kept record can be copied unchanged.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace twk_core::fileparser {

enum class CsvStatus : std::uint8_t { Record, End, Error };

class CsvReader {
 public:
  CsvReader(std::string_view body, char delimiter);

  // Reads the next record. Record: fields() and span() describe it. End: no
  // record is left (only empty lines, or nothing). Error: error() says why;
  // the reader stays in the error state.
  CsvStatus next();

  // Fields of the last record: quotes removed, doubled quotes made single.
  std::span<const std::string> fields() const { return {fields_.data(), count_}; }
  // Byte span [begin, end) of the last record in the body: from the end of the
  // previous record (so empty lines before it travel with it) through its own
  // line ending, CR LF included.
  std::size_t begin() const { return begin_; }
  std::size_t end() const { return pos_; }
  // Records returned so far.
  std::uint64_t records() const { return records_; }
  const std::string& error() const { return error_; }

 private:
  void read_unquoted(std::string& field);
  void read_quoted(std::string& field);
  // The next field's buffer, emptied; buffers are reused from record to record.
  std::string& next_field() {
    if (count_ == fields_.size()) [[unlikely]] fields_.emplace_back();
    std::string& f = fields_[count_++];
    f.clear();
    return f;
  }

  std::string_view body_;
  char delimiter_;
  std::size_t pos_ = 0;
  std::size_t begin_ = 0;
  std::uint64_t records_ = 0;
  bool failed_ = false;
  // Reused between records so that steady reading allocates nothing.
  std::vector<std::string> fields_;
  std::size_t count_ = 0;
  std::string error_;
};

// Whole-body convenience: every record's fields as rows, or the reader's error.
struct CsvRows {
  std::vector<std::vector<std::string>> rows;
  std::string error;  // empty on success
};
CsvRows read_all_records(std::string_view body, char delimiter);

}  // namespace twk_core::fileparser
