/*
 * Tests how a chosen column becomes a ColumnPick with its heading and subtext, the saturating "Col
 * {n}" label, and the file-facts strings. Small analyses are built by a helper and run through a
 * table of cases that covers every Kind. The last test checks the file kind, the delimiter names,
 * the Check label and the row count together.
 */
#include "desktop/components/views/preview/column_pick.h"

#include <gtest/gtest.h>

#include "desktop/components/views/preview/file_facts.h"

namespace twk_desktop::components::views::preview {
namespace {

using twk_core::fileparser::ColumnCandidate;
using twk_core::fileparser::FileAnalysis;
using Kind = ColumnPick::Kind;

// Each candidate takes its position in `scores` as its column index, so the names map to 0, 1, 2
// and so on. `email_column` is stored as given, and -1 leaves no stored column.
FileAnalysis analysis(std::vector<std::pair<std::string, std::int32_t>> scores, std::int32_t email_column) {
  FileAnalysis a;
  std::int32_t i = 0;
  for (auto& [name, score] : scores) a.columns.push_back(ColumnCandidate{name, {}, i++, score});
  a.email_column = email_column;
  return a;
}

TEST(ColumnPick, StatesHeadingsAndSubtexts) {
  // `found` stores Email (96) as the column, `unsure` has two columns tied at 60 and no stored
  // column, and `low` has no candidate reaching 50.
  const FileAnalysis found = analysis({{"id", 0}, {"name", 10}, {"Email", 96}}, 2);
  const FileAnalysis unsure = analysis({{"a", 10}, {"b", 60}, {"c", 20}, {"d", 60}}, -1);
  const FileAnalysis low = analysis({{"a", 10}, {"b", 49}}, -1);
  struct Case {
    const FileAnalysis* a;
    std::optional<std::int32_t> chosen;
    ColumnPick want;
    const char* heading;
    const char* subtext;
  };
  // In `unsure`, column 1 gives Confirm but column 3, with the same 60, gives Manual, so the tie
  // goes to the earlier column. Choosing 6 in `found`, which has only three candidates, gives
  // Unscored named "Col 7" (6 + 1).
  const Case cases[] = {
      {&found, 2, {Kind::Found, "Email", 96}, "Found your email column",
       "96% of sampled values in \"Email\" look like email addresses."},
      {&unsure, 1, {Kind::Confirm, "b", 60}, "Is this your email column?",
       "60% of sampled values in \"b\" look like email addresses."},
      {&unsure, 3, {Kind::Manual, "d", 60}, "Using column \"d\"", "60% of sampled values look like email addresses."},
      {&found, 0, {Kind::Manual, "id", 0}, "Using column \"id\"", "0% of sampled values look like email addresses."},
      {&low, 0, {Kind::Manual, "a", 10}, "Using column \"a\"", "10% of sampled values look like email addresses."},
      {&found, 6, {Kind::Unscored, "Col 7", 0}, "Using column \"Col 7\"",
       "These values don't look like email addresses. Check the column before you run it."},
      {&found, std::nullopt, {Kind::NoneChosen, "", 0}, "Which column has the email addresses?",
       "Click a column below to choose it."},
  };
  // The heading is streamed with the first check so a failing case can be told apart from the
  // others.
  for (const auto& c : cases) {
    const ColumnPick pick = column_pick_state(*c.a, c.chosen);
    EXPECT_EQ(pick, c.want) << c.heading;
    EXPECT_EQ(column_heading(pick), c.heading);
    EXPECT_EQ(column_subtext(pick), c.subtext);
  }
}

// 2147483647 + 1 would overflow, so the label stays at the maximum, and -5 is raised to the floor
// of 1.
TEST(ColumnPick, ColumnNumbersSaturateAndNeverGoBelowOne) {
  EXPECT_EQ(column_number_label(0), "Col 1");
  EXPECT_EQ(column_number_label(2147483647), "Col 2147483647");
  EXPECT_EQ(column_number_label(-5), "Col 1");
}

// The delimiter keeps its default here, which is named "comma", and 12345 is printed with a
// thousands separator.
TEST(FileFacts, KindDelimiterAndCounts) {
  FileAnalysis a;
  a.file_name = "Book.XLSX";
  a.row_count = 12345;
  EXPECT_EQ(file_facts(a), "12,345 rows \u00b7 XLSX \u00b7 comma-separated");
  // Only the text after the last dot counts: "a.csv.bak" reads "bak", which is unknown and falls
  // back to CSV, "a." has an empty extension, and "xls" with no dot is read whole.
  const std::pair<const char*, const char*> kinds[] = {
      {"a.xls", "XLS"}, {"a.XlSx", "XLSX"}, {"a.csv.bak", "CSV"}, {"xls", "XLS"}, {"noext", "CSV"}, {"a.", "CSV"}};
  for (auto [name, kind] : kinds) EXPECT_EQ(file_kind_label(name), kind) << name;
  // Only a single tab, ';' or '|' gets its own name. ':', the empty string and ";;" all read as
  // comma.
  const std::pair<std::string, const char*> delimiters[] = {
      {"\t", "tab"}, {";", "semicolon"}, {"|", "pipe"}, {",", "comma"}, {":", "comma"}, {"", "comma"}, {";;", "comma"}};
  for (const auto& [d, name] : delimiters) EXPECT_EQ(delimiter_name(d), name);
  // Only exactly 1 takes the singular, so 0 reads "0 rows".
  EXPECT_EQ(check_label(1), "Check 1 row");
  EXPECT_EQ(check_label(0), "Check 0 rows");
  EXPECT_EQ(check_label(12345), "Check 12,345 rows");
  // file_facts does not make "rows" singular, unlike check_label.
  a.row_count = 1;
  EXPECT_EQ(file_facts(a).substr(0, 9), "1 rows \u00b7");
}

}  // namespace
}  // namespace twk_desktop::components::views::preview
