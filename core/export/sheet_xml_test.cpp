/*
 * Tests SheetXml and append_number. Numbers are checked in their shortest form around 2^53 and at
 * the extremes of double. Cells spread over rows with gaps are checked in the exact XML they
 * produce and the range dimension() gives. Each kind of refused cell must set failure() and leave
 * the buffer as it was.
 */
#include "core/export/sheet_xml.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace twk_core::export_ {
namespace {

TEST(SheetXml, NumbersInTheirShortestForm) {
  // 2^53 - 1 goes through int64. 2^53 itself fails the strict "< 2^53" test and goes through the
  // double form, which still prints plain digits. 1e22 and 1e23 come out in exponent form. 5e-324
  // is the smallest subnormal, and 1.7976931348623157e308 the largest finite double.
  const std::vector<std::pair<double, std::string>> cases = {
      {0, "0"},
      {-0.0, "0"},
      {5, "5"},
      {-17, "-17"},
      {0.1, "0.1"},
      {45000.5, "45000.5"},
      {1e15, "1000000000000000"},
      {9007199254740991.0, "9007199254740991"},
      {9007199254740992.0, "9007199254740992"},
      {1e22, "1e+22"},
      {1e23, "1e+23"},
      {1e-300, "1e-300"},
      {5e-324, "5e-324"},
      {1.7976931348623157e308, "1.7976931348623157e+308"},
      {1.0 / 3, "0.3333333333333333"},
  };
  for (const auto& [value, text] : cases) {
    std::string out;
    append_number(out, value);
    EXPECT_EQ(out, text);
  }
}

TEST(SheetXml, RowsCellsAndTheirRange) {
  SheetXml sheet;
  std::string out;
  EXPECT_EQ(sheet.dimension(), "A1");
  // Row 2, column 3 is D3: calls count from 0, references from 1. "a<b" shows that text is
  // escaped.
  ASSERT_TRUE(sheet.text(out, 2, 3, "a<b"));
  ASSERT_TRUE(sheet.number(out, 4, 2, 45000, CellStyle::Date));
  ASSERT_TRUE(sheet.boolean(out, 4, 3, false));
  ASSERT_TRUE(sheet.text(out, 4, 5, " x"));
  // An empty text is still written as a cell, and its column G widens the range.
  ASSERT_TRUE(sheet.text(out, 4, 6, ""));  // a text cell all the same, and part of the range
  sheet.end_rows(out);
  EXPECT_EQ(out,
            "<row r=\"3\"><c r=\"D3\" t=\"inlineStr\"><is><t>a&lt;b</t></is></c></row>"
            "<row r=\"5\"><c r=\"C5\" s=\"1\"><v>45000</v></c><c r=\"D5\" t=\"b\"><v>0</v></c>"
            "<c r=\"F5\" t=\"inlineStr\"><is><t xml:space=\"preserve\"> x</t></is></c>"
            "<c r=\"G5\" t=\"inlineStr\"><is><t></t></is></c></row>");
  // The range starts at column C, taken from row 5, although row 3 began at D.
  EXPECT_EQ(sheet.dimension(), "C3:G5");

  SheetXml one;
  // A new SheetXml keeps its own state even when it appends to the same buffer.
  ASSERT_TRUE(one.number(out, 1, 1, 1, CellStyle::General));
  EXPECT_EQ(one.dimension(), "B2");
}

TEST(SheetXml, CellsItCannotWrite) {
  struct Case {
    const char* what;
    std::function<bool(SheetXml&, std::string&)> write;
    std::string failure;
  };
  // Each case follows one cell at E5 (row 4, column 4). Row 3 and E5 again fail on order. The
  // cases at row 5, column 0 would be in order, so only their value can fail.
  const std::vector<Case> cases = {
      {"a column beyond XFD", [](SheetXml& s, std::string& o) { return s.number(o, 0, 16384, 1, {}); },
       "the cell at row 1, column 16385 lies beyond the last cell of a sheet"},
      {"a row beyond 1,048,576", [](SheetXml& s, std::string& o) { return s.boolean(o, 1'048'576, 0, true); },
       "the cell at row 1048577, column 1 lies beyond the last cell of a sheet"},
      {"an earlier row", [](SheetXml& s, std::string& o) { return s.number(o, 3, 0, 1, {}); },
       "the cells came out of order"},
      {"the same cell again", [](SheetXml& s, std::string& o) { return s.number(o, 4, 4, 1, {}); },
       "the cells came out of order"},
      {"not a number", [](SheetXml& s, std::string& o) { return s.number(o, 5, 0, std::nan(""), {}); },
       "a number is not finite"},
      {"infinity", [](SheetXml& s, std::string& o) { return s.number(o, 5, 0, -HUGE_VAL, {}); },
       "a number is not finite"},
      {"a text too long", [](SheetXml& s, std::string& o) { return s.text(o, 5, 0, std::string(32'768, 'x')); },
       "a text is longer than 32767 characters"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SheetXml sheet;
    std::string out;
    // The starting cell gives the order cases something to compare against and fixes the buffer
    // size that must not change.
    ASSERT_TRUE(sheet.number(out, 4, 4, 1, {}));
    const std::size_t written = out.size();
    EXPECT_FALSE(c.write(sheet, out));
    EXPECT_EQ(sheet.failure(), c.failure);
    EXPECT_EQ(out.size(), written) << "a refused cell writes nothing";
  }
  SheetXml sheet;
  std::string out;
  // 32767 characters is the limit, and it is accepted; 32768 is refused above.
  EXPECT_TRUE(sheet.text(out, 0, 0, std::string(32'767, 'x'))) << "the longest text a cell holds";
}

}  // namespace
}  // namespace twk_core::export_
