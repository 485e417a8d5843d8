/*
 * Renders a segmented control as a radio group of buttons, and maps keys to the index they select.
 * A click on a button reports that button's index. A keydown asks segment_key_target, which moves
 * from the selected index for the arrows and takes the focused index for Enter or Space. Only the
 * selected button is in the Tab order, and the group's style carries the count and the selected
 * index for the thumb.
 */
#include "desktop/components/segmented.h"

#include <optional>

namespace twk_desktop::components::segmented {

using twk_ui::Event;
using twk_ui::h;
using twk_ui::Node;

namespace {

// Prevented in the page as soon as they are pressed, so an arrow never scrolls
// and Enter or Space never also fire the button's own click.
const std::vector<std::string>& handled_keys() {
  // Static, so the list is built once and shared by every button's keydown handler.
  static const std::vector<std::string> keys{"ArrowRight", "ArrowDown", "ArrowLeft", "ArrowUp", "Enter", " "};
  return keys;
}

}  // namespace

std::optional<std::size_t> segment_key_target(const std::string& key, std::size_t focused, std::size_t selected,
                                              std::size_t count) {
  if (key == "ArrowRight" || key == "ArrowDown") {
    // Forward wraps to 0 after the last option: with 3 options, selected 2 gives 0. The count
    // check keeps count - 1 from underflowing when there are no options, a case that also yields
    // 0.
    return count > 0 && selected < count - 1 ? selected + 1 : 0;
  }
  if (key == "ArrowLeft" || key == "ArrowUp") {
    if (count == 0) return 0;
    // Backward wraps from the first option to the last: with 3 options, selected 0 gives 2.
    return selected == 0 ? count - 1 : selected - 1;
  }
  // Enter and Space choose the focused option, which can differ from the selected one.
  if (key == "Enter" || key == " ") return focused;
  return std::nullopt;
}

Node SegmentedControl(const SegmentedControlProps& p) {
  const std::size_t n = p.options.size();
  const std::size_t s = p.selected;
  std::vector<Node> buttons;
  buttons.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    const bool chosen = i == s;
    auto on_segment_click = [onchange = p.onchange, i](Event&) { onchange(i); };
    // Each handler captures s and n from this render; the next render builds new handlers with the
    // new selection.
    auto on_segment_keydown = [onchange = p.onchange, i, s, n](Event& e) {
      // Any target is reported, even the index already selected, so the owner decides what
      // changes.
      if (auto target = segment_key_target(e.key, i, s, n)) onchange(*target);
    };
    buttons.push_back(h("button")
                          .key(p.options[i].value)
                          .cls("seg__option")
                          .attr("type", "button")
                          .attr("role", "radio")
                          .attr("aria-checked", chosen ? "true" : "false")
                          .attr("tabindex", chosen ? "0" : "-1")
                          .onclick(std::move(on_segment_click))
                          .onkeydown(std::move(on_segment_keydown), handled_keys())
                          .text(p.options[i].label));
  }
  // --seg-n and --seg-i give the count and the selected index to the style sheet for the sliding
  // thumb.
  return h("div")
      .cls("seg")
      .style("--seg-n: " + std::to_string(n) + "; --seg-i: " + std::to_string(s) + ";")
      .attr("role", "radiogroup")
      .attr("aria-label", p.aria_label)
      .children(std::move(buttons));
}

}  // namespace twk_desktop::components::segmented
