/*
 * Compares the rendered markup of every icon and of the mark with literal strings. A table lists
 * each name with its expected shapes, so any changed drawing fails a comparison. Further tests
 * check that strong changes only the stroke width and that the nodes are marked as SVG in the test
 * DOM.
 */
#include "desktop/components/icons.h"

#include <gtest/gtest.h>

#include "ui/test_dom.h"

namespace twk_desktop::components::icons {
namespace {

using twk_ui::render_to_string;

// The drawings, shape by shape, in their order.
const std::pair<IconName, const char*> kDrawings[] = {
    {IconName::Check,
     R"(<path d="M5 12.5 10 17.5 19 7"></path>)"},
    {IconName::Close,
     R"(<path d="M6.5 6.5l11 11M17.5 6.5l-11 11"></path>)"},
    {IconName::Download,
     R"(<path d="M12 4v11M7.5 10.5 12 15l4.5-4.5M5 20h14"></path>)"},
    {IconName::File,
     R"(<path d="M14 3H7a2 2 0 0 0-2 2v14a2 2 0 0 0 2 2h10a2 2 0 0 0 2-2V8z"></path><path d="M14 3v5h5"></path>)"},
    {IconName::Gear,
     R"(<circle cx="12" cy="12" r="3"></circle><path d="M19.4 15a1.65 1.65 0 0 0 .33 1.82l.06.06a2 2 0 1 1-2.83 2.83l-.06-.06a1.65 1.65 0 0 0-1.82-.33 1.65 1.65 0 0 0-1 1.51V21a2 2 0 0 1-4 0v-.09A1.65 1.65 0 0 0 9 19.4a1.65 1.65 0 0 0-1.82.33l-.06.06a2 2 0 1 1-2.83-2.83l.06-.06a1.65 1.65 0 0 0 .33-1.82 1.65 1.65 0 0 0-1.51-1H3a2 2 0 0 1 0-4h.09A1.65 1.65 0 0 0 4.6 9a1.65 1.65 0 0 0-.33-1.82l-.06-.06a2 2 0 1 1 2.83-2.83l.06.06a1.65 1.65 0 0 0 1.82.33H9a1.65 1.65 0 0 0 1-1.51V3a2 2 0 0 1 4 0v.09a1.65 1.65 0 0 0 1 1.51 1.65 1.65 0 0 0 1.82-.33l.06-.06a2 2 0 1 1 2.83 2.83l-.06.06a1.65 1.65 0 0 0-.33 1.82V9a1.65 1.65 0 0 0 1.51 1H21a2 2 0 0 1 0 4h-.09a1.65 1.65 0 0 0-1.51 1z"></path>)"},
    {IconName::Help,
     R"(<circle cx="12" cy="12" r="9"></circle><path d="M9.3 9.2a2.7 2.7 0 0 1 5.2 1c0 1.8-2.7 2.3-2.7 4"></path><path d="M11.8 17.2h.01"></path>)"},
    {IconName::Lock,
     R"(<rect x="5" y="11" width="14" height="10" rx="2"></rect><path d="M8 11V7a4 4 0 0 1 8 0v4"></path>)"},
    {IconName::Moon,
     R"(<path d="M21 12.79A9 9 0 1 1 11.21 3 7 7 0 0 0 21 12.79z"></path>)"},
    {IconName::Search,
     R"(<circle cx="11" cy="11" r="7"></circle><path d="M21 21l-4.35-4.35"></path>)"},
    {IconName::Sun,
     R"(<circle cx="12" cy="12" r="4.2"></circle><path d="M12 2v2.4M12 19.6V22M4.22 4.22l1.7 1.7M18.08 18.08l1.7 1.7M2 12h2.4M19.6 12H22M4.22 19.78l1.7-1.7M18.08 5.92l1.7-1.7"></path>)"},
    {IconName::Warning,
     R"(<path d="M10.3 3.9 1.8 18a2 2 0 0 0 1.7 3h17a2 2 0 0 0 1.7-3L13.7 3.9a2 2 0 0 0-3.4 0z"></path><path d="M12 9v4M12 17h.01"></path>)"},
};

TEST(Icon, EveryNameDrawsItsShapesWithTheSharedAttributes) {
  // The table must keep one row per enumerator; the enum currently has eleven.
  ASSERT_EQ(std::size(kDrawings), 11u);
  for (const auto& [name, shapes] : kDrawings) {
    // Everything after width and height is the same for every icon, and attribute order is part of
    // the expected string.
    const std::string tail = std::string(R"( viewBox="0 0 24 24" fill="none" stroke="currentColor" )") +
                             R"(stroke-width="1.5" stroke-linecap="round" stroke-linejoin="round" )" +
                             R"(aria-hidden="true">)" + shapes + "</svg>";
    // With no class, the tag opens with width. A failure prints the name as a number.
    EXPECT_EQ(render_to_string(Icon, IconProps{name, 18, false, std::nullopt}),
              R"(<svg width="18" height="18")" + tail)
        << static_cast<int>(name);
    // A class containing a space is written as one attribute, placed before width.
    EXPECT_EQ(render_to_string(Icon, IconProps{name, 18, false, std::string("a b")}),
              R"(<svg class="a b" width="18" height="18")" + tail);
  }
}

TEST(Icon, StrongChangesOnlyTheStrokeWidthAndIsSvg) {
  const std::string normal = render_to_string(Icon, IconProps{IconName::Sun, 13, false, std::nullopt});
  std::string strong = render_to_string(Icon, IconProps{IconName::Sun, 13, true, std::nullopt});
  // The only difference between the renders. 18 is the length of stroke-width="2.5", and the 1.5
  // form has the same length.
  const auto at = strong.find("stroke-width=\"2.5\"");
  ASSERT_NE(at, std::string::npos);
  strong.replace(at, 18, "stroke-width=\"1.5\"");
  // After the swap the strings match, so strong changed nothing else.
  EXPECT_EQ(strong, normal);

  twk_ui::TestDom dom;
  dom.mount(Icon, IconProps{IconName::Lock, 13, false, std::nullopt});
  // Nodes built with svg() carry the svg flag in the test DOM, both the children and the outer
  // element.
  for (const auto* n : dom.by_tag("rect")) EXPECT_TRUE(n->svg);
  EXPECT_TRUE(dom.by_tag("svg").front()->svg);
}

// The mark has no width or height attributes. The second check shows that with no class, the tag
// opens with viewBox.
TEST(Mark, FourShapesAndNoSize) {
  EXPECT_EQ(render_to_string(Mark, MarkProps{std::string("titlebar__mark")}),
            R"(<svg class="titlebar__mark" viewBox="0 0 100 100" aria-hidden="true">)"
            R"(<rect class="mark__tile" width="100" height="100" rx="23"></rect>)"
            R"(<rect class="mark__edge" x="1" y="1" width="98" height="98" rx="22" stroke-width="2"></rect>)"
            R"(<path class="mark__strike" d="M25 30H75" fill="none" stroke-width="9.5" stroke-linecap="round"></path>)"
            R"(<path class="mark__check" d="M27 60 42.5 75 74 47" fill="none" stroke-width="11" )"
            R"(stroke-linecap="round" stroke-linejoin="round"></path></svg>)");
  // 46 is the length of the expected opening tag, so only the start of the render is compared.
  EXPECT_EQ(render_to_string(Mark, MarkProps{}).substr(0, 46), R"(<svg viewBox="0 0 100 100" aria-hidden="true">)");
}

}  // namespace
}  // namespace twk_desktop::components::icons
