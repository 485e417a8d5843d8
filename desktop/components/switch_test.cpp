/*
 * Checks the rendered markup when `checked` is true. It then mounts a switch whose owner never
 * updates `checked`, to show that a click only requests a change and never flips the switch
 * itself.
 */
#include "desktop/components/switch.h"

#include <gtest/gtest.h>

#include "ui/test_dom.h"

namespace twk_desktop::components::switch_ {
namespace {

struct Seen {
  std::vector<bool> requests;
};

// Clicks record into the test's vector through the pointer. Nothing re-renders with a new value,
// so `checked` stays false.
twk_ui::Node Fixed(Seen* const& seen) {
  // The owner ignores the request: the switch stays as it was.
  return twk_ui::component(Switch, SwitchProps{"lbl", false, [seen](bool on) { seen->requests.push_back(on); }});
}

TEST(Switch, MarkupFollowsCheckedAndAClickAsksForTheOpposite) {
  EXPECT_EQ(twk_ui::render_to_string(Switch, SwitchProps{"smtp-check-label", true, {}}),
            R"(<button class="switch switch--on" type="button" role="switch" aria-checked="true" )"
            R"(aria-labelledby="smtp-check-label"><span class="switch__track" aria-hidden="true">)"
            R"(<span class="switch__thumb"></span></span></button>)");
  Seen seen;
  twk_ui::TestDom dom;
  dom.mount(Fixed, &seen);
  const auto* sw = dom.by_role("switch").front();
  EXPECT_EQ(sw->attr("class"), "switch");
  EXPECT_EQ(sw->attr("aria-checked"), "false");
  dom.click(*sw);
  // The switch is looked up again. Because `checked` is still false, the second click also asks
  // for true.
  dom.click(*dom.by_role("switch").front());
  EXPECT_EQ(seen.requests, (std::vector<bool>{true, true}));
  EXPECT_EQ(dom.by_role("switch").front()->attr("aria-checked"), "false");
}

}  // namespace
}  // namespace twk_desktop::components::switch_
