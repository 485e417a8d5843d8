/*
 * Tests the CSV output at two levels. At the row level, the quoting rule is checked field by
 * field: separators, quotes, CR and LF, leading Unicode white space, and the "\." marker. At the
 * list level, the header of each kind is checked on an empty outcome, and the exact text of each
 * of the three lists is checked for a small outcome. The formula guard is checked on the invalid
 * and all lists, with a check that the valid list stays exactly as checked.
 */
#include "core/export/results_csv.h"

#include <gtest/gtest.h>

namespace twk_core::export_ {
namespace {

using engine::EmailResult;
using engine::RunOutcome;

// One row on its own, newline included, so each case can be compared as a whole string.
std::string one_row(std::vector<std::string_view> fields) {
  std::string out;
  write_csv_row(out, fields);
  return out;
}

TEST(WriteCsvRow, QuotingRule) {
  struct Case {
    std::vector<std::string_view> fields;
    std::string want;
  };
  // Trailing space and U+200B stay bare; leading space, tab, NBSP and U+3000 are quoted. A hyphen
  // inside a field needs no quotes, since only the first character matters for formulas and
  // quoting never looks at it.
  const std::vector<Case> cases = {
      {{"plain"}, "plain\n"},
      {{"a", "", "c"}, "a,,c\n"},
      {{""}, "\n"},
      {{"a,b"}, "\"a,b\"\n"},
      {{"say \"hi\""}, "\"say \"\"hi\"\"\"\n"},
      {{"line\nbreak"}, "\"line\nbreak\"\n"},
      {{"cr\rhere"}, "\"cr\rhere\"\n"},
      {{"ends with space "}, "ends with space \n"},
      {{" starts"}, "\" starts\"\n"},
      {{"\tstarts"}, "\"\tstarts\"\n"},
      {{"\xC2\xA0nbsp"}, "\"\xC2\xA0nbsp\"\n"},
      {{"\xE3\x80\x80ideographic"}, "\"\xE3\x80\x80ideographic\"\n"},
      {{"\xE2\x80\x8Bzero width"}, "\xE2\x80\x8Bzero width\n"},  // U+200B is not White_Space
      {{"\\."}, "\"\\.\"\n"},
      {{"\\.more"}, "\\.more\n"},
      {{"Hard bounce - Domain doesn't exist"}, "Hard bounce - Domain doesn't exist\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(one_row(c.fields), c.want) << c.want;
}

TEST(ExportResultsCsv, EmptyOutcomeGivesHeaders) {
  const RunOutcome none;
  // With no addresses each list is just its header row.
  EXPECT_EQ(export_results_csv(none, ExportKind::Valid), "email\n");
  EXPECT_EQ(export_results_csv(none, ExportKind::Invalid), "email,reason\n");
  EXPECT_EQ(export_results_csv(none, ExportKind::All), "email,status,reason\n");
}

TEST(ExportResultsCsv, ThreeLists) {
  RunOutcome o;
  // A repeated address is written twice; the export neither sorts nor removes duplicates.
  o.valid = {"ann@example.com", "dns@fail.example", "ann@example.com"};
  o.invalid = {{"bad", "Hard bounce - Invalid format", false},
               {"x@nxdomain.example", "Hard bounce - Domain doesn't exist", false}};
  EXPECT_EQ(export_results_csv(o, ExportKind::Valid),
            "email\nann@example.com\ndns@fail.example\nann@example.com\n");
  EXPECT_EQ(export_results_csv(o, ExportKind::Invalid),
            "email,reason\nbad,Hard bounce - Invalid format\n"
            "x@nxdomain.example,Hard bounce - Domain doesn't exist\n");
  EXPECT_EQ(export_results_csv(o, ExportKind::All),
            "email,status,reason\nann@example.com,valid,\ndns@fail.example,valid,\n"
            "ann@example.com,valid,\nbad,invalid,Hard bounce - Invalid format\n"
            "x@nxdomain.example,invalid,Hard bounce - Domain doesn't exist\n");
}

TEST(ExportResultsCsv, FormulaLikeFieldsAreDisarmed) {
  RunOutcome o;
  o.valid = {"-ok@example.com", "=odd@example.com;x"};
  // "=HYPERLINK(...)" gets both the guard and CSV quoting, because it holds quotes and commas. The
  // leading "'" goes inside the quotes, and the inner quotes are doubled.
  o.invalid = {{"=HYPERLINK(\"http://x\",\"y\")", "Hard bounce - Invalid format", false},
               {"+1234", "Hard bounce - Invalid format", false},
               {"-2+3", "Hard bounce - Invalid format", false},
               {"@SUM(A1)", "Hard bounce - Invalid format", false},
               {"+tag@example.com", "Hard bounce - No MX records", false},
               {"a=b", "Hard bounce - Invalid format", false}};
  EXPECT_EQ(export_results_csv(o, ExportKind::Invalid),
            "email,reason\n"
            "\"'=HYPERLINK(\"\"http://x\"\",\"\"y\"\")\",Hard bounce - Invalid format\n"
            "'+1234,Hard bounce - Invalid format\n"
            "'-2+3,Hard bounce - Invalid format\n"
            "'@SUM(A1),Hard bounce - Invalid format\n"
            "+tag@example.com,Hard bounce - No MX records\n"
            "a=b,Hard bounce - Invalid format\n");
  const std::string all = export_results_csv(o, ExportKind::All);
  EXPECT_TRUE(all.starts_with("email,status,reason\n-ok@example.com,valid,\n'=odd@example.com;x,valid,\n"))
      << all;
  EXPECT_NE(all.find("\n'+1234,invalid,"), std::string::npos);
  // The valid list stays exactly as checked.
  EXPECT_EQ(export_results_csv(o, ExportKind::Valid), "email\n-ok@example.com\n=odd@example.com;x\n");
}

}  // namespace
}  // namespace twk_core::export_
