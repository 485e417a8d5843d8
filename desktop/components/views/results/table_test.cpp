#include "desktop/components/views/results/table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>

#include "core/util/unicode.h"
#include "tests/support/results_view.h"

namespace twk_desktop::components::views::results {
namespace {

using twk_test::outcome_of;
using twk_core::engine::RunOutcome;

long long y_of(const std::string& style) { return std::stoll(style.substr(style.find('(') + 1)); }

std::vector<std::uint64_t> numbers(const RunOutcome& o, const FilteredRows& rows) {
  std::vector<std::uint64_t> out;
  for (std::size_t k = 0; k < rows.size(); ++k) out.push_back(result_row(o, rows[k]).number);
  return out;
}

TEST(ResultRows, InvalidFirstThenKeptEachInInputOrderNumberedThrough) {
  const RunOutcome o = outcome_of({"k1@x.org", "k2@x.org"}, {{"i1@x.org", "Hard bounce - Invalid format"}});
  const RowList list(o);
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list.invalid_count(), 1u);
  const ResultRow first = result_row(o, 0);
  EXPECT_EQ(first.email, "i1@x.org");
  EXPECT_EQ(first.reason, "Hard bounce - Invalid format");
  EXPECT_EQ(first.number, 1u);
  EXPECT_FALSE(first.valid);
  const ResultRow last = result_row(o, 2);
  EXPECT_EQ(last.email, "k2@x.org");
  EXPECT_EQ(last.reason, "");
  EXPECT_EQ(last.number, 3u);
  EXPECT_TRUE(last.valid);
}

TEST(FilterRows, FilterAndSearchTable) {
  const RunOutcome o = outcome_of({"Alice@Example.COM", "ΣΟΦΙΑΣ@example.gr", "carol@other.net"},
                                  {{"Bad@Example.com", "Hard bounce - Mailbox doesn't exist"},
                                   {"dave@nomx.io", "Hard bounce - No MX records"}});
  const RowList list(o);
  struct Case {
    ResultFilter filter;
    const char* search;
    std::vector<std::uint64_t> want;
  };
  const Case cases[] = {
      {ResultFilter::All, "", {1, 2, 3, 4, 5}},
      {ResultFilter::Valid, "", {3, 4, 5}},
      {ResultFilter::Invalid, "", {1, 2}},
      {ResultFilter::All, "example.com", {1, 3}},
      {ResultFilter::All, "  EXAMPLE.com \t", {1, 3}},
      {ResultFilter::All, "\u00a0alice\u3000", {3}},  // Unicode white space is trimmed
      {ResultFilter::All, "   ", {1, 2, 3, 4, 5}},
      {ResultFilter::Valid, "example", {3, 4}},
      {ResultFilter::Invalid, "example", {1}},
      {ResultFilter::Valid, "bad", {}},
      {ResultFilter::All, "mailbox", {}},  // only a reason holds it: reasons are never searched
      {ResultFilter::All, "no mx", {}},
      {ResultFilter::All, "σοφιας", {4}},  // full lower case: the last capital sigma is final
      {ResultFilter::All, "ΣΟΦΙΑΣ", {4}},
      {ResultFilter::All, "comcarol", {}},   // never across two addresses
      {ResultFilter::All, "com", {1, 3}},
      {ResultFilter::All, "@", {1, 2, 3, 4, 5}},
      {ResultFilter::All, "alice@example.com!", {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(numbers(o, filter_rows(o, list, c.filter, c.search)), c.want)
        << static_cast<int>(c.filter) << " '" << c.search << "'";
  }
}

TEST(FilterRows, SearchAgreesWithAPlainTestOfEveryRow) {
  // Many short addresses with repeats, so hits are dense, sparse and at every
  // place in an address; some with letters beyond ASCII.
  std::mt19937 rng(7);
  std::vector<std::string> valid;
  std::vector<std::pair<std::string, std::string>> invalid;
  const std::vector<std::string> letters = {"a", "b", "A", "B", "1", ".", "@", "\u00c9", "\u03a3", "\u212a", "k"};
  for (int i = 0; i < 3000; ++i) {
    std::string e;
    const int len = 1 + static_cast<int>(rng() % 6);
    for (int k = 0; k < len; ++k) e += letters[rng() % (i % 5 == 0 ? letters.size() : 7)];
    if (i % 3 == 0) {
      invalid.emplace_back(e, "Hard bounce - Invalid format");
    } else {
      valid.push_back(e);
    }
  }
  const RunOutcome o = outcome_of(valid, invalid);
  const RowList list(o);
  EXPECT_FALSE(list.unicode_rows().empty());
  for (const char* needle : {"a", "ab", "b1", "@", "aaa", "1.@", "abab", "A", "zz", "\u00e9", "\u03c3", "k", "ak"}) {
    for (ResultFilter f : {ResultFilter::All, ResultFilter::Valid, ResultFilter::Invalid}) {
      std::vector<std::uint64_t> want;
      const std::string lowered = twk_core::util::to_lower_full(needle);
      for (std::size_t r = 0; r < list.size(); ++r) {
        const ResultRow row = result_row(o, r);
        if (f == ResultFilter::Valid && !row.valid) continue;
        if (f == ResultFilter::Invalid && row.valid) continue;
        if (twk_core::util::to_lower_full(row.email).find(lowered) != std::string::npos) want.push_back(row.number);
      }
      EXPECT_EQ(numbers(o, filter_rows(o, list, f, needle)), want) << needle << " " << static_cast<int>(f);
    }
  }
}

TEST(FilterKey, TrimmedTextAndFilterOnly) {
  EXPECT_EQ(filter_key(ResultFilter::All, "abc"), filter_key(ResultFilter::All, "  abc \t"));
  EXPECT_EQ(filter_key(ResultFilter::All, ""), filter_key(ResultFilter::All, "   "));
  EXPECT_NE(filter_key(ResultFilter::All, "abc"), filter_key(ResultFilter::All, "ABC"));  // case is kept
  EXPECT_NE(filter_key(ResultFilter::All, "abc"), filter_key(ResultFilter::Valid, "abc"));
  EXPECT_NE(filter_key(ResultFilter::All, ""), filter_key(ResultFilter::Invalid, ""));
  EXPECT_NE(filter_key(ResultFilter::All, "a b"), filter_key(ResultFilter::All, "ab"));
}

TEST(Counter, NarrowedOrNot) {
  struct Case {
    ResultFilter filter;
    const char* search;
    std::size_t shown, total;
    const char* text;
  };
  const Case cases[] = {
      {ResultFilter::All, "", 1, 1, "1 addresses"},
      {ResultFilter::All, "", 1234, 1234, "1,234 addresses"},
      {ResultFilter::All, "  ", 1234, 1234, "1,234 addresses"},
      {ResultFilter::All, "x", 3, 1234, "3 of 1,234"},
      {ResultFilter::Valid, "", 1000, 1234, "1,000 of 1,234"},
      {ResultFilter::Invalid, " ", 0, 5, "0 of 5"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(counter_text(c.shown, c.total, is_narrowed(c.filter, c.search)), c.text);
  }
}

TEST(FilterAt, PositionsOfTheShowControl) {
  EXPECT_EQ(filter_at(0), ResultFilter::All);
  EXPECT_EQ(filter_at(1), ResultFilter::Valid);
  EXPECT_EQ(filter_at(2), ResultFilter::Invalid);
  EXPECT_EQ(filter_at(3), ResultFilter::All);
}

TEST(IndexColumn, TheDigitsOfTheLargestRowNumber) {
  struct Case {
    std::size_t rows;
    const char* style;
  };
  const Case cases[] = {
      {0, "--index-digits: 1;"},
      {1, "--index-digits: 1;"},
      {9, "--index-digits: 1;"},
      {10, "--index-digits: 2;"},
      {99'999, "--index-digits: 5;"},
      {100'000, "--index-digits: 6;"},
      {999'999, "--index-digits: 6;"},
      {1'000'000, "--index-digits: 7;"},
      {std::numeric_limits<std::size_t>::max(), "--index-digits: 20;"},
  };
  for (const auto& c : cases) EXPECT_EQ(index_column_style(c.rows), c.style) << c.rows;
}

TEST(TableWindow, WindowArithmetic) {
  constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    std::size_t shown;
    float offset, height;
    TableWindow want;
  };
  const Case cases[] = {
      {200, 3600, 720, {100, 92, 129}},  // first 100, visible 21
      {200, 100, 720, {2, 0, 31}},
      {200, 0, 1080, {0, 0, 39}},  // before the first scroll event
      {200, -50, 720, {0, 0, 29}},
      {200, kNaN, 720, {0, 0, 29}},
      {110, 3600, 720, {100, 92, 110}},
      {50, 3600, 720, {100, 50, 50}},  // scrolled past the end of a shorter list: nothing
      {0, 3600, 720, {0, 0, 0}},
      {200, 3599.9f, 720, {99, 91, 128}},
      {200, 3600, 0, {100, 92, 109}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TableGeometry(c.shown, c.height).window(c.offset), c.want) << c.shown << " " << c.offset;
  }
  EXPECT_EQ(saturate(-1.0f), 0u);
  EXPECT_EQ(saturate(kNaN), 0u);
  EXPECT_EQ(saturate(1e30f), std::numeric_limits<std::size_t>::max());
}

TEST(TableGeometry, ExactStylesBelowTheCap) {
  const TableGeometry ten(10, 720);
  EXPECT_FALSE(ten.scaled());
  EXPECT_EQ(ten.body_style(), "height: 360px;");
  EXPECT_EQ(ten.row_style(0, 0), "transform: translateY(0px);");
  EXPECT_EQ(ten.row_style(9, 0), "transform: translateY(324px);");
  EXPECT_EQ(ten.row_style(9, 5), "transform: translateY(324px);");  // the place does not move with the scroll
  // The longest list drawn exactly: 222,222 rows of 36 px.
  const TableGeometry longest(222'222, 720);
  EXPECT_FALSE(longest.scaled());
  EXPECT_EQ(longest.body_style(), "height: 7999992px;");
  EXPECT_EQ(longest.row_style(222'221, 222'200), "transform: translateY(7999956px);");
  EXPECT_EQ(longest.row_at(7999956.0f), 222'221u);
}

TEST(TableGeometry, AboveTheCapTheLastRowEndsTheBody) {
  for (std::size_t shown : {std::size_t{222'223}, std::size_t{937'428}, std::size_t{1'048'575},
                            std::size_t{5'000'000}}) {
    for (float height : {720.0f, 1080.0f, 37.0f, 390.0f}) {
      const TableGeometry g(shown, height);
      ASSERT_TRUE(g.scaled());
      EXPECT_EQ(g.body_style(), "height: 8000000px;");
      // The scroll range of the rows: the body, less the viewport under the 32 px head.
      const float end = static_cast<float>(kMaxBodyHeight) + 32 - height;
      const TableWindow last = g.window(end);
      EXPECT_EQ(last.end, shown);
      EXPECT_EQ(y_of(g.row_style(shown - 1, last.first)) + 36, static_cast<long long>(kMaxBodyHeight));
      EXPECT_EQ(g.window(0).first, 0u);
      EXPECT_EQ(g.row_style(0, 0), "transform: translateY(0px);");
      // Down to the end, and over every step of the last few hundred pixels:
      // the window's rows, 36 px apart, cover the viewport from its top edge
      // and never lie below the body; the row at the top edge only moves down.
      std::vector<float> positions = {1000.0f, 123456.0f, 0.75f * end};
      for (float p = end - 400; p <= end; p += 1) positions.push_back(p);
      std::size_t top_row = 0;
      for (float p : positions) {
        const TableWindow w = g.window(p);
        ASSERT_LT(w.start, w.end) << shown << " " << p;
        const long long top = y_of(g.row_style(w.start, w.first));
        const long long bottom = y_of(g.row_style(w.end - 1, w.first)) + 36;
        EXPECT_EQ(bottom - top, static_cast<long long>(w.end - w.start) * 36);
        EXPECT_LE(top, static_cast<long long>(p)) << shown << " " << p;
        EXPECT_GE(bottom, static_cast<long long>(p + height - 32)) << shown << " " << p << " h " << height;
        EXPECT_LE(bottom, static_cast<long long>(kMaxBodyHeight)) << shown << " " << p << " h " << height;
        const std::size_t at_top = w.start + static_cast<std::size_t>((static_cast<long long>(p) - top) / 36);
        EXPECT_GE(at_top, top_row) << shown << " " << p;
        top_row = at_top;
      }
    }
  }
}

// For each length and client height, every row that the keys can put at the
// top is drawn there, at the whole-pixel position set for it, and that
// position is read back as the same row (while the body has a pixel per row);
// the positions climb with the rows and end at the end of the scroll range,
// where the last row ends the band. Below the cap the rows are 36 px apart.
TEST(TableGeometry, EveryTopRowHasAPositionThatShowsIt) {
  for (std::size_t shown : {std::size_t{1000}, std::size_t{222'222}, std::size_t{222'223}, std::size_t{250'000},
                            std::size_t{1'000'000}, std::size_t{5'000'000}, std::size_t{20'000'000}}) {
    for (float height : {389.0f, 720.0f, 130.0f}) {
      const TableGeometry g(shown, height);
      const float band = height - kHeadHeight;
      const double end = static_cast<double>(g.scaled() ? kMaxBodyHeight : shown * 36) + kHeadHeight - height;
      EXPECT_EQ(g.rows_in_view(), static_cast<std::size_t>(band / 36)) << height;
      const std::size_t last = g.last_top_row();
      EXPECT_EQ(last, shown - static_cast<std::size_t>(std::ceil(band / 36))) << shown << " " << height;
      EXPECT_EQ(g.position_of(last), end) << shown << " " << height;
      EXPECT_EQ(g.position_of(shown), end);
      std::vector<std::size_t> rows = {0, 1, 2, 3, 7, 1000, shown / 3, shown / 2};
      for (std::size_t r = last - 200; r <= last; ++r) rows.push_back(r);
      std::sort(rows.begin(), rows.end());
      rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
      double before = -1;
      for (std::size_t r : rows) {
        if (r > last) continue;
        const double at = g.position_of(r);
        EXPECT_EQ(at, std::floor(at)) << shown << " " << r;
        EXPECT_TRUE(at > before || (shown > kMaxBodyHeight && at == before)) << shown << " " << r;
        before = at;
        // The top row drawn at the top of the band; at the end the last row ends it instead.
        const long long y = y_of(g.row_style(r, g.window_first(r)));
        if (r < last) {
          EXPECT_EQ(y, static_cast<long long>(at)) << shown << " " << r;
        } else {
          EXPECT_TRUE(y <= at && at < y + 36) << shown << " " << y << " " << at;
        }
        if (shown > kMaxBodyHeight) continue;  // fewer pixels than rows: read back as the last row drawn there
        EXPECT_EQ(g.top_row(at), r) << shown << " " << height << " " << r;
        EXPECT_EQ(g.row_at(static_cast<float>(at)), g.window_first(r)) << shown << " " << r;
        if (!g.scaled() && r < last) {
          EXPECT_EQ(at, static_cast<double>(r) * 36);
        }
      }
    }
  }
}

TEST(TableSteering, KeysMoveByWholePagesAndRows) {
  const TableGeometry g(1'000'000, 389);  // 9 rows whole in view
  ASSERT_TRUE(g.scaled());
  ASSERT_EQ(g.rows_in_view(), 9u);
  const std::size_t last = g.last_top_row();
  struct Step {
    const char* key;
    bool shift;
    std::size_t top;  // after the key
  };
  const Step steps[] = {
      {"PageDown", false, 9},    {"PageDown", false, 18},      {" ", false, 27},          {" ", true, 18},
      {"PageUp", false, 9},      {"ArrowDown", false, 10},     {"ArrowUp", false, 9},     {"ArrowUp", false, 8},
      {"End", false, last},      {"PageUp", false, last - 9},  {"PageDown", false, last}, {"Home", false, 0},
  };
  TableSteering s;
  for (const auto& step : steps) {
    const std::optional<double> at = s.key(g, step.key, step.shift);
    ASSERT_TRUE(at) << step.key;
    EXPECT_EQ(s.top(), step.top) << step.key;
    EXPECT_EQ(*at, g.position_of(step.top)) << step.key;
  }
  // At the end that a key goes to it moves nothing; other keys are not the table's.
  for (const char* key : {"PageUp", "Home", "ArrowUp", "Tab", "a", "Enter"}) EXPECT_FALSE(s.key(g, key, false)) << key;
  EXPECT_FALSE(s.key(g, " ", true));
  ASSERT_TRUE(s.key(g, "End", false));
  for (const char* key : {"PageDown", "End", "ArrowDown", " "}) EXPECT_FALSE(s.key(g, key, false)) << key;
}

// From the top, the middle and near the end, down across the end and back up:
// every press moves the top a page of the rows in view, so that it shows the
// row after the last one shown (before the first one, going up), until the
// end; the page's reports of the positions set change nothing.
TEST(TableSteering, PagingShowsEveryRowAtEveryLength) {
  for (std::size_t shown : {std::size_t{250'000}, std::size_t{1'000'000}, std::size_t{5'000'000},
                            std::size_t{20'000'000}}) {
    for (float height : {389.0f, 688.0f}) {
      const TableGeometry g(shown, height);
      const std::size_t page = g.rows_in_view();
      const std::size_t last = g.last_top_row();
      for (std::size_t start : {std::size_t{0}, shown / 2, last - 50 * page}) {
        TableSteering s;
        EXPECT_TRUE(s.scrolled(g, g.position_of(start)));  // there by a drag of the thumb
        for (const std::string_view key : {"PageDown", "PageUp"}) {
          std::size_t top = s.top();
          for (int i = 0; i < 120; ++i) {
            const std::optional<double> at = s.key(g, key, false);
            const std::size_t want = key == "PageDown" ? std::min(top + page, last) : (top > page ? top - page : 0);
            EXPECT_EQ(s.top(), want) << shown << " " << key << " " << i;
            EXPECT_EQ(at.has_value(), want != top);
            if (at) {
              EXPECT_FALSE(s.scrolled(g, *at));
            }
            top = s.top();
          }
        }
      }
    }
  }
}

// Quick presses each move a page from the row last asked for, whatever the
// page reports meanwhile of positions set before; a position not set here (a
// drag of the thumb) moves the table to the row there.
TEST(TableSteering, LateReportsDoNotTakePressesBack) {
  const TableGeometry g(1'000'000, 389);
  TableSteering s;
  const double p9 = *s.key(g, "PageDown", false);
  ASSERT_TRUE(s.key(g, "PageDown", false));
  EXPECT_FALSE(s.scrolled(g, p9));  // the first press's report, after the second press
  EXPECT_EQ(s.top(), 18u);
  const double p27 = *s.key(g, "PageDown", false);
  EXPECT_EQ(s.top(), 27u);
  EXPECT_FALSE(s.scrolled(g, p27));  // the last two drawn in one frame: one report
  EXPECT_EQ(s.top(), 27u);
  EXPECT_TRUE(s.scrolled(g, g.position_of(500'000) + 3));  // a drag of the thumb
  EXPECT_EQ(s.top(), 500'000u);
  const double next = *s.key(g, "PageDown", false);
  EXPECT_EQ(next, g.position_of(500'009));
  EXPECT_FALSE(s.scrolled(g, next - 0.6));  // within an engine's own pixel
  EXPECT_EQ(s.top(), 500'009u);
}

// Ten notches move as many rows as ten notches move a table at full pitch: a
// row per 36 px, the rest kept for the next notch; at an end the rest goes.
TEST(TableSteering, TheWheelMovesARowPer36Pixels) {
  const TableGeometry g(5'000'000, 720);
  for (double notch : {100.0, 40.0, 53.0, 120.0, 3.0}) {
    TableSteering s;
    s.scrolled(g, g.position_of(2'000'000));
    for (int i = 0; i < 10; ++i) s.wheel(g, notch);
    EXPECT_EQ(s.top(), 2'000'000 + static_cast<std::size_t>(10 * notch / 36)) << notch;
    for (int i = 0; i < 10; ++i) s.wheel(g, -notch);
    EXPECT_EQ(s.top(), 2'000'000u) << notch;
  }
  TableSteering s;
  EXPECT_FALSE(s.wheel(g, -100));  // at the top
  EXPECT_FALSE(s.wheel(g, 30));
  EXPECT_EQ(s.wheel(g, 10), g.position_of(1));
  EXPECT_FALSE(s.wheel(g, std::numeric_limits<double>::quiet_NaN()));
  ASSERT_TRUE(s.key(g, "End", false));
  EXPECT_FALSE(s.wheel(g, 1000));  // at the end the turn goes nowhere
  EXPECT_EQ(s.wheel(g, -40), g.position_of(g.last_top_row() - 1));  // and is not held against the way back
}

}  // namespace
}  // namespace twk_desktop::components::views::results
