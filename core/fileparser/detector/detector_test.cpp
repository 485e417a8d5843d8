/*
 * Tests that pin the detector's two pattern texts and check its decisions: which trimmed cells are
 * keywords or addresses, when rows mark a header, and how score_columns names, samples and scores
 * within its limits.
 */
#include "core/fileparser/detector/detector.h"

#include <gtest/gtest.h>

#include "core/email/pattern/address.h"

namespace twk_core::fileparser::detector {
namespace {

// Pins both pattern lengths, so any edit to either pattern text fails here and calls for the
// decisions below to be rechecked.
TEST(DetectorPatterns, TextsAreTheFixedOnes) {
  EXPECT_EQ(email::kEmailPattern.size(), 76u);
  EXPECT_EQ(kHeaderPatternText.size(), 134u);
}

TEST(DetectorPatterns, HeaderKeywords) {
  for (const char* yes : {"Email", "E-Mail", "e-mail", "EMAIL", "  email  ", "\xC2\xA0mail\t",
                          "First Name", "first_name", "LastName", "firstname", "Courriel", "ZIP",
                          "id", "Status"}) {
    EXPECT_TRUE(is_header_keyword(yes)) << yes;
  }
  // A keyword must be the whole trimmed cell, so extra words and plurals fail. Two spaces or a
  // line end inside "first name" also fail, since first.?name allows at most one character there.
  for (const char* no : {"Email address", "emails", "first  name", "", "e mail", "Kontakt",
                         "first\nname"}) {
    EXPECT_FALSE(is_header_keyword(no)) << no;
  }
}

TEST(DetectorPatterns, Addresses) {
  for (const char* yes : {"a@b.co", " ann.lee+tag@mail.example.com ", "x%y@d-1.org", "user@example.xn--p1ai",
                          "USER@EXAMPLE.XN--P1AI", "a@xn--bcher-kva.xn--3e0b707e", "a@b.xn---1-"}) {
    EXPECT_TRUE(is_address_cell(yes)) << yes;
  }
  for (const char* no : {"a@b.c", "a@b", "ann@example.com;bob@example.com", "a b@c.de",
                         "ann@example.com\nx", "\xC3\xA9@example.com", "", "a@b.xn--", "a@b.xn-p1ai",
                         "a@b.xn--p1ai.", "a@b.xn--p_1", "a@b.xn--p1\xC3\xA4", "a@xn--p1ai", "a@b.c1"}) {
    EXPECT_FALSE(is_address_cell(no)) << no;
  }
}

TEST(RowLooksLikeHeader, Decisions) {
  EXPECT_TRUE(row_looks_like_header({"Email", "Name"}));
  EXPECT_TRUE(row_looks_like_header({"x", " name "}));
  // An address cell rules the row out, even when it sits beside a keyword.
  EXPECT_FALSE(row_looks_like_header({"Email", "ann@example.com"}));
  EXPECT_FALSE(row_looks_like_header({"ann@example.com", "bob@example.com"}));
  EXPECT_FALSE(row_looks_like_header({"Kontakt", "Firma"}));
  EXPECT_FALSE(row_looks_like_header({}));
}

TEST(HeaderByContent, Decisions) {
  const Rows kontakt = {{"Kontakt", "Firma"}, {"ann@example.com", "Acme"}, {"bob@example.org", "Beta"}};
  // The first row has no keyword, yet column 0 scores 100 over the two rows under the non-blank
  // "Kontakt".
  EXPECT_TRUE(header_by_content(kontakt));
  EXPECT_FALSE(header_by_content(std::span(kontakt).first(2)));  // fewer than 3 rows
  const Rows blank_top = {{"  ", "Firma"}, {"ann@example.com", "Acme"}, {"bob@example.org", "B"}};
  EXPECT_FALSE(header_by_content(blank_top));  // the scoring column has a blank first cell
  const Rows address_top = {{"x@example.com", "Firma"}, {"ann@example.com", "A"}, {"b@ex.org", "B"}};
  EXPECT_FALSE(header_by_content(address_top));
  // One address among two non-blank cells gives 100 / 2 = 50. One among three gives 100 / 3,
  // truncated to 33, which is below kContentHeaderScore.
  const Rows half = {{"K", "F"}, {"ann@example.com", "A"}, {"nope", "B"}};
  EXPECT_TRUE(header_by_content(half));  // 50 is enough
  const Rows less = {{"K", "F"}, {"ann@example.com", "A"}, {"nope", "B"}, {"nah", "C"}};
  EXPECT_FALSE(header_by_content(less));  // 33
}

TEST(ScoreColumns, ScoresSamplesAndNames) {
  // Column 0 of the 20 scored rows: 10 addresses, 5 other texts, 5 blanks -> 66.
  Rows rows = {{" Email ", "Other"}};
  for (int i = 0; i < 10; ++i) rows.push_back({" u" + std::to_string(i) + "@example.com ", "x"});
  for (int i = 0; i < 5; ++i) rows.push_back({"text" + std::to_string(i)});
  for (int i = 0; i < 5; ++i) rows.push_back({"   ", "y"});
  rows.push_back({"late@example.com", "z"});  // the 21st data row never counts
  const auto c = score_columns(rows, true);
  ASSERT_EQ(c.size(), 2u);
  EXPECT_EQ(c[0].name, " Email ");
  EXPECT_EQ(c[0].index, 0);
  // Blank cells stay out of the divisor, so the score is 10 × 100 / 15 = 66 after integer
  // division.
  EXPECT_EQ(c[0].score, 66);
  // Samples are trimmed, and they stop at the first five non-blank cells.
  EXPECT_EQ(c[0].samples, (std::vector<std::string>{"u0@example.com", "u1@example.com",
                                                    "u2@example.com", "u3@example.com",
                                                    "u4@example.com"}));
  EXPECT_EQ(c[1].score, 0);
  EXPECT_EQ(c[1].samples.size(), 5u);

  // Without a header, the window is rows 0 to 19 of all 22. " Email " joins it, while the last
  // blank row and the late row fall outside: 10 × 100 / 16 = 62.
  const auto plain = score_columns(rows, false);
  EXPECT_EQ(plain[0].name, "Column 1");
  EXPECT_EQ(plain[1].name, "Column 2");
  EXPECT_EQ(plain[0].score, 62);  // the first row is data now: 10 of 16 non-blank cells
}

TEST(ScoreColumns, ColumnsComeFromTheFirstRowOnly) {
  const Rows rows = {{"Name"}, {"Ann", "ann@example.com"}, {"Bob", "bob@example.com"}};
  const auto c = score_columns(rows, true);
  // The one-cell first row gives one candidate, so the addresses in the second cells are never
  // scored.
  ASSERT_EQ(c.size(), 1u);
  EXPECT_EQ(c[0].score, 0);
  EXPECT_TRUE(score_columns(Rows{}, true).empty());
  const Rows blank_then_late = [] {
    Rows r = {{"Email"}};
    for (int i = 0; i < 20; ++i) r.push_back({""});
    r.push_back({"late@example.com"});
    return r;
  }();
  // Twenty blank rows fill the window, so the late address is never read. With no non-blank cells,
  // the score is 0.
  EXPECT_EQ(score_columns(blank_then_late, true)[0].score, 0);
}

// Reading and extraction keep every column; only the candidates stop at 16,384.
TEST(ScoreColumns, AtMostTheFirst16384ColumnsAreCandidates) {
  Row wide(20'000, "x");
  wide[16'383] = "last";
  const Rows rows = {wide, Row(20'000, "a@x.org")};
  const auto c = score_columns(rows, true);
  // Candidates stop at kMaxCandidates. The last one takes its name from the header row and scores
  // 100 from the single data row.
  ASSERT_EQ(c.size(), kMaxCandidates);
  EXPECT_EQ(c.back().index, 16'383);
  EXPECT_EQ(c.back().name, "last");
  EXPECT_EQ(c.back().score, 100);
  EXPECT_EQ(score_columns(Rows{Row(3, "x")}, false).size(), 3u);
}

}  // namespace
}  // namespace twk_core::fileparser::detector
