/*
 * Table tests for the run choices: clamping the stored worker count, choosing a column when the
 * analysis chose none, accepting only one-byte ASCII delimiters, and combining the analysis with
 * the header override.
 */
#include "desktop/run_choices.h"

#include <gtest/gtest.h>

namespace twk_desktop {
namespace {

using twk_core::fileparser::ColumnCandidate;
using twk_core::fileparser::FileAnalysis;
using twk_core::fileparser::ParseOptions;

TEST(RunChoices, EffectiveWorkerCount) {
  const std::vector<std::pair<std::optional<std::uint64_t>, std::size_t>> cases = {
      {std::nullopt, 10}, {0, 1}, {1, 1}, {10, 10}, {64, 64}, {65, 64}, {200, 64}, {UINT64_MAX, 64}};
  for (const auto& [stored, used] : cases) {
    EXPECT_EQ(effective_worker_count(stored), used) << (stored ? std::to_string(*stored) : "none");
  }
}

TEST(RunChoices, RecommendedColumn) {
  struct Case {
    std::int32_t email_column;
    std::vector<ColumnCandidate> columns;
    std::optional<std::int32_t> chosen;
  };
  const std::vector<Case> cases = {
      {3, {{"A", {}, 0, 100}}, 3},  // the analysis's own choice, whatever the scores
      {0, {}, 0},
      {-1, {{"A", {}, 0, 49}, {"C", {}, 2, 80}, {"B", {}, 1, 80}}, 1},
      {-1, {{"A", {}, 0, 50}}, 0},
      {-1, {{"A", {}, 0, 60}, {"B", {}, 1, 61}}, 1},
      {-1, {{"A", {}, 0, 49}, {"B", {}, 1, 0}}, std::nullopt},
      {-1, {}, std::nullopt},
      {-7, {{"A", {}, 4, 90}}, 4},
  };
  for (const auto& c : cases) {
    FileAnalysis a;
    a.email_column = c.email_column;
    a.columns = c.columns;
    EXPECT_EQ(recommended_column(a), c.chosen) << c.email_column << " / " << c.columns.size();
  }
}

TEST(RunChoices, SingleByteDelimiter) {
  const std::vector<std::pair<std::string, std::optional<char>>> cases = {
      {",", ','}, {";", ';'}, {"\t", '\t'}, {"|", '|'}, {"", std::nullopt}, {",;", std::nullopt},
      {"\xC2\xA7", std::nullopt}, {"\x80", std::nullopt}};
  for (const auto& [text, byte] : cases) EXPECT_EQ(single_byte_delimiter(text), byte) << text;
}

TEST(RunChoices, ReadingOptionsFromTheAnalysisAndTheHeaderChoice) {
  struct Case {
    std::string delimiter;
    bool analysis_header;
    std::optional<bool> override_;
    ParseOptions want;
  };
  const Case cases[] = {
      {";", true, std::nullopt, {3, ';', true}},
      {"\t", false, true, {3, '\t', true}},
      {",", true, false, {3, ',', false}},
      {"", false, std::nullopt, {3, std::nullopt, false}},  // a workbook
      {"ab", true, std::nullopt, {3, std::nullopt, true}},
      {"\xc2\xa7", true, std::nullopt, {3, std::nullopt, true}},  // one character, two bytes
  };
  for (const auto& c : cases) {
    FileAnalysis a;
    a.delimiter = c.delimiter;
    a.has_header = c.analysis_header;
    EXPECT_EQ(reading_options(3, a, c.override_), c.want) << c.delimiter;
  }
}

}  // namespace
}  // namespace twk_desktop
