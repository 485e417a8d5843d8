#pragma once
// The processing view's short moving list of the addresses around the current
// position: at most five rows, each keyed by its number so it glides.
#include <cstdint>
#include <string>
#include <vector>

#include "core/util/text_list.h"
#include "ui/node_base.h"

namespace twk_desktop::components::views::processing {

inline constexpr std::int32_t kTickerRowHeight = 28;

struct TickerRow {
  std::string email;
  std::uint64_t number = 0;  // 1-based position in the list
  std::int32_t offset = 0;   // position minus the current position
  friend bool operator==(const TickerRow&, const TickerRow&) = default;
};

// The smaller of done and the last position (0 for an empty list).
std::uint64_t current_position(std::uint64_t done, std::size_t count);

// The rows from two before `current` to two after it, within the list.
std::vector<TickerRow> ticker_list(const twk_core::util::TextList& emails, std::uint64_t current);

std::vector<twk_ui::Node> ticker_rows(const std::vector<TickerRow>& rows);

}  // namespace twk_desktop::components::views::processing
