#pragma once
// The cleaned copy: the source file without the rows whose address the check
// marked invalid. A CSV source gives its kept records byte for byte; an XLS or
// XLSX source gives a new XLSX workbook of the first sheet's kept rows.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/records/records.h"
#include "core/error/result.h"
#include "core/fileparser/cell.h"
#include "core/fileparser/extract.h"
#include "core/fileparser/hash_index.h"

namespace twk_core::fileparser {
class Workbook;
}  // namespace twk_core::fileparser

namespace twk_core::export_ {

using KeySet = fileparser::TextSet;

// The address key of a cell text into `key`, whose buffer is reused: up to
// the first ';', trimmed of white space, in full lower case.
void address_key_into(std::string& key, std::string_view text);

void insert_valid_keys(KeySet& keys, const util::TextList& valid);
void insert_invalid_keys(KeySet& keys, const std::vector<engine::EmailResult>& invalid);

struct RowFilter {
  KeySet keep_keys;
  KeySet remove_keys;
  std::size_t column = 0;  // no row reaches it when the chosen column was negative
  std::size_t header_rows = 0;
  std::uint64_t kept = 0;
  std::uint64_t removed = 0;
  std::string key;  // the key of the row at hand, its buffer reused from row to row

  static RowFilter make(const engine::RunOutcome& outcome, const fileparser::ParseOptions& options);
};

struct CleanedFile {
  std::string data;
  std::uint64_t kept_rows = 0;
  std::uint64_t removed_rows = 0;
  bool from_workbook = false;

  friend bool operator==(const CleanedFile&, const CleanedFile&) = default;
};

inline constexpr std::string_view kFileChanged =
    "This file changed after it was checked. Check it again, then export.";

// Whether row `index` (from 0, header included) stays, judged on its address
// cell (none when the row has no such cell); counts kept and removed data rows.
// A non-blank address in neither list means the file changed since the check.
Result<bool> keep_row(RowFilter& filter, std::size_t index, std::optional<std::string_view> cell);

// The workbook's bytes and the filter's counters as a workbook result; the key
// sets are released with the filter.
CleanedFile cleaned_file_result(std::string bytes, RowFilter&& filter);

// BadInput "Failed to write Excel file: {writer's text}".
AppError excel_write_error(std::string_view writer_text);

Result<CleanedFile> export_cleaned_file(const std::string& path,
                                        const fileparser::ParseOptions& options,
                                        const engine::RunOutcome& outcome);

// The copies behind export_cleaned_file: of a CSV file, and of a workbook's
// first sheet read as it streams.
Result<CleanedFile> cleaned_csv_copy(const std::string& path, char delimiter, RowFilter filter);
Result<CleanedFile> cleaned_workbook_copy(const std::string& path, RowFilter filter);
// The same of a workbook already open.
Result<CleanedFile> cleaned_workbook_copy(fileparser::Workbook& workbook, RowFilter filter);
// The workbook copy of a sheet already read.
Result<CleanedFile> cleaned_workbook_copy(const fileparser::FirstSheet& sheet, RowFilter filter);

// The three number formats of the workbook copy.
inline constexpr const char* kDateFormat = "yyyy-mm-dd";
inline constexpr const char* kDateTimeFormat = "yyyy-mm-dd hh:mm:ss";
inline constexpr const char* kDurationFormat = "[h]:mm:ss";

}  // namespace twk_core::export_
