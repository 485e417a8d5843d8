/*
 * Unit tests of share_percent and the outcome box. Box mounts a builder function into its own
 * TestDom, so each case reads the rendered classes, styles and text on their own.
 */
#include "desktop/components/views/results/summary.h"

#include <gtest/gtest.h>

#include <limits>

#include "core/util/text.h"

#include "tests/support/results_view.h"

namespace twk_desktop::components::views::results {
namespace {

using twk_test::Make;
using twk_test::MakeProps;

// Worked cases: 7 of 9 is 700 / 9 = 77; 6 of 5 is capped at 100; 5 of 0 is 0; both saturating
// cases divide max by max and give 1.
TEST(SharePercent, RoundsDownAndCaps) {
  constexpr auto kMax = std::numeric_limits<std::uint64_t>::max();
  struct Case {
    std::uint64_t part, whole;
    std::uint32_t pct;
  };
  const Case cases[] = {
      {199, 200, 99}, {7, 9, 77},   {1, 3, 33},      {2, 3, 66},        {0, 5, 0},
      {5, 5, 100},    {6, 5, 100},  {5, 0, 0},       {kMax, kMax, 1}, {kMax / 100 + 1, kMax, 1},  // the product saturates
  };
  for (const auto& c : cases) EXPECT_EQ(share_percent(c.part, c.whole), c.pct) << c.part << "/" << c.whole;
}

struct Box {
  twk_ui::TestDom dom;
  explicit Box(std::function<twk_ui::Node()> make) { dom.mount(Make, MakeProps{std::move(make)}); }
  // The text of each element with the class, in page order.
  std::vector<std::string> texts(std::string_view cls) const {
    std::vector<std::string> out;
    for (const auto* n : dom.by_class(cls)) out.push_back(n->text_content());
    return out;
  }
};

// A percent of 0 gives a 0% headline and a zero flex-basis. Duplicates of 0 keep the legend at two
// items, each with an icon, and the counts are formatted with thousands separators.
TEST(SummaryBlock, HeadlineBarAndLegend) {
  Box box([] { return summary_block(0, "deliverable", 1234567, 1000, 0, {}); });
  EXPECT_EQ(box.texts("ruling__pct"), std::vector<std::string>{"0%"});
  EXPECT_EQ(box.texts("ruling__caption"), std::vector<std::string>{"deliverable"});
  EXPECT_EQ(box.dom.by_class("split__valid").front()->attr("style"), "flex-basis: 0%;");
  EXPECT_EQ(box.dom.by_class("split").front()->attr("aria-hidden"), "true");
  EXPECT_FALSE(box.dom.by_class("split__invalid").front()->has_attr("style"));
  // Duplicates of 0: two items only; the box ends with the legend.
  EXPECT_EQ(box.texts("legend__item"), (std::vector<std::string>{"1,234,567 valid", "1,000 invalid"}));
  EXPECT_EQ(box.dom.by_class("ruling").front()->elements().back()->tag, "ul");
  const auto icons = box.dom.by_tag("svg");
  ASSERT_EQ(icons.size(), 2u);
  EXPECT_EQ(icons[0]->attr("class"), "is-valid");
  EXPECT_EQ(icons[1]->attr("class"), "is-invalid");
}

// Absent and 0 give two items; 1 and 2500 add the muted third item, whose text uses the same
// format_count.
TEST(SummaryBlock, DuplicatesOnlyWhenGivenAndAboveZero) {
  const std::pair<std::optional<std::uint64_t>, std::size_t> cases[] = {
      {std::nullopt, 2}, {0, 2}, {1, 3}, {2500, 3}};
  for (const auto& [dups, items] : cases) {
    Box box([d = dups] { return summary_block(100, "deliverable", 3, 0, d, {}); });
    EXPECT_EQ(box.texts("legend__item").size(), items);
    EXPECT_EQ(box.dom.by_class("split__valid").front()->attr("style"), "flex-basis: 100%;");
    if (items == 3) {
      EXPECT_EQ(box.texts("legend__item--muted"),
                std::vector<std::string>{twk_core::util::format_count(*dups) + " duplicates removed"});
    }
  }
}

TEST(SummaryBlock, NotesInOrderWithTheirLook) {
  Box box([] {
    return summary_block(50, "deliverable across 2 of 3 files", 1, 1, std::nullopt,
                         {SmtpNote{"first", true}, SmtpNote{"second", false}});
  });
  // Three p elements: the headline line first, then the notes in the order given, each with role
  // status and with the warning class only on the first.
  const auto notes = box.dom.by_tag("p");
  ASSERT_EQ(notes.size(), 3u);  // the headline line, then the notes
  EXPECT_EQ(notes[1]->html(), "<p class=\"smtp-note is-warning\" role=\"status\">first</p>");
  EXPECT_EQ(notes[2]->html(), "<p class=\"smtp-note\" role=\"status\">second</p>");
  EXPECT_EQ(box.texts("ruling__caption"), std::vector<std::string>{"deliverable across 2 of 3 files"});
}

}  // namespace
}  // namespace twk_desktop::components::views::results
