/*
 * Renders a progress bar from done, total and tone. progress_fraction turns the counts into a
 * scale factor, which ProgressBar writes as a scaleX transform on the fill. The counts themselves
 * become the ARIA value attributes, and fill_class picks the fill's class from the tone. When
 * indeterminate, the value attributes are left out and the style is empty.
 */
#include "desktop/components/progress.h"

#include <algorithm>
#include <optional>

#include "core/util/decimal.h"
#include "core/util/text.h"

namespace twk_desktop::components::progress {

using twk_ui::h;
using twk_ui::Node;

namespace {

// Normal breaks out to the plain class after the switch, as does any value outside the enum.
const char* fill_class(ProgressTone tone) {
  switch (tone) {
    case ProgressTone::Complete: return "progress__fill progress__fill--complete";
    case ProgressTone::Error: return "progress__fill progress__fill--error";
    case ProgressTone::Normal: break;
  }
  return "progress__fill";
}

}  // namespace

// A zero total returns 0 before any division. Dividing as doubles keeps the fraction, and done
// above total is capped: 7 of 5 gives 1.4, then 1.
double progress_fraction(const ProgressBarProps& p) {
  if (p.indeterminate || p.total == 0) return 0.0;
  return std::min(1.0, static_cast<double>(p.done) / static_cast<double>(p.total));
}

Node ProgressBar(const ProgressBarProps& p) {
  using twk_core::util::format_count;
  const auto number = [&](std::uint32_t v) {
    return p.indeterminate ? std::nullopt : std::optional<std::string>(std::to_string(v));
  };
  // 1 of 2 gives scaleX(0.5); and 1234 of 5000 gives scaleX(0.2468);.
  const std::string style =
      p.indeterminate ? std::string() : "transform: scaleX(" + twk_core::util::shortest_fixed(progress_fraction(p)) + ");";

  Node group = h("div").cls("progress-group");
  group.child(h("div")
                  .cls(p.indeterminate ? "progress progress--indeterminate" : "progress")
                  .attr("role", "progressbar")
                  .attr("aria-label", p.label)
                  .attr("aria-valuemin", "0")
                  .attr("aria-valuemax", number(p.total))
                  .attr("aria-valuenow", number(p.done))
                  .child(h("div").cls(fill_class(p.tone)).style(style)));
  // format_count groups thousands, so 1234 reads 1,234. The polite live region lets screen readers
  // announce the count as it changes.
  if (p.show_count) {
    group.child(h("span")
                    .cls("progress-count")
                    .attr("aria-live", "polite")
                    .text(p.indeterminate ? std::string("Working…")
                                          : format_count(p.done) + " of " + format_count(p.total)));
  }
  return group;
}

}  // namespace twk_desktop::components::progress
