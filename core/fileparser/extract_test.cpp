#include "core/fileparser/extract.h"

#include <gtest/gtest.h>

#include "core/util/unicode.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_files.h"
#include "tests/support/whole_reads.h"

namespace twk_core::fileparser {
namespace {

using twk_test::extract_column;
using twk_test::fixture_path;
using twk_test::TempDir;

void expect_balanced(const ParsedEmails& p) {
  if (!p.error) {
    EXPECT_EQ(p.total_rows, p.emails.size() + p.duplicates + p.empty_rows);
  }
}

TEST(ExtractColumn, UniqueIgnoringCaseInFileOrder) {
  const Rows rows = {{"Email"},
                     {"Ann@Example.com"},
                     {"ann@example.com"},
                     {"  ANN@EXAMPLE.COM  "},
                     {"bob@example.com;carl@example.com"},
                     {"bob@example.com"},
                     {"\xE3\x80\x80" "bob@example.com\xC2\xA0"},  // non-ASCII white space around
                     {"\xC3\x89VE@example.com"},  // ÉVE
                     {"\xC3\xA9ve@example.com"},  // éve: a repeat
                     {"not an address"}};
  const ParsedEmails p = extract_column(rows, 0, true);
  ASSERT_FALSE(p.error);
  EXPECT_EQ(p.emails, (std::vector<std::string>{"Ann@Example.com", "bob@example.com;carl@example.com",
                                                "bob@example.com", "\xC3\x89VE@example.com",
                                                "not an address"}));
  EXPECT_EQ(p.duplicates, 4u);
  EXPECT_EQ(p.empty_rows, 0u);
  EXPECT_EQ(p.total_rows, 9u);
  expect_balanced(p);
}

TEST(ExtractColumn, BlankAndShortRowsAreEmpty) {
  const Rows rows = {{"a@x.org", "n"}, {"", "n"}, {" \t\xE3\x80\x80", "n"}, {}, {"b@x.org"}};
  const ParsedEmails p = extract_column(rows, 0, false);
  EXPECT_EQ(p.emails, (std::vector<std::string>{"a@x.org", "b@x.org"}));
  EXPECT_EQ(p.empty_rows, 3u);
  EXPECT_EQ(p.total_rows, 5u);
  expect_balanced(p);

  const ParsedEmails second = extract_column(rows, 1, false);
  EXPECT_EQ(second.emails, (std::vector<std::string>{"n"}));
  EXPECT_EQ(second.duplicates, 2u);
  EXPECT_EQ(second.empty_rows, 2u);
  expect_balanced(second);
}

TEST(ExtractColumn, NoEmails) {
  struct Case {
    const char* what;
    Rows rows;
    std::int32_t column;
    bool header;
    std::uint32_t empty_rows;
    std::uint32_t total_rows;
  };
  const std::vector<Case> cases = {
      {"no rows", {}, 0, false, 0, 0},
      {"no rows with header", {}, 0, true, 0, 0},
      {"header only", {{"Email"}}, 0, true, 0, 0},
      {"all blank", {{"Email"}, {" "}, {}}, 0, true, 2, 2},
      {"negative column", {{"a@x.org"}, {"b@x.org"}}, -1, false, 2, 2},
      {"column past every row", {{"a@x.org"}}, 3, false, 1, 1},
  };
  for (const auto& c : cases) {
    const ParsedEmails p = extract_column(c.rows, c.column, c.header);
    ASSERT_TRUE(p.error) << c.what;
    EXPECT_EQ(p.error->message, "No emails found in the file") << c.what;
    EXPECT_EQ(p.error->kind, ErrorKind::NoData);
    EXPECT_TRUE(p.emails.empty());
    EXPECT_EQ(p.duplicates, 0u);
    EXPECT_EQ(p.empty_rows, c.empty_rows) << c.what;
    EXPECT_EQ(p.total_rows, c.total_rows) << c.what;
  }
}

TEST(ParseFile, Csv) {
  const ParsedEmails p = parse_file(fixture_path("csv/contacts_bom_crlf.csv"), {0, ',', true});
  ASSERT_FALSE(p.error);
  EXPECT_EQ(p.emails, (std::vector<std::string>{"ann@example.com", "bob@example.org", "carl@example.net"}));
  EXPECT_EQ(p.duplicates, 1u);
  EXPECT_EQ(p.empty_rows, 1u);
  EXPECT_EQ(p.total_rows, 5u);

  // The delimiter is the one given, never guessed again; none means ','.
  const ParsedEmails semi = parse_file(fixture_path("csv/kontakt.csv"), {0, std::nullopt, true});
  ASSERT_FALSE(semi.error);
  EXPECT_EQ(semi.emails, (std::vector<std::string>{"ann@example.com;Acme", "bob@example.org;Beta"}));
  const ParsedEmails given = parse_file(fixture_path("csv/kontakt.csv"), {1, ';', true});
  EXPECT_EQ(given.emails, (std::vector<std::string>{"Acme", "Beta"}));
}

TEST(ParseFile, Failures) {
  TempDir dir;
  struct Case {
    std::string path;
    std::string message;
    ErrorKind kind;
  };
  const std::vector<Case> cases = {
      {dir.write("a.txt", "x"), "Unsupported file format: .txt", ErrorKind::BadInput},
      {(dir.path() / "gone.csv").string(), "Cannot open file: No such file or directory",
       ErrorKind::FileAccess},
      {fixture_path("csv/latin1.csv"), "Failed to parse CSV: invalid UTF-8 in record 2 (line 2)",
       ErrorKind::BadInput},
      {fixture_path("csv/bom_only.csv"), "No emails found in the file", ErrorKind::NoData},
      {dir.write("b.xls", "junk"), "", ErrorKind::BadInput},
  };
  for (const auto& c : cases) {
    const ParsedEmails p = parse_file(c.path, {0, ',', false});
    ASSERT_TRUE(p.error) << c.path;
    if (c.message.empty()) {
      EXPECT_TRUE(p.error->message.starts_with("Cannot open Excel file: ")) << p.error->message;
    } else {
      EXPECT_EQ(p.error->message, c.message);
    }
    EXPECT_EQ(p.error->kind, c.kind) << c.path;
    EXPECT_TRUE(p.emails.empty());
    EXPECT_EQ(p.total_rows, 0u);
    EXPECT_EQ(p.empty_rows, 0u);
  }
}


// A file read in parts side by side gives what one reader gives: the same
// addresses in the same order, the same counts, the same error.
void expect_same_in_parts(const TempDir& dir, const std::string& body, const std::string& what) {
  for (const bool bom : {false, true}) {
    const std::string path = dir.write("parts.csv", (bom ? "\xEF\xBB\xBF" : "") + body);
    // The first column without a header, the second after one.
    for (const ParseOptions& options : {ParseOptions{0, ',', false}, ParseOptions{1, ',', true}}) {
      const ParsedEmails want = parse_csv_file(path, options, 1);
      for (const std::size_t parts : {2u, 3u, 5u, 16u}) {
        ASSERT_EQ(parse_csv_file(path, options, parts), want)
            << what << " parts " << parts << " column " << options.email_column << " bom " << bom;
      }
    }
  }
}

TEST(ParseCsvInParts, SameAsOneReaderOverTrickyBodies) {
  TempDir dir;
  for (const std::string& body : twk_test::random_bodies(200, 1500, 91)) {
    expect_same_in_parts(dir, body, ::testing::PrintToString(body));
  }
}

TEST(ParseCsvInParts, SameAsOneReaderOverLongFiles) {
  TempDir dir;
  // Quoted fields with line ends (a part started inside one guesses wrong),
  // repeats in other cases and far apart, blank and missing cells, white
  // space, empty lines; enough records that every part hands on full lists.
  std::string quoted;
  for (int i = 0; i < 30000; ++i) {
    const std::string n = std::to_string(i / 6 % 1500);  // each case meets every n, again and again
    switch (i % 6) {
      case 0: quoted += "a" + n + "@x.org,\"line one\nb@x.org,\"\"q\"\",z\nlast\"\r\n"; break;
      case 1: quoted += "A" + n + "@X.ORG,1\n"; break;
      case 2: quoted += "  \t,only white space\n\n\r\n"; break;
      case 3: quoted += "\xE2\x84\xAA" + n + "@x.org\n"; break;  // KELVIN SIGN: its key is k
      case 4: quoted += "k" + n + "@x.org,\"\"\r"; break;
      default: quoted += "\"c" + n + "@x.org\",\"x\ny\"\n"; break;
    }
  }
  expect_same_in_parts(dir, quoted, "quoted line ends");
  expect_same_in_parts(dir, quoted + "tail@x.org,\"never closed\nstill inside", "unclosed at the end");
  expect_same_in_parts(dir, quoted + "bad\xFF,1\n" + quoted, "refused in the middle");
  // Quoted fields of hundreds of lines: a part that starts inside one reads
  // more false records than the part before reads past its end, so it never
  // meets the true ones and is read again from the true start.
  std::string long_quotes;
  for (int block = 0; block < 60; ++block) {
    for (int i = 0; i < 100; ++i) long_quotes += "u" + std::to_string(block * 7 + i) + "@x.org,1\n";
    long_quotes += "\"q" + std::to_string(block) + "@x.org";
    for (int line = 0; line < 300; ++line) long_quotes += "\nv" + std::to_string(line) + "@x.org,2";
    long_quotes += "\",3\n";
  }
  expect_same_in_parts(dir, long_quotes, "quoted fields of many lines");
  // The first record (a header) lies past the first part's end.
  expect_same_in_parts(dir, std::string(40000, '\n') + "email,name\n" + quoted, "empty lines first");

  const ParsedEmails p = parse_csv_file(dir.write("q.csv", quoted), {0, ',', false}, 4);
  ASSERT_FALSE(p.error);
  EXPECT_EQ(p.emails.front(), "a0@x.org");
  EXPECT_EQ(util::to_lower_full("\xE2\x84\xAA"), "k");
  EXPECT_EQ(p.emails.size(), 1500u * 3);  // a (A), the Kelvin sign (k), c
  EXPECT_EQ(p.emails[1], "\xE2\x84\xAA" "0@x.org");
  expect_balanced(p);
}
}  // namespace
}  // namespace twk_core::fileparser

