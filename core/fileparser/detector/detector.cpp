/*
 * Decides whether the first row is a header, either by its keywords or by the content below it.
 * Also scores each column by the share of its trimmed cells that match the address pattern. Both
 * patterns are compiled once per process and shared.
 */
#include "core/fileparser/detector/detector.h"

#include <algorithm>
#include <cassert>

#include "core/email/pattern/address.h"
#include "core/util/unicode.h"

namespace twk_core::fileparser::detector {
namespace {

const RE2& compile(std::string_view text) {
  // Built once, never destroyed: other threads may still be matching at exit.
  auto* re = new RE2(re2::StringPiece(text.data(), text.size()));
  assert(re->ok() && "valid regex");
  return *re;
}

bool full_match(const RE2& re, std::string_view text) {
  return RE2::PartialMatch(re2::StringPiece(text.data(), text.size()), re);
}

}  // namespace

const RE2& detector_email_regex() {
  // As a function-local static, the pattern is compiled only once, even when several threads ask
  // for it at the same time.
  static const RE2& re = compile(email::kEmailPattern);
  return re;
}

const RE2& header_regex() {
  static const RE2& re = compile(kHeaderPatternText);
  return re;
}

bool is_address_cell(std::string_view cell) {
  return full_match(detector_email_regex(), util::trim_white_space(cell));
}

bool is_header_keyword(std::string_view cell) {
  return full_match(header_regex(), util::trim_white_space(cell));
}

bool row_looks_like_header(const Row& row) {
  bool keyword = false;
  for (const std::string& cell : row) {
    // One address cell settles the row as data, even after a keyword was already seen.
    if (is_address_cell(cell)) return false;
    keyword = keyword || is_header_keyword(cell);
  }
  return keyword;
}

bool header_by_content(std::span<const Row> rows) {
  if (rows.size() < kMinRowsForContentHeader) return false;
  const Row& first = rows.front();
  if (std::any_of(first.begin(), first.end(), is_address_cell)) return false;
  // Because the first row is passed as the header, it is left out of every score, so a first row
  // without keywords is judged only by the rows under it.
  for (const ColumnCandidate& c : score_columns(rows, true)) {
    const auto j = static_cast<std::size_t>(c.index);
    if (c.score >= kContentHeaderScore && !util::trim_white_space(first[j]).empty()) return true;
  }
  return false;
}

std::vector<ColumnCandidate> score_columns(std::span<const Row> rows, bool has_header) {
  std::vector<ColumnCandidate> out;
  if (rows.empty()) return out;
  const std::size_t h = has_header ? 1 : 0;
  const std::size_t n = rows.size();
  const std::size_t stop = std::min(h + kScoredRows, n);
  const Row& first = rows.front();
  // Candidates come from the first row's width alone, so cells past it in longer rows are never
  // scored. A row too short for a column is skipped rather than counted blank.
  const std::size_t columns = std::min(first.size(), kMaxCandidates);
  out.reserve(columns);
  for (std::size_t j = 0; j < columns; ++j) {
    ColumnCandidate c;
    c.index = static_cast<std::int32_t>(j);
    c.name = has_header ? first[j] : "Column " + std::to_string(j + 1);
    std::uint32_t non_empty = 0;
    std::uint32_t matches = 0;
    for (std::size_t r = h; r < stop; ++r) {
      if (j >= rows[r].size()) continue;
      const std::string_view cell = util::trim_white_space(rows[r][j]);
      if (cell.empty()) continue;
      ++non_empty;
      if (full_match(detector_email_regex(), cell)) ++matches;
      if (c.samples.size() < kSamplesPerColumn) c.samples.emplace_back(cell);
    }
    // This is an integer percentage of the non-blank cells, rounded down: 2 matches of 3 give 66.
    // A column with no non-blank cell scores 0 instead of dividing by zero.
    c.score = non_empty == 0 ? 0 : static_cast<std::int32_t>(matches * 100 / non_empty);
    out.push_back(std::move(c));
  }
  return out;
}

}  // namespace twk_core::fileparser::detector
