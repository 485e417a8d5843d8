#pragma once
// Choices a check run is started with, shared by the views and the batch driver.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "core/fileparser/analysis.h"
#include "core/fileparser/extract.h"

namespace twk_desktop {

inline constexpr std::size_t kDefaultWorkerCount = 10;
inline constexpr std::size_t kMaxWorkerCount = 64;
// A candidate needs this score to be proposed when the analysis chose no column.
inline constexpr std::int32_t kRecommendScore = 50;

// The parallel checks in use for a stored count: none 10, 0 gives 1, above 64 gives 64.
std::size_t effective_worker_count(std::optional<std::uint64_t> stored);

// The analysis's email_column when it is 0 or more; otherwise the candidate of
// the highest score of at least 50 (the lowest index among equals); none else.
std::optional<std::int32_t> recommended_column(const twk_core::fileparser::FileAnalysis& analysis);

// The delimiter to read a file with again: the analysis's text when it is one
// ASCII byte, else none (a workbook has none).
std::optional<char> single_byte_delimiter(std::string_view delimiter);

// The choices to read `column` of an analysed file with: the analysis's
// delimiter when it is one ASCII byte, and the header override when set, else
// the analysis's header. The preview, the cleaned copy and the batch all read
// a file this way, so each sees the same rows.
twk_core::fileparser::ParseOptions reading_options(std::int32_t column,
                                                   const twk_core::fileparser::FileAnalysis& analysis,
                                                   std::optional<bool> header_override);

}  // namespace twk_desktop
