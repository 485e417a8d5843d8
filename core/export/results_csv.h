#pragma once
// The result lists: valid, invalid or all addresses as CSV text (UTF-8, no
// byte-order mark, ',' between fields, LF after every row).
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "core/records/records.h"

namespace twk_core::export_ {

enum class ExportKind : std::uint8_t { Valid = 0, Invalid = 1, All = 2 };

// Appends one row with its LF. A field is quoted when it is exactly "\.",
// holds a quote, comma, CR or LF, or starts with white space; quotes inside
// are doubled.
void write_csv_row(std::string& out, std::span<const std::string_view> fields);

// The list of the kind, header row first. In the invalid and all lists an
// address field that starts with '=', '+', '-' or '@' and does not match the
// address pattern gets a leading "'" so that no spreadsheet runs it as a formula.
std::string export_results_csv(const engine::RunOutcome& outcome, ExportKind kind);

// The address field as the invalid and all lists write it (see above).
std::string_view guarded_address(std::string_view email, std::string& scratch);

}  // namespace twk_core::export_
