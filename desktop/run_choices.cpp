/*
 * Turns stored settings and a file analysis into the concrete choices a check run uses: worker
 * count, email column, delimiter and parse options.
 */
#include "desktop/run_choices.h"

#include <algorithm>

namespace twk_desktop {

std::size_t effective_worker_count(std::optional<std::uint64_t> stored) {
  if (!stored) return kDefaultWorkerCount;
  // Zero is raised to one so a run has a worker; a large count such as 200 is cut to 64 below.
  if (*stored == 0) return 1;
  return static_cast<std::size_t>(std::min<std::uint64_t>(*stored, kMaxWorkerCount));
}

std::optional<std::int32_t> recommended_column(const twk_core::fileparser::FileAnalysis& analysis) {
  if (analysis.email_column >= 0) return analysis.email_column;
  const twk_core::fileparser::ColumnCandidate* best = nullptr;
  for (const auto& c : analysis.columns) {
    if (c.score < kRecommendScore) continue;
    // Ties go to the lower index, so two candidates at 80 with indices 2 and 1 yield 1 whatever
    // their order in the list.
    if (!best || c.score > best->score || (c.score == best->score && c.index < best->index)) best = &c;
  }
  if (!best) return std::nullopt;
  return best->index;
}

std::optional<char> single_byte_delimiter(std::string_view delimiter) {
  // A byte of 0x80 or more would be part of a multi-byte UTF-8 character, not a character of its
  // own.
  if (delimiter.size() != 1 || static_cast<unsigned char>(delimiter[0]) >= 0x80) return std::nullopt;
  return delimiter[0];
}

twk_core::fileparser::ParseOptions reading_options(std::int32_t column,
                                                   const twk_core::fileparser::FileAnalysis& analysis,
                                                   std::optional<bool> header_override) {
  twk_core::fileparser::ParseOptions options;
  options.email_column = column;
  options.delimiter = single_byte_delimiter(analysis.delimiter);
  options.has_header = header_override.value_or(analysis.has_header);
  return options;
}

}  // namespace twk_desktop
