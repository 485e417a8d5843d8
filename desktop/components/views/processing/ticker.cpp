/*
 * Builds the ticker from a run's progress: current_position clamps done to a valid index,
 * ticker_list takes up to five addresses around it with 1-based numbers and signed offsets, and
 * ticker_rows renders each as a div shifted by offset times the row height, keyed by number so a
 * row keeps its node while it moves.
 */
#include "desktop/components/views/processing/ticker.h"

#include <algorithm>

#include "core/util/text.h"

namespace twk_desktop::components::views::processing {

using twk_ui::h;
using twk_ui::Node;

std::uint64_t current_position(std::uint64_t done, std::size_t count) {
  // A finished run has done equal to count, so 10 of 10 clamps to 9, the last address.
  const std::uint64_t last = count == 0 ? 0 : count - 1;
  return std::min(done, last);
}

std::vector<TickerRow> ticker_list(const twk_core::util::TextList& emails, std::uint64_t current) {
  std::vector<TickerRow> rows;
  if (emails.empty()) return rows;
  // Near either end the window is cut short: current 1 gives positions 0 to 3.
  const std::uint64_t first = current < 2 ? 0 : current - 2;
  const std::uint64_t last = std::min<std::uint64_t>(current + 2, emails.size() - 1);
  for (std::uint64_t pos = first; pos <= last; ++pos) {
    rows.push_back({std::string(emails[pos]), pos + 1, static_cast<std::int32_t>(static_cast<std::int64_t>(pos) -
                                                                    static_cast<std::int64_t>(current))});
  }
  return rows;
}

std::vector<Node> ticker_rows(const std::vector<TickerRow>& rows) {
  std::vector<Node> out;
  out.reserve(rows.size());
  for (const auto& r : rows) {
    out.push_back(h("div")
                      .key(std::to_string(r.number))
                      .cls(r.offset == 0 ? "ticker__row is-current" : "ticker__row")
                      .style("transform: translateY(" + std::to_string(r.offset * kTickerRowHeight) + "px);")
                      .child(h("span").cls("ticker__index").text(twk_core::util::format_count(r.number)))
                      .child(h("span").cls("ticker__email").text(r.email)));
  }
  return out;
}

}  // namespace twk_desktop::components::views::processing
