/*
 * Builds one page that mounts the segmented control, input field, switch, button and a row of
 * icons, each wired to a signal the gallery owns. A component's reports flow into those signals,
 * and the next render passes them back as the component's value. Paragraphs with fixed ids echo
 * each value as text, so a browser test can compare what a key or click did with what the
 * component reported.
 */
#include "tests/host_tool/gallery.h"

#include <string>
#include <vector>

#include "desktop/components/button.h"
#include "desktop/components/icons.h"
#include "desktop/components/input.h"
#include "desktop/components/segmented.h"
#include "desktop/components/switch.h"
#include "ui/hooks.h"

namespace twk_host_tool {

namespace components = twk_desktop::components;
using twk_ui::component;
using twk_ui::Event;
using twk_ui::h;
using twk_ui::Node;

namespace {

Node icons_row() {
  using components::icons::IconName;
  std::vector<Node> icons;
  // Covers each enumerator value from 0 through Warning, inclusive. Each icon's wrapper carries
  // its index in data-icon, so a test can find icon i.
  for (int i = 0; i <= static_cast<int>(IconName::Warning); ++i) {
    icons.push_back(h("span").attr("data-icon", std::to_string(i)).child(component(
        components::icons::Icon, components::icons::IconProps{static_cast<IconName>(i), 18, false, std::nullopt})));
  }
  return h("div").id("icons").children(std::move(icons));
}

}  // namespace

Node ComponentGallery() {
  // Every onchange call of the segmented control, in order.
  auto seg_calls = twk_ui::use_signal([] { return std::vector<std::size_t>(); });
  auto seg_selected = twk_ui::use_signal([] { return std::size_t{0}; });
  // The field's owner keeps digits only; every render writes its text back.
  auto digits = twk_ui::use_signal([] { return std::string(); });
  auto switched = twk_ui::use_signal([] { return false; });
  auto clicks = twk_ui::use_signal([] { return 0; });

  std::string calls;
  // Indices are joined with no separator. Here they are only 0 to 2, so each is one digit: calls 2
  // then 0 echo as "20".
  for (auto c : seg_calls.get()) calls += std::to_string(c);

  return h("main")
      .id("gallery")
      // Tall enough to scroll, so an arrow key that reached the page would move it.
      .style("min-height: 300vh")
      .child(component(components::segmented::SegmentedControl,
                       components::segmented::SegmentedControlProps{
                           {{"all", "All"}, {"valid", "Valid"}, {"invalid", "Invalid"}},
                           "Show",
                           seg_selected.get(),
                           [seg_calls, seg_selected](std::size_t i) {
                             // The call is recorded before the selection changes. A repeated call
                             // for the already-selected index still shows in the echo.
                             seg_calls.update([i](auto& v) { v.push_back(i); });
                             seg_selected.set(i);
                           }}))
      .child(h("p").id("seg-calls").text(calls))
      .child(component(components::input::Input,
                       components::input::InputProps{"digits", "Digits", digits.get(), "0", "",
                                                     [digits](Event& e) {
                                                       std::string only;
                                                       for (char c : e.value) {
                                                         // Only ASCII digits survive. Typing "a1b2" stores
                                                         // "12", and because the field's value is read back
                                                         // from digits, the field itself then shows "12".
                                                         if (c >= '0' && c <= '9') only += c;
                                                       }
                                                       digits.set(only);
                                                     }}))
      .child(h("p").id("digits-echo").text(digits.get()))
      .child(h("span").id("switch-label").text("Switch"))
      .child(component(components::switch_::Switch,
                       components::switch_::SwitchProps{"switch-label", switched.get(),
                                                        [switched](bool on) { switched.set(on); }}))
      .child(component(components::button::Button,
                       components::button::ButtonProps{twk_ui::text("Count"), std::string("count-btn"),
                                                       [clicks](Event&) { clicks.update([](int& n) { ++n; }); }}))
      .child(h("p").id("count-echo").text(std::to_string(clicks.get())))
      .child(icons_row());
}

}  // namespace twk_host_tool
