#pragma once
// Extraction of the chosen column's addresses: unique ignoring case, in file
// order, with the counts of repeats and blank cells.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error/result.h"
#include "core/fileparser/cell.h"
#include "core/fileparser/unique_texts.h"
#include "core/util/text_list.h"

namespace twk_core::fileparser {

struct ParseOptions {
  std::int32_t email_column = 0;  // negative: no cell is taken
  std::optional<char> delimiter;  // none: ','
  bool has_header = false;

  friend bool operator==(const ParseOptions&, const ParseOptions&) = default;
};

struct ParsedEmails {
  util::TextList emails;
  std::optional<error::AppError> error;
  std::uint32_t duplicates = 0;
  std::uint32_t empty_rows = 0;
  std::uint32_t total_rows = 0;

  friend bool operator==(const ParsedEmails&, const ParsedEmails&) = default;
};

// Reads the whole file with the given choices and extracts the column; every
// failure is carried in `error`.
ParsedEmails parse_file(const std::string& path, const ParseOptions& options);

// parse_file of a CSV file, read in `parts` parts side by side (1: by one
// reader; 0: as many as the file's size is worth); the result is the same at
// any count.
ParsedEmails parse_csv_file(const std::string& path, const ParseOptions& options, std::size_t parts = 0);

// The extraction fed one row at a time, so that a file need not be held as
// rows: add() takes each row's cell at the column (none when it has none).
class ColumnExtractor {
 public:
  explicit ColumnExtractor(bool has_header) : header_rows_(has_header ? 1 : 0) {}

  // Room for this many rows' addresses up front, known or guessed.
  void reserve(std::size_t rows);
  void add(std::optional<std::string_view> cell);
  void add(const std::string* cell) { add(cell != nullptr ? std::optional<std::string_view>(*cell) : std::nullopt); }
  // Rows past the header in bulk: `rows` rows without an address, and rows
  // whose cells (trimmed, not empty) come hashed, kept by the caller until
  // finish() returns.
  void add_empty(std::uint64_t rows);
  void add_hashed(const HashedTexts& cells);
  ParsedEmails finish() &&;

 private:
  std::uint64_t header_rows_;
  std::uint64_t rows_ = 0;
  std::uint64_t empty_rows_ = 0;
  UniqueTexts unique_;
};

}  // namespace twk_core::fileparser
