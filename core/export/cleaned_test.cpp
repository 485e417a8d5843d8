/*
 * Tests the cleaned export through its public functions: address keys, keep_row decisions and
 * counters, the mapping of a negative column, CSV copies checked byte for byte, the errors an
 * export reports, and the workbook result helpers. CSV cases write a real file into a temporary
 * directory and go through export_cleaned_file, so source-kind detection and the default delimiter
 * are exercised too.
 */
#include "core/export/cleaned.h"

#include <gtest/gtest.h>

#include "tests/support/temp_dir.h"

namespace twk_core::export_ {
namespace {

// Returns the key as a fresh string, since address_key_into only fills a caller's buffer.
std::string address_key(std::string_view text) {
  std::string key;
  address_key_into(key, text);
  return key;
}

using engine::EmailResult;
using engine::RunOutcome;
using fileparser::ParseOptions;
using twk_test::TempDir;

// Every invalid address gets the same bounce reason, and total counts both lists.
RunOutcome outcome(std::vector<std::string> valid, std::vector<std::string> invalid) {
  RunOutcome o;
  o.valid = std::move(valid);
  for (auto& e : invalid) o.invalid.push_back({std::move(e), "Hard bounce - No MX records", false});
  o.total = o.valid.size() + o.invalid.size();
  return o;
}

TEST(AddressKey, CutTrimLower) {
  // The cut at ';' comes before the trim, so the spaces on both sides of the first address are
  // removed.
  EXPECT_EQ(address_key("  Ann@Example.COM ; bob@example.com"), "ann@example.com");
  EXPECT_EQ(address_key("\xC3\x89ve@x.org"), "\xC3\xA9ve@x.org");
  // Nothing before the ';' gives an empty key.
  EXPECT_EQ(address_key(";x"), "");
}

TEST(KeepRow, Decisions) {
  RowFilter f = RowFilter::make(outcome({"Ann@example.com", "dup@x.org"}, {"bad@x.org", "dup@x.org"}),
                                ParseOptions{0, ',', true});
  struct Step {
    std::size_t index;
    std::optional<std::string_view> cell;
    bool keep;
  };
  const std::vector<Step> steps = {
      {0, "bad@x.org", true},                   // the header row, whatever it holds
      {1, "ann@example.com", true},             // case does not matter
      {2, " ANN@EXAMPLE.COM;more text ", true},  // judged before the ';'
      {3, "bad@x.org", false},
      {4, "dup@x.org", false},                  // the invalid list is asked first
      {5, "   ", true},                         // blank
      {6, std::nullopt, true},                  // no such cell
  };
  for (const auto& s : steps) {
    Result<bool> r = keep_row(f, s.index, s.cell);
    ASSERT_TRUE(r.ok()) << s.index;
    EXPECT_EQ(*r, s.keep) << s.index;
  }
  // Rows 1, 2, 5 and 6 count as kept, and rows 3 and 4 as removed. The header at index 0 counts in
  // neither.
  EXPECT_EQ(f.kept, 4u);
  EXPECT_EQ(f.removed, 2u);

  // An unknown address fails without moving either counter.
  Result<bool> changed = keep_row(f, 7, "someone@else.org");
  ASSERT_FALSE(changed.ok());
  EXPECT_EQ(changed.error().message, kFileChanged);
  EXPECT_EQ(changed.error().kind, ErrorKind::BadInput);
}

TEST(KeepRow, NegativeColumnReachesNoCell) {
  const RowFilter f = RowFilter::make(outcome({}, {}), ParseOptions{-1, ',', false});
  // This max value is what cleaned_csv_copy compares against when choosing the reader's field
  // count.
  EXPECT_EQ(f.column, std::numeric_limits<std::size_t>::max());
}

struct CopyCase {
  const char* what;
  std::string source;
  ParseOptions options;
  RunOutcome outcome;
  std::string want;
  std::uint64_t kept;
  std::uint64_t removed;
};

TEST(CleanedCsvCopy, ByteForByte) {
  const auto bad = outcome({"a@x.org", "c@x.org"}, {"b@x.org"});
  const std::vector<CopyCase> cases = {
      {"byte-order mark kept", "\xEF\xBB\xBF" "email\na@x.org\nb@x.org\n", {0, ',', true}, bad,
       "\xEF\xBB\xBF" "email\na@x.org\n", 1, 1},
      {"no mark added", "email\nb@x.org\na@x.org\n", {0, ',', true}, bad, "email\na@x.org\n", 1, 1},
      {"CR LF kept", "email\r\na@x.org\r\nb@x.org\r\nc@x.org\r\n", {0, ',', true}, bad,
       "email\r\na@x.org\r\nc@x.org\r\n", 2, 1},
      {"mixed ends and no end on the last line", "e\r\na@x.org\nb@x.org\rc@x.org", {0, ',', true},
       bad, "e\r\na@x.org\nc@x.org", 2, 1},
      {"quoted fields copied as written", "n;e\n\"x;\"\"y\"\"\nz\";a@x.org\n\"q\";b@x.org\n",
       {1, ';', true}, bad, "n;e\n\"x;\"\"y\"\"\nz\";a@x.org\n", 1, 1},
      {"empty lines go with the next record", "e\n\nb@x.org\n\r\na@x.org\n\n\n", {0, ',', true}, bad,
       "e\n\r\na@x.org\n\n\n", 1, 1},
      {"header kept though invalid", "b@x.org\nb@x.org\na@x.org\n", {0, ',', true}, bad,
       "b@x.org\na@x.org\n", 1, 1},
      {"repeats kept or dropped together", "a@x.org\nb@x.org\nA@X.ORG\nb@x.org\n", {0, ',', false},
       bad, "a@x.org\nA@X.ORG\n", 2, 2},
      {"judged before the ';'", "n,e\n1,a@x.org;b@x.org\n2,b@x.org; a@x.org\n", {1, ',', true}, bad,
       "n,e\n1,a@x.org;b@x.org\n", 1, 1},
      {"blank and short rows kept", "n,e\n1,\n2\n3,  \n4,b@x.org\n", {1, ',', true}, bad,
       "n,e\n1,\n2\n3,  \n", 3, 1},
      {"re-ordered and fewer rows pass", "e\nc@x.org\na@x.org\n", {0, ',', true}, bad,
       "e\nc@x.org\na@x.org\n", 2, 0},
      {"no record: the body as it is", "\xEF\xBB\xBF\n\r\n", {0, ',', true}, bad,
       "\xEF\xBB\xBF\n\r\n", 0, 0},
      {"negative column keeps every row", "a\nzzz\n", {-1, ',', false}, bad, "a\nzzz\n", 2, 0},
      {"no delimiter means ','", "x;y,b@x.org\nx;y,a@x.org\n", {1, std::nullopt, false}, bad,
       "x;y,a@x.org\n", 1, 1},
  };
  TempDir dir;
  for (const auto& c : cases) {
    const std::string path = dir.write("list.csv", c.source);
    // The '.csv' name is what sends each case down the CSV path.
    Result<CleanedFile> r = export_cleaned_file(path, c.options, c.outcome);
    ASSERT_TRUE(r.ok()) << c.what << ": " << r.error().message;
    EXPECT_EQ(r->data, c.want) << c.what;
    EXPECT_EQ(r->kept_rows, c.kept) << c.what;
    EXPECT_EQ(r->removed_rows, c.removed) << c.what;
    // A CSV copy never claims to come from a workbook.
    EXPECT_FALSE(r->from_workbook);
  }
}

TEST(CleanedCsvCopy, Failures) {
  TempDir dir;
  const auto o = outcome({"a@x.org"}, {});
  struct Case {
    std::string path;
    std::string message;
    ErrorKind kind;
  };
  const std::vector<Case> cases = {
      {dir.write("changed.csv", "e\na@x.org\nnew@x.org\n"), std::string(kFileChanged), ErrorKind::BadInput},
      {dir.write("latin.csv", "e\na@x.org\ncaf\xE9\n"),
       "Failed to parse CSV: invalid UTF-8 in record 3 (line 3)", ErrorKind::BadInput},
      {dir.write("list.txt", "e\n"), "Unsupported file format: .txt", ErrorKind::BadInput},
      {(dir.path() / "gone.csv").string(), "Cannot open file: No such file or directory",
       ErrorKind::FileAccess},
  };
  for (const auto& c : cases) {
    // All four cases use column 0 with a header row.
    Result<CleanedFile> r = export_cleaned_file(c.path, {0, ',', true}, o);
    ASSERT_FALSE(r.ok()) << c.path;
    EXPECT_EQ(r.error().message, c.message);
    EXPECT_EQ(r.error().kind, c.kind);
  }
}

TEST(CleanedFileResult, WorkbookCounters) {
  RowFilter f = RowFilter::make(outcome({"a@x.org"}, {"b@x.org"}), {0, ',', false});
  // The counters are set by hand, to check that they pass straight into the result.
  f.kept = 3;
  f.removed = 2;
  // The bytes pass through untouched, and from_workbook comes out true.
  EXPECT_EQ(cleaned_file_result("PK", std::move(f)), (CleanedFile{"PK", 3, 2, true}));
  // The writer's text is appended after a fixed prefix.
  const AppError e = excel_write_error("worksheet row or column index out of range");
  EXPECT_EQ(e.message, "Failed to write Excel file: worksheet row or column index out of range");
  EXPECT_EQ(e.kind, ErrorKind::BadInput);
}

}  // namespace
}  // namespace twk_core::export_
