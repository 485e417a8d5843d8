/*
 * Tests ProgressBar. A table of done and total pairs checks the full markup: the fraction, the
 * ARIA values, the tone class and the counter. A second test covers the indeterminate form and the
 * form without a count. A mounted parent counts patches to check that equal props do not render
 * the bar again.
 */
#include "desktop/components/progress.h"

#include <gtest/gtest.h>

#include "ui/hooks.h"
#include "ui/test_dom.h"

namespace twk_desktop::components::progress {
namespace {

using twk_ui::render_to_string;

TEST(ProgressBar, FractionsValuesAndCounter) {
  struct Case {
    std::uint32_t done, total;
    ProgressTone tone;
    std::string want;
  };
  // Builds the expected markup of a determinate bar with a count, filling in only the parts that
  // vary per case.
  auto bar = [](std::string max, std::string now, std::string fill_cls, std::string scale, std::string count) {
    return R"(<div class="progress-group"><div class="progress" role="progressbar" aria-label="Checking" )"
           R"(aria-valuemin="0" aria-valuemax=")" +
           max + R"(" aria-valuenow=")" + now + R"("><div class=")" + fill_cls +
           R"(" style="transform: scaleX()" + scale +
           R"();"></div></div><span class="progress-count" aria-live="polite">)" + count + "</span></div>";
  };
  // The edge cases: 0 of 0 scales to 0. 7 of 5 is capped to 1, while the ARIA values and the count
  // still read 7 and 5. 1 of the largest uint32 prints the tiny fraction without an exponent and
  // groups the total's thousands.
  const Case cases[] = {
      {1, 3, ProgressTone::Normal, bar("3", "1", "progress__fill", "0.3333333333333333", "1 of 3")},
      {5, 5, ProgressTone::Complete,
       bar("5", "5", "progress__fill progress__fill--complete", "1", "5 of 5")},
      {0, 0, ProgressTone::Normal, bar("0", "0", "progress__fill", "0", "0 of 0")},
      {7, 5, ProgressTone::Error, bar("5", "7", "progress__fill progress__fill--error", "1", "7 of 5")},
      {1, 4294967295u, ProgressTone::Normal,
       bar("4294967295", "1", "progress__fill", "0.00000000023283064370807974", "1 of 4,294,967,295")},
      {1234, 5000, ProgressTone::Normal, bar("5000", "1234", "progress__fill", "0.2468", "1,234 of 5,000")},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(render_to_string(ProgressBar, ProgressBarProps{"Checking", c.done, c.total, false, true, c.tone}), c.want);
  }
}

TEST(ProgressBar, IndeterminateLeavesTheValuesOutAndNoCountWithoutShowCount) {
  // Although done and total are set, the indeterminate bar drops aria-valuemax and aria-valuenow,
  // leaves the style empty and shows Working….
  EXPECT_EQ(render_to_string(ProgressBar, ProgressBarProps{"Reading", 3, 9, true, true, ProgressTone::Normal}),
            R"(<div class="progress-group"><div class="progress progress--indeterminate" role="progressbar" )"
            R"(aria-label="Reading" aria-valuemin="0"><div class="progress__fill" style=""></div></div>)"
            R"(<span class="progress-count" aria-live="polite">Working…</span></div>)");
  // Without show_count, no span follows the bar.
  EXPECT_EQ(render_to_string(ProgressBar, ProgressBarProps{"R", 1, 2, false, false, ProgressTone::Normal}),
            R"(<div class="progress-group"><div class="progress" role="progressbar" aria-label="R" )"
            R"(aria-valuemin="0" aria-valuemax="2" aria-valuenow="1"><div class="progress__fill" )"
            R"(style="transform: scaleX(0.5);"></div></div></div>)");
}

// A parent that re-renders on its own signal while the bar's props stay equal.
twk_ui::Node Parent() {
  // The tick changes only the button's text. The bar's props are built from constants, so they
  // compare equal on every render.
  auto tick = twk_ui::use_signal([] { return 0; });
  return twk_ui::h("div")
      .child(twk_ui::h("button").id("tick").onclick([tick](twk_ui::Event&) { tick.update([](int& n) { ++n; }); })
                 .text(std::to_string(tick.get())))
      .child(twk_ui::component(ProgressBar, ProgressBarProps{"x", 1, 2, false, true, ProgressTone::Normal}));
}

TEST(ProgressBar, EqualPropsDoNotRenderAgain) {
  twk_ui::TestDom dom;
  dom.mount(Parent);
  const auto before = dom.patches_applied();
  // The click re-renders the parent once; the single patch expected below is the button's new
  // text, so the bar contributes none.
  dom.click(*dom.by_id("tick"));
  // Only the parent's own text changed: one patch.
  EXPECT_EQ(dom.patches_applied() - before, 1u);
}

}  // namespace
}  // namespace twk_desktop::components::progress
