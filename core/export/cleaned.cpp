/*
 * Builds the cleaned copy of a checked file by deciding, row by row, whether each row's address
 * cell keeps the row. A RowFilter is made once from a run outcome's valid and invalid lists, and
 * keep_row updates its counters as it judges each row. A CSV source is streamed through a reader,
 * and its kept records are appended byte for byte. Any other source kind opens a workbook while
 * the key sets are built on a second thread, then hands both to cleaned_workbook_copy. An address
 * found in neither set stops the export with a BadInput error.
 */
#include "core/export/cleaned.h"

#include <exception>
#include <limits>
#include <system_error>
#include <thread>

#include "core/email/pattern/address.h"
#include "core/fileparser/csv/csv_body.h"
#include "core/fileparser/csv/csv_reader.h"
#include "core/fileparser/source.h"
#include "core/fileparser/unique_texts.h"
#include "core/fileparser/workbook.h"
#include "core/util/unicode.h"

namespace twk_core::export_ {
namespace {

// Wraps a message as a BadInput error, the kind carried by every refusal raised in this file.
AppError bad_input(std::string message) { return AppError(std::move(message), ErrorKind::BadInput); }

}  // namespace

void address_key_into(std::string& key, std::string_view text) {
  fileparser::key_into(key, email::cell_address(text));
}

// One key buffer serves every entry, and duplicate addresses fold into one key of the set.
void insert_valid_keys(KeySet& keys, const util::TextList& valid) {
  std::string key;
  for (const std::string_view e : valid) {
    address_key_into(key, e);
    keys.insert(key);
  }
}

void insert_invalid_keys(KeySet& keys, const std::vector<engine::EmailResult>& invalid) {
  std::string key;
  for (const engine::EmailResult& r : invalid) {
    address_key_into(key, r.email);
    keys.insert(key);
  }
}

RowFilter RowFilter::make(const engine::RunOutcome& outcome,
                          const fileparser::ParseOptions& options) {
  RowFilter f;
  // Room for the keys as the texts are long (a key is rarely longer than its text).
  const std::size_t valid_bytes = outcome.valid.text_bytes();
  std::size_t invalid_bytes = 0;
  for (const engine::EmailResult& r : outcome.invalid) invalid_bytes += r.email.size();
  f.keep_keys.reserve(outcome.valid.size(), valid_bytes);
  f.remove_keys.reserve(outcome.invalid.size(), invalid_bytes);
  insert_valid_keys(f.keep_keys, outcome.valid);
  insert_invalid_keys(f.remove_keys, outcome.invalid);
  // A negative column maps to the largest size_t, which no field count reaches, so every data row
  // gets no cell, is judged blank and is kept.
  f.column = options.email_column < 0 ? std::numeric_limits<std::size_t>::max()
                                      : static_cast<std::size_t>(options.email_column);
  // Only one header row is supported: has_header exempts index 0 from judging.
  f.header_rows = options.has_header ? 1 : 0;
  return f;
}

Result<bool> keep_row(RowFilter& filter, std::size_t index, std::optional<std::string_view> cell) {
  // Header rows return before any counter moves, so kept and removed count data rows only.
  if (index < filter.header_rows) return true;
  const std::string_view text = cell.value_or(std::string_view{});
  if (util::trim_white_space(text).empty()) {
    ++filter.kept;
    return true;
  }
  address_key_into(filter.key, text);
  if (filter.remove_keys.contains(filter.key)) {
    ++filter.removed;
    return false;
  }
  if (filter.keep_keys.contains(filter.key)) {
    ++filter.kept;
    return true;
  }
  return bad_input(std::string(kFileChanged));
}

CleanedFile cleaned_file_result(std::string bytes, RowFilter&& filter) {
  // The counters are read before the filter is moved into a local, whose key sets are then
  // released at return. The true flag marks a workbook result.
  CleanedFile out{std::move(bytes), filter.kept, filter.removed, true};
  RowFilter released = std::move(filter);
  return out;
}

AppError excel_write_error(std::string_view writer_text) {
  return bad_input("Failed to write Excel file: " + std::string(writer_text));
}

Result<CleanedFile> cleaned_csv_copy(const std::string& path, char delimiter, RowFilter filter) {
  namespace csv = fileparser::csv;
  csv::CsvResult<csv::CsvBody> body = csv::CsvBody::open(path);
  if (!body) return body.error().app_error();
  // Errors found while records parse pass through the body's failure_after_rest. Read errors skip
  // it and return as they are.
  const auto failed = [&body](AppError e) { return body->failure_after_rest(std::move(e)); };

  std::string copy;
  // The copy is made only of file bytes, so reserving the file size up front covers it.
  copy.reserve(static_cast<std::size_t>(body->file_size()));
  if (body->has_bom()) copy.append(fileparser::kUtf8Bom);

  // Only the address field of each record is ever looked at.
  csv::CsvReader reader(*body, delimiter,
                        filter.column == std::numeric_limits<std::size_t>::max() ? 0 : filter.column + 1);
  std::size_t last_end = 0;
  for (std::size_t k = 0;; ++k) {
    const csv::CsvStatus st = reader.next();
    if (st == csv::CsvStatus::ReadError) return reader.error().app_error();
    if (st == csv::CsvStatus::Error) return failed(reader.error().app_error());
    if (st == csv::CsvStatus::End) break;
    const std::size_t begin = reader.begin();
    const std::size_t end = reader.end();
    // Each record's span must start exactly where the previous one ended, so the kept spans come
    // out in file order. A gap or a reversed span is reported as RecordOutOfPlace with the record
    // number counted from 1.
    if (begin != last_end || end < begin) {
      return failed(csv::CsvError{.kind = csv::CsvErrorKind::RecordOutOfPlace, .record = k + 1, .line = 0, .byte = begin, .system = {}}
                        .app_error());
    }
    std::optional<std::string_view> cell;
    // A row shorter than the address column passes no cell and is kept as blank; for example, row
    // '2' under header 'n,e' with column 1.
    if (filter.column < reader.field_count()) cell = reader.field(filter.column);
    // k counts records from 0 with the header included, which is the index keep_row expects.
    Result<bool> keep = keep_row(filter, k, cell);
    if (!keep) return failed(std::move(keep).error());
    // The span carries the record as written, including its quoting, its line end and any empty
    // lines before it.
    if (*keep) copy.append(reader.span());
    last_end = end;
  }
  // Empty lines after the last record, or the whole body when there was none.
  copy.append(reader.rest());
  return CleanedFile{std::move(copy), filter.kept, filter.removed, false};
}

Result<CleanedFile> export_cleaned_file(const std::string& path,
                                        const fileparser::ParseOptions& options,
                                        const engine::RunOutcome& outcome) {
  // Unsupported extensions, such as .txt, fail here before anything is read.
  Result<fileparser::SourceKind> kind = fileparser::source_kind(path);
  if (!kind) return std::move(kind).error();
  if (*kind == fileparser::SourceKind::Csv) {
    return cleaned_csv_copy(path, fileparser::delimiter_or_comma(options.delimiter),
                            RowFilter::make(outcome, options));
  }
  // The key sets of a long outcome take a while to build, and so does opening
  // a workbook (its shared strings): the two are done side by side.
  std::optional<RowFilter> filter;
  std::exception_ptr failure;
  std::thread keys;
  try {
    // The lambda captures filter and failure by reference. Both are read only after the join
    // below.
    keys = std::thread([&] {
      try {
        filter = RowFilter::make(outcome, options);
      } catch (...) {
        failure = std::current_exception();
      }
    });
  } catch (const std::system_error&) {
    filter = RowFilter::make(outcome, options);  // no thread to spare: one after the other
  }
  // If opening throws, the key thread is joined before the exception leaves, since destroying a
  // joinable std::thread calls std::terminate.
  auto workbook = [&] {
    try {
      return fileparser::open_workbook(path);
    } catch (...) {
      if (keys.joinable()) keys.join();
      throw;
    }
  }();
  if (keys.joinable()) keys.join();
  // An exception from the key thread is rethrown only after the join. This happens before the
  // workbook's own error is checked.
  if (failure) std::rethrow_exception(failure);
  if (!workbook) return std::move(workbook).error();
  // filter holds a value here, because either the thread or the fallback built it, or failure was
  // rethrown above.
  return cleaned_workbook_copy(**workbook, std::move(*filter));
}

}  // namespace twk_core::export_
