/*
 * Tests the segmented control in three ways. It checks the rendered markup, with its roles and the
 * roving tabindex. A table drives segment_key_target, including wrapping and an empty group. A
 * mounted owner records every onchange and keeps the selection, so the tab stop follows each
 * choice.
 */
#include "desktop/components/segmented.h"

#include <gtest/gtest.h>

#include "ui/hooks.h"
#include "ui/test_dom.h"

namespace twk_desktop::components::segmented {
namespace {

using twk_ui::render_to_string;

// Builds n options with the values v0, v1, … and the labels L0, L1, ….
std::vector<SegOption> options(std::size_t n) {
  std::vector<SegOption> out;
  for (std::size_t i = 0; i < n; ++i) out.push_back({"v" + std::to_string(i), "L" + std::to_string(i)});
  return out;
}

TEST(SegmentedControl, MarkupCarriesTheThumbStyleRolesAndRovingTabindex) {
  EXPECT_EQ(render_to_string(SegmentedControl, SegmentedControlProps{{{"light", "Light"}, {"dark", "Dark"}},
                                                                     "Theme", 1, {}}),
            R"(<div class="seg" style="--seg-n: 2; --seg-i: 1;" role="radiogroup" aria-label="Theme">)"
            R"(<button class="seg__option" type="button" role="radio" aria-checked="false" tabindex="-1">Light</button>)"
            R"(<button class="seg__option" type="button" role="radio" aria-checked="true" tabindex="0">Dark</button>)"
            R"(</div>)");
}

TEST(SegmentedControl, KeyTable) {
  struct Case {
    const char* key;
    std::size_t focused, selected, count;
    std::optional<std::size_t> want;
  };
  // Arrows move from the selected index, not the focused one: ArrowRight with 0 focused and 1
  // selected of 3 gives 2. With one option, both directions stay at 0, and with none they give 0.
  // Enter and Space return the focused index. Tab, Home and other keys give none.
  const Case cases[] = {
      {"ArrowRight", 2, 2, 3, 0}, {"ArrowDown", 0, 0, 3, 1},  {"ArrowRight", 0, 1, 3, 2},
      {"ArrowLeft", 0, 0, 3, 2},  {"ArrowUp", 2, 2, 3, 1},    {"ArrowLeft", 0, 0, 1, 0},
      {"ArrowRight", 0, 0, 1, 0}, {"ArrowUp", 0, 0, 0, 0},    {"ArrowDown", 0, 0, 0, 0},
      {"Enter", 2, 0, 3, 2},      {" ", 1, 0, 3, 1},          {"Enter", 0, 0, 3, 0},
      {"Tab", 0, 0, 3, std::nullopt}, {"Home", 1, 0, 3, std::nullopt}, {"a", 0, 0, 3, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(segment_key_target(c.key, c.focused, c.selected, c.count), c.want)
        << c.key << " focused " << c.focused << " selected " << c.selected << " of " << c.count;
  }
}

// An owner that records every onchange and keeps the selection.
struct Calls {
  std::vector<std::size_t> changes;
};

// Calls comes in by pointer, so the recorded changes can be read after the events. The lambda
// copies the pointer and the selection signal.
twk_ui::Node Owner(Calls* const& calls) {
  auto selected = twk_ui::use_signal([] { return std::size_t{0}; });
  return twk_ui::component(SegmentedControl,
                           SegmentedControlProps{options(3), "Show", selected.get(), [calls, selected](std::size_t i) {
                                                   calls->changes.push_back(i);
                                                   selected.set(i);
                                                 }});
}

TEST(SegmentedControl, HandlersReportAndTheOwnerMovesTheTabStop) {
  Calls calls;
  twk_ui::TestDom dom;
  dom.mount(Owner, &calls);
  // Each radio is looked up anew, so every check sees the current render.
  auto option = [&](std::size_t i) { return dom.by_role("radio").at(i); };

  dom.click(*option(2));
  EXPECT_EQ(option(2)->attr("tabindex"), "0");
  EXPECT_EQ(option(0)->attr("tabindex"), "-1");

  // With 2 of 3 selected, ArrowRight wraps to 0, and the owner's next render marks option 0 as
  // checked.
  const auto right = dom.keydown(*option(2), "ArrowRight");  // wraps from the selected index
  EXPECT_TRUE(right.default_prevented);
  EXPECT_EQ(option(0)->attr("aria-checked"), "true");

  // Space on option 1 selects it. Enter then reports 1 again, though it is already selected. Tab
  // is not a handled key, so its default stays.
  const auto space = dom.keydown(*option(1), " ");
  EXPECT_TRUE(space.default_prevented);
  const auto enter = dom.keydown(*option(1), "Enter");  // the same index again still reports
  EXPECT_TRUE(enter.default_prevented);
  const auto tab = dom.keydown(*option(1), "Tab");
  EXPECT_FALSE(tab.default_prevented);

  // Four changes come from the click, the arrow, Space and Enter; Tab added none.
  EXPECT_EQ(calls.changes, (std::vector<std::size_t>{2, 0, 1, 1}));
  // The thumb's style follows the last selection, index 1 of 3.
  EXPECT_EQ(dom.by_class("seg").front()->attr("style"), "--seg-n: 3; --seg-i: 1;");
  EXPECT_TRUE(dom.focus_requests().empty());  // focus does not move by itself
}

}  // namespace
}  // namespace twk_desktop::components::segmented
