/*
 * Builds the outcome box from numbers the caller has already computed; nothing here reads state.
 * share_percent turns a count and a total into a whole percent. summary_block lays out the
 * headline, a split bar whose valid part takes that percent as its flex-basis, the legend, and
 * then each note through draw_note.
 */
#include "desktop/components/views/results/summary.h"

#include <algorithm>
#include <limits>

#include "core/util/text.h"
#include "desktop/components/icons.h"

namespace twk_desktop::components::views::results {

using components::icons::Icon;
using components::icons::IconName;
using components::icons::IconProps;
using twk_core::util::format_count;
using twk_ui::component;
using twk_ui::h;
using twk_ui::Node;

// For example, 199 of 200 gives 19,900 / 200 = 99. Above max / 100 the product saturates to max
// before dividing, so max of max gives 1, and a part larger than the whole is capped at 100.
std::uint32_t share_percent(std::uint64_t part, std::uint64_t whole) {
  if (whole == 0) return 0;
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  const std::uint64_t scaled = part > kMax / 100 ? kMax : part * 100;
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(scaled / whole, 100));
}

namespace {

// One legend entry: a strong 13 px icon, the formatted count in its own span, then the text after
// it.
Node legend_item(IconName icon, const char* icon_class, std::uint64_t n, const char* what) {
  return h("li")
      .cls("legend__item")
      .child(component(Icon, IconProps{.name = icon, .size = 13, .strong = true, .cls = std::string(icon_class)}))
      .child(h("span").cls("legend__n").text(format_count(n)))
      .text(what);
}

}  // namespace

Node draw_note(const SmtpNote& note) {
  return h("p").cls(note.is_warning ? "smtp-note is-warning" : "smtp-note").attr("role", "status").text(note.text);
}

Node summary_block(std::uint32_t percent, const std::string& caption, std::uint64_t valid, std::uint64_t invalid,
                   std::optional<std::uint64_t> duplicates, const std::vector<SmtpNote>& notes) {
  const std::string pct = std::to_string(percent);
  Node legend = h("ul")
                    .cls("legend")
                    .child(legend_item(IconName::Check, "is-valid", valid, " valid"))
                    .child(legend_item(IconName::Close, "is-invalid", invalid, " invalid"));
  // Absent or zero duplicates leave the legend at two items. The muted third item has no icon.
  if (duplicates && *duplicates > 0) {
    legend.child(h("li")
                     .cls("legend__item legend__item--muted")
                     .child(h("span").cls("legend__n").text(format_count(*duplicates)))
                     .text(" duplicates removed"));
  }
  // Only the valid half of the split bar gets a style, a flex-basis taken from the same percent as
  // the headline; the invalid half has none.
  Node box = h("div")
                 .cls("ruling")
                 .child(h("p")
                            .cls("ruling__line")
                            .child(h("span").cls("ruling__pct").text(pct + "%"))
                            .child(h("span").cls("ruling__caption").text(caption)))
                 .child(h("div")
                            .cls("split")
                            .attr("aria-hidden", "true")
                            .child(h("div").cls("split__valid").style("flex-basis: " + pct + "%;"))
                            .child(h("div").cls("split__invalid")))
                 .child(std::move(legend));
  // The notes follow the legend, in the order given.
  for (const SmtpNote& note : notes) box.child(draw_note(note));
  return box;
}

}  // namespace twk_desktop::components::views::results
