#pragma once
// Why a CSV read stopped: one value with its kind and where it happened, made
// into the text the user sees in one place.
#include <cstdint>
#include <string>
#include <system_error>

#include "core/error/result.h"

namespace twk_core::fileparser::csv {

enum class CsvErrorKind : std::uint8_t {
  Unreadable,        // the file could not be opened, or read on
  InvalidUtf8,       // a record's bytes are not UTF-8
  RecordOutOfPlace,  // a record does not begin where the one before ended
};

struct CsvError {
  CsvErrorKind kind = CsvErrorKind::Unreadable;
  // The record it concerns, from 1, and its line, from 1; 0 when not known.
  // Both count from where the reader began (a part of a file read in parts
  // counts from its own first record).
  std::uint64_t record = 0;
  std::uint64_t line = 0;
  // The body offset where it happened: the first byte that is not UTF-8, the
  // first one that could not be read, the start of the record out of place.
  std::uint64_t byte = 0;
  // Unreadable: the system's error, or the refusal of what is not a regular file.
  std::error_code system;

  // The reader's own words ("invalid UTF-8 in record 3 (line 3)").
  std::string reason() const;
  // The failure the user sees: FileAccess "Cannot open file: {reason}" when
  // Unreadable, else BadInput "Failed to parse CSV: {reason}".
  AppError app_error() const;

  friend bool operator==(const CsvError&, const CsvError&) = default;
};

template <class T>
using CsvResult = error::Expected<T, CsvError>;

}  // namespace twk_core::fileparser::csv
