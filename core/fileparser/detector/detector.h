#pragma once
// Column detection: whether the first row names the columns, and how well each
// column's cells match the address pattern.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <re2/re2.h>

#include "core/fileparser/cell.h"

namespace twk_core::fileparser::detector {

// Rows scored after the header row, samples kept per column, and the scores
// of the two decisions.
inline constexpr std::size_t kScoredRows = 20;
inline constexpr std::size_t kSamplesPerColumn = 5;
inline constexpr std::size_t kMinRowsForContentHeader = 3;
inline constexpr int kContentHeaderScore = 50;
// Candidates are listed for the first columns only, as many as the widest sheet
// a spreadsheet program writes: a first row of millions of cells would
// otherwise give millions of candidates.
inline constexpr std::size_t kMaxCandidates = 16'384;

inline constexpr std::string_view kHeaderPatternText =
    R"((?i)^(email|e-mail|mail|correo|courriel|name|first.?name|last.?name|company|phone|address|city|state|zip|country|id|date|status|type)$)";

struct ColumnCandidate {
  std::string name;
  std::vector<std::string> samples;
  std::int32_t index = 0;
  std::int32_t score = 0;

  friend bool operator==(const ColumnCandidate&, const ColumnCandidate&) = default;
};

// The engine's address pattern text, compiled here as the detection's own copy
// (once per process, then shared read-only).
const RE2& detector_email_regex();
// The header keyword pattern (case-insensitive, whole text).
const RE2& header_regex();

// Both patterns are applied to the whole cell text trimmed of white space.
bool is_address_cell(std::string_view cell);
bool is_header_keyword(std::string_view cell);

// True when some cell is a header keyword and none is an address.
bool row_looks_like_header(const Row& row);

// Header decision by content: at least 3 rows, no address in the first row,
// and some column scoring at least 50 under a non-blank first-row cell.
bool header_by_content(std::span<const Row> rows);

// One candidate per cell of the first row (for at most its first 16,384 cells),
// scored on at most the first 20 rows after the header row.
std::vector<ColumnCandidate> score_columns(std::span<const Row> rows, bool has_header);

}  // namespace twk_core::fileparser::detector
