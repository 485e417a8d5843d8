/*
 * Turns a CsvError into its reason text and the AppError the user sees; only Unreadable uses the
 * system error code.
 */
#include "core/fileparser/csv/csv_error.h"

#include "core/fileparser/source.h"

namespace twk_core::fileparser::csv {

std::string CsvError::reason() const {
  switch (kind) {
    case CsvErrorKind::Unreadable:
      return system.message();
    case CsvErrorKind::InvalidUtf8:
      return "invalid UTF-8 in record " + std::to_string(record) + " (line " + std::to_string(line) + ")";
    case CsvErrorKind::RecordOutOfPlace:
      return "inconsistent record position";
  }
  // Reached only for a kind value outside the enumerators.
  return "unknown CSV error";
}

AppError CsvError::app_error() const {
  if (kind == CsvErrorKind::Unreadable) return cannot_open_file(system);
  return AppError("Failed to parse CSV: " + reason(), ErrorKind::BadInput);
}

}  // namespace twk_core::fileparser::csv