namespace twk_core::fileparser {
namespace {

TEST(ExtractColumn, ManyKeysThroughTableGrowth) {
  // Far more keys than the first table holds, each repeated later in upper case.
  Rows rows;
  for (int i = 0; i < 5000; ++i) rows.push_back({"u" + std::to_string(i) + "@x.org"});
  for (int i = 4999; i >= 0; --i) rows.push_back({"U" + std::to_string(i) + "@X.ORG"});
  ColumnExtractor streamed(false);  // no reserve: the table grows as it goes
  for (const Row& r : rows) streamed.add(&r[0]);
  const ParsedEmails p = std::move(streamed).finish();
  EXPECT_EQ(p.emails.size(), 5000u);
  EXPECT_EQ(p.emails.front(), "u0@x.org");
  EXPECT_EQ(p.duplicates, 5000u);
  EXPECT_EQ(p, extract_column(rows, 0, false));
}

TEST(ParseFile, AFailureDeepIntoALongFileIsReportedWhole) {
  // Far into the file, after many addresses have been handed on to be judged.
  TempDir dir;
  std::string body = "email\n";
  for (int i = 0; i < 60000; ++i) body += "u" + std::to_string(i % 40000) + "@x.org\n";
  body += "bad\xFF@x.org\n";
  for (int i = 0; i < 100; ++i) body += "v" + std::to_string(i) + "@x.org\n";
  const ParsedEmails p = parse_file(dir.write("long.csv", body), {0, ',', true});
  ASSERT_TRUE(p.error);
  EXPECT_EQ(p.error->message, "Failed to parse CSV: invalid UTF-8 in record 60002 (line 60002)");
  EXPECT_TRUE(p.emails.empty());

  body.erase(body.find("bad"), 11);
  ASSERT_EQ(body.find('\xFF'), std::string::npos);
  const ParsedEmails whole = parse_file(dir.write("long.csv", body), {0, ',', true});
  ASSERT_FALSE(whole.error);
  EXPECT_EQ(whole.emails.size(), 40100u);
  EXPECT_EQ(whole.duplicates, 20000u);
  EXPECT_EQ(whole.emails[39999], "u39999@x.org");
  EXPECT_EQ(whole.emails[40000], "v0@x.org");
  EXPECT_EQ(whole.emails.back(), "v99@x.org");
}

}  // namespace
}  // namespace twk_core::fileparser
