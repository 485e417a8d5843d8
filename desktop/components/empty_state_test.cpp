/*
 * Renders EmptyState to strings and checks that only the parts passed in are drawn, in a fixed
 * order, with their text escaped.
 */
#include "desktop/components/empty_state.h"

#include <gtest/gtest.h>

#include "ui/test_dom.h"

namespace twk_desktop::components::empty_state {
namespace {

using twk_ui::h;
using twk_ui::render_to_string;

TEST(EmptyState, OnlyThePartsGivenAreDrawn) {
  // With no icon or action and an empty body, only the heading is drawn, so an empty body string
  // is left out like a missing one.
  EXPECT_EQ(render_to_string(EmptyState, EmptyStateProps{std::nullopt, std::nullopt, "No file", "", false}),
            R"(<div class="empty-state" role="status"><h2 class="empty-state__heading">No file</h2></div>)");
  // With every part given, the compact flag adds a modifier class. The icon comes first in an
  // aria-hidden holder, and the action comes last.
  EXPECT_EQ(render_to_string(EmptyState, EmptyStateProps{h("i"), h("button").text("Go"), "<H>", "Body & more",
                                                         true}),
            R"(<div class="empty-state empty-state--compact" role="status">)"
            R"(<div class="empty-state__icon" aria-hidden="true"><i></i></div>)"
            R"(<h2 class="empty-state__heading">&lt;H&gt;</h2><p class="empty-state__body">Body &amp; more</p>)"
            R"(<div class="empty-state__cta"><button>Go</button></div></div>)");
}

}  // namespace
}  // namespace twk_desktop::components::empty_state
