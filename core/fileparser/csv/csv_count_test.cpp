#include "core/fileparser/csv/csv_count.h"

#include <gtest/gtest.h>

#include "core/fileparser/csv/csv_body.h"
#include "core/fileparser/csv/csv_reader.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_files.h"

namespace twk_core::fileparser::csv {
namespace {

using twk_test::random_bodies;
using twk_test::TempDir;

// One reader, one record after another: what the parts must add up to.
RecordCount one_by_one(std::string_view body, std::uint64_t from) {
  RecordCount c;
  CsvReader r(body.substr(from), ',', 0);
  for (;;) {
    const CsvStatus st = r.next();
    if (st == CsvStatus::End) return c;
    if (st == CsvStatus::Error) {
      c.refused = true;
      return c;
    }
    ++c.records;
  }
}

// The end of the first record: a place the count may start from.
std::uint64_t after_first_record(std::string_view body) {
  CsvReader r(body, ',', 0);
  return r.next() == CsvStatus::Record ? r.end() : 0;
}

void expect_same_count(const TempDir& dir, const std::string& body, const std::string& what) {
  for (const bool bom : {false, true}) {
    const std::string path = dir.write("count.csv", (bom ? "\xEF\xBB\xBF" : "") + body);
    for (const std::uint64_t from : {std::uint64_t{0}, after_first_record(body)}) {
      const RecordCount want = one_by_one(body, from);
      for (const std::size_t parts : {1u, 2u, 5u, 16u}) {
        const RecordCount got = count_records(path, bom, body.size(), from, ',', parts);
        ASSERT_FALSE(got.read_error) << what;
        ASSERT_EQ(got.refused, want.refused) << what << " parts " << parts << " from " << from;
        if (!want.refused) {
          ASSERT_EQ(got.records, want.records) << what << " parts " << parts << " from " << from;
        }
      }
    }
  }
}

TEST(CountRecords, PartsAddUpToOneReaderOverTrickyBodies) {
  TempDir dir;
  for (const std::string& body : random_bodies(300, 1500, 77)) expect_same_count(dir, body, ::testing::PrintToString(body));
}

TEST(CountRecords, QuotedLineEndsAcrossThePartEdges) {
  // Records whose quoted fields hold line ends (and a second line that looks
  // like a record of its own), so that a part started inside one guesses wrong.
  TempDir dir;
  std::string body;
  for (int i = 0; i < 400; ++i) {
    body += "a" + std::to_string(i) + "@x.org,\"line one\nb@x.org,\"\"q\"\",z\nlast\"\r\n";
    if (i % 7 == 0) body += "\n\r\n";  // empty lines
    if (i % 5 == 0) body += "plain" + std::to_string(i) + ",\"\"\n";
  }
  expect_same_count(dir, body, "quoted line ends");
  expect_same_count(dir, body + "tail,\"never closed\nstill inside", "unclosed at the end");
  expect_same_count(dir, body + "bad\xFF,1\n" + body, "refused in the middle");
}

TEST(CountRecords, AFileShorterThanItsPartsOrEmpty) {
  TempDir dir;
  expect_same_count(dir, "", "empty");
  expect_same_count(dir, "\n\r\n\n", "empty lines only");
  expect_same_count(dir, "a", "one byte");
  expect_same_count(dir, "a,b\nc,d", "no final line end");
}

TEST(CountRecords, AMissingFileIsAReadError) {
  TempDir dir;
  const RecordCount c = count_records((dir.path() / "gone.csv").string(), false, 100, 0, ',', 3);
  ASSERT_TRUE(c.read_error);
  EXPECT_EQ(c.read_error->app_error().kind, ErrorKind::FileAccess);
}

}  // namespace
}  // namespace twk_core::fileparser::csv
