/*
 * Renders Badge for every kind to a string and checks that text is escaped. It also mounts Chip
 * under an owner on the test DOM. There the pressed state follows the owner's signal, and every
 * click reaches the owner's handler.
 */
#include "desktop/components/badge.h"

#include <gtest/gtest.h>

#include "ui/hooks.h"
#include "ui/test_dom.h"

namespace twk_desktop::components::badge {
namespace {

using twk_ui::Event;
using twk_ui::render_to_string;
using twk_ui::text;

TEST(Badge, KindsGiveTheirClass) {
  const std::pair<BadgeKind, const char*> cases[] = {{BadgeKind::Neutral, "badge badge--neutral"},
                                                     {BadgeKind::Valid, "badge badge--valid"},
                                                     {BadgeKind::Invalid, "badge badge--invalid"},
                                                     {BadgeKind::Accent, "badge badge--accent"}};
  for (auto [kind, cls] : cases) {
    // Text escapes <, > and &, but leaves double quotes as they are.
    EXPECT_EQ(render_to_string(Badge, BadgeProps{text("<b>&\"x\"</b>"), kind}),
              std::string("<span class=\"") + cls + "\">&lt;b&gt;&amp;\"x\"&lt;/b&gt;</span>");
  }
}

// A chip shows what its owner passes; clicking a selected chip still reports.
twk_ui::Node ChipOwner() {
  auto selected = twk_ui::use_signal([] { return false; });
  auto clicks = twk_ui::use_signal([] { return 0; });
  return twk_ui::h("div").child(twk_ui::component(
      Chip, ChipProps{text("Col " + std::to_string(clicks.get())),
                      [selected, clicks](Event&) {
                        clicks.update([](int& n) { ++n; });
                        selected.set(true);
                      },
                      selected.get()}));
}

TEST(Chip, PressedFollowsSelectedAndEveryClickReports) {
  EXPECT_EQ(render_to_string(Chip, ChipProps{text("A"), {}, false}),
            "<button class=\"chip\" type=\"button\" aria-pressed=\"false\">A</button>");
  twk_ui::TestDom dom;
  dom.mount(ChipOwner);
  // The first click sets selected and counts one. The re-render then shows the chip pressed.
  dom.click(*dom.by_tag("button").front());
  const auto* chip = dom.by_tag("button").front();
  EXPECT_EQ(chip->attr("class"), "chip chip--selected");
  EXPECT_EQ(chip->attr("aria-pressed"), "true");
  // A click on a chip that is already selected still runs the handler. The count reaches 2 while
  // selected stays true.
  dom.click(*chip);
  EXPECT_EQ(dom.by_tag("button").front()->text_content(), "Col 2");
}

}  // namespace
}  // namespace twk_desktop::components::badge
