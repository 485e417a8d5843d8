/*
 * Tests ranking of the alternative columns, the likelihood thresholds, the column count and
 * labels, and the click behaviour of a grid mounted in a test DOM. A small Grid component wires
 * the grid functions to a local signal, the same way the preview view wires them to the app state.
 */
#include "desktop/components/views/preview/preview_grid.h"

#include <gtest/gtest.h>

#include "ui/hooks.h"
#include "ui/test_dom.h"

namespace twk_desktop::components::views::preview {
namespace {

using twk_core::fileparser::ColumnCandidate;
using twk_core::fileparser::FileAnalysis;

// Each candidate is named "c{i}", and its index equals its position.
FileAnalysis with_scores(std::vector<std::int32_t> scores) {
  FileAnalysis a;
  std::int32_t i = 0;
  for (auto s : scores) {
    a.columns.push_back(ColumnCandidate{"c" + std::to_string(i), {}, i, s});
    ++i;
  }
  return a;
}

std::vector<std::int32_t> indexes(const std::vector<CandidateChip>& chips) {
  std::vector<std::int32_t> out;
  for (const auto& c : chips) out.push_back(c.index);
  return out;
}

// Column 0 (95) is chosen and column 3 (10) is under 50, which leaves 70, 70, 55, 52, 51. The
// stable sort keeps 1 before 2, and the cap of four drops column 6.
TEST(AlternativeColumns, ScoreOrderStableTiesChosenLeftOutAtMostFour) {
  const FileAnalysis a = with_scores({95, 70, 70, 10, 55, 52, 51});
  EXPECT_EQ(indexes(alternative_columns(a, 0)), (std::vector<std::int32_t>{1, 2, 4, 5}));
  // With nothing chosen, 80 ranks before 60 and the 10 is left out.
  EXPECT_EQ(indexes(alternative_columns(with_scores({10, 60, 80}), std::nullopt)), (std::vector<std::int32_t>{2, 1}));
  EXPECT_EQ(indexes(alternative_columns(with_scores({95, 10}), std::nullopt)), (std::vector<std::int32_t>{0}));
  // The only column over 50 is the chosen one, so there are no chips.
  EXPECT_TRUE(alternative_columns(with_scores({95, 10}), 0).empty());
  EXPECT_TRUE(alternative_columns(with_scores({49, 10}), std::nullopt).empty());
  EXPECT_EQ(likelihood_label(49), "Unlikely");
  EXPECT_EQ(likelihood_label(50), "Likely");
  EXPECT_EQ(likelihood_label(89), "Likely");
  EXPECT_EQ(likelihood_label(90), "Very likely");
}

TEST(PreviewGrid, ColumnsCoverTheLongestRowAndLabelsFollowTheHeaderFlag) {
  FileAnalysis a = with_scores({90, 10, 10});
  // An empty name falls back to the column number even while the header flag is on.
  a.columns[1].name = "";
  a.preview_rows = {{"x@y.z", "b"}, {"p@q.r", "s", "t", "u", "v"}};
  ASSERT_EQ(preview_column_count(a), 5u);
  // Rows reach five fields, so columns 3 and 4 have no candidate and take number labels.
  EXPECT_EQ(column_labels(a, 5, true), (std::vector<std::string>{"c0", "Col 2", "c2", "Col 4", "Col 5"}));
  EXPECT_EQ(column_labels(a, 5, false), (std::vector<std::string>{"Col 1", "Col 2", "Col 3", "Col 4", "Col 5"}));
  a.preview_rows.clear();
  EXPECT_EQ(preview_column_count(a), 3u);
  // A single row of 100000 fields is capped at 16384 columns.
  a.preview_rows = {twk_core::fileparser::Row(100000, "x")};
  EXPECT_EQ(preview_column_count(a), 16384u);
}

// Props must be comparable with == to be used by the mount call below.
struct GridProps {
  FileAnalysis analysis;
  bool operator==(const GridProps&) const = default;
};

// The signal starts with no choice, so the first render highlights nothing and shows every chip
// that qualifies.
twk_ui::Node Grid(const GridProps& p) {
  auto selected = twk_ui::use_signal([] { return std::optional<std::int32_t>(); });
  const auto chosen = selected.get();
  const std::size_t count = preview_column_count(p.analysis);
  return twk_ui::h("div")
      .child(twk_ui::h("div").cls("preview-grid__header").children(
          preview_header_cells(column_labels(p.analysis, count, true), chosen, selected)))
      .children(preview_body_rows(p.analysis.preview_rows, count, chosen, selected))
      .child(candidate_chips(alternative_columns(p.analysis, chosen), selected));
}

// There are fourteen preview rows, of which ten are drawn. Scores 95, 60 and 55 all reach 50, so
// there are three chips.
TEST(PreviewGrid, HeaderCellsAndChipsChooseTheirColumn) {
  FileAnalysis a = with_scores({95, 60, 55});
  a.preview_rows = {{"a@b.c", "<x>"}, {"d@e.f"}};
  for (int i = 0; i < 12; ++i) a.preview_rows.push_back({"r" + std::to_string(i)});
  twk_ui::TestDom dom;
  dom.mount(Grid, GridProps{a});
  EXPECT_EQ(dom.by_class("preview-grid__row").size(), 10u);
  EXPECT_EQ(dom.by_class("chip").size(), 3u);

  // Clicking the header button labelled c1 chooses column 1.
  dom.click(*dom.by_text("c1").front());  // the header button
  const auto* header = dom.by_role("columnheader").at(1);
  EXPECT_EQ(header->attr("class"), "preview-grid__cell is-selected");
  const auto* button = header->elements().front();
  EXPECT_EQ(button->html(),
            "<button class=\"preview-grid__col-btn\" type=\"button\" aria-pressed=\"true\" "
            "aria-label=\"Use column &quot;c1&quot;\" title=\"c1\">\u2713 c1</button>");
  // The chosen column's cells form the strip; a missing cell is empty and clickable.
  const auto rows = dom.by_class("preview-grid__row");
  // The second row has only one field, so its third cell is padding, with an empty title.
  EXPECT_EQ(rows[0]->elements()[1]->attr("class"), "preview-grid__cell is-selected");
  EXPECT_EQ(rows[0]->elements()[1]->text_content(), "<x>");
  EXPECT_EQ(rows[1]->elements()[2]->attr("title"), "");
  // The chosen column leaves the chips; the others stay in score order.
  std::vector<std::string> chips;
  for (const auto* c : dom.by_class("chip")) chips.push_back(c->text_content());
  // c1 is now chosen and leaves the chips, while c0 and c2 stay in score order.
  EXPECT_EQ(chips, (std::vector<std::string>{"c0 \u00b7 Very likely", "c2 \u00b7 Likely"}));

  // The last chip is c2, so it chooses column 2.
  dom.click(*dom.by_class("chip").back());
  EXPECT_EQ(dom.by_role("columnheader").at(2)->attr("class"), "preview-grid__cell is-selected");
  // Clicking the padded cell of the column already chosen leaves the choice as it is.
  dom.click(*rows[1]->elements()[2]);  // the empty cell of column 3: the same column again
  EXPECT_EQ(dom.by_role("columnheader").at(2)->attr("class"), "preview-grid__cell is-selected");
  dom.click(*dom.by_class("preview-grid__row")[0]->elements()[0]);
  EXPECT_EQ(dom.by_role("columnheader").at(0)->attr("class"), "preview-grid__cell is-selected");
}

}  // namespace
}  // namespace twk_desktop::components::views::preview
