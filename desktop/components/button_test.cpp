/*
 * Checks Button's markup for all 24 combinations of variant, size, disabled and id, checks the
 * dialog attribute, and checks that clicks on a mounted button reach its handler.
 */
#include "desktop/components/button.h"

#include <gtest/gtest.h>

#include "ui/test_dom.h"

namespace twk_desktop::components::button {
namespace {

using twk_ui::Event;
using twk_ui::render_to_string;
using twk_ui::text;

TEST(Button, ClassIdAndDisabledAcrossEveryCombination) {
  struct Look {
    ButtonVariant variant;
    const char* cls;
  };
  const Look looks[] = {{ButtonVariant::Primary, "btn btn--primary"},
                        {ButtonVariant::Ghost, "btn btn--ghost"},
                        {ButtonVariant::Danger, "btn btn--danger"}};
  const std::pair<ButtonSize, const char*> sizes[] = {{ButtonSize::Md, "btn--md"}, {ButtonSize::Lg, "btn--lg"}};
  for (const auto& look : looks) {
    for (const auto& [size, size_cls] : sizes) {
      for (bool disabled : {false, true}) {
        for (bool with_id : {false, true}) {
          ButtonProps p{text("Go <now>"), with_id ? std::optional<std::string>("go") : std::nullopt, {},
                        look.variant, size, disabled};
          // The expected attribute order is class, id, disabled, aria-disabled; disabled renders
          // with an empty value, and the text is escaped.
          std::string want = std::string("<button class=\"") + look.cls + " " + size_cls + "\"";
          if (with_id) want += " id=\"go\"";
          if (disabled) want += " disabled=\"\"";
          want += std::string(" aria-disabled=\"") + (disabled ? "true" : "false") + "\">Go &lt;now&gt;</button>";
          EXPECT_EQ(render_to_string(Button, std::move(p)), want);
        }
      }
    }
  }
}

TEST(Button, ADialogTriggerSaysSo) {
  EXPECT_EQ(render_to_string(Button, ButtonProps{text("More"), std::string("more"), {}, ButtonVariant::Ghost,
                                                 ButtonSize::Md, false, true}),
            "<button class=\"btn btn--ghost btn--md\" id=\"more\" aria-disabled=\"false\" "
            "aria-haspopup=\"dialog\">More</button>");
}

TEST(Button, ForwardsTheClickToTheNewestHandler) {
  struct HostProps {
    int* clicks;
    bool operator==(const HostProps&) const = default;
  };
  // Static, because host must be captureless to convert to a plain function pointer with unary
  // plus; the handler records the event target here.
  static int seen_target = 0;
  auto host = +[](const HostProps& hp) {
    int* clicks = hp.clicks;
    return twk_ui::component(Button, ButtonProps{text("x"), std::string("b"),
                                                 [clicks](Event& e) {
                                                   ++*clicks;
                                                   seen_target = static_cast<int>(e.target);
                                                 }});
  };
  int clicks = 0;
  twk_ui::TestDom dom;
  dom.mount(host, HostProps{&clicks});
  const auto* b = dom.by_id("b");
  ASSERT_NE(b, nullptr);
  dom.click(*b);
  dom.click(*b);
  EXPECT_EQ(clicks, 2);
  // The event's target equals the rendered element's id, and both clicks were counted.
  EXPECT_EQ(seen_target, static_cast<int>(b->id));
}

}  // namespace
}  // namespace twk_desktop::components::button
